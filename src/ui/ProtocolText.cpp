/*
 * Converts text between the laser protocol's single-byte CP1252 form and Qt strings, going through
 * UTF-8 in both directions.
 */
#include "ui/ProtocolText.h"

#include "platform/Text.h"

namespace qv {

QString fromProtocolText(const std::string& bytes) {
  const std::string utf8 = cp1252ToUtf8(bytes);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string toProtocolText(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return utf8ToCp1252(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

}  // namespace qv
