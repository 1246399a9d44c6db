/*
 * Builds an extension tab from an INI-style text. LoadExtensionFile reads the file under the size
 * and writer checks, converts UTF-8 text to single bytes, loads it into an IniStore and hands that
 * to loadExtension. loadExtension fills the tab in a fixed order: name and layout, start-up
 * commands, serial numbers, then the counted Button, Label and Command sections. It returns null
 * when the [Extension] section or its SN key is missing. The loaded tab is moved into the caller's
 * list, which owns it from then on, and the returned pointer is that list's entry.
 */
#include "extensions/ExtensionFile.h"

#include <algorithm>
#include <limits>
#include <ostream>

#include "platform/FileRead.h"
#include "platform/IniStore.h"
#include "platform/Text.h"

namespace {

constexpr int kMaxSections = 1024;

// A stored number outside int's range counts as absent: Width=3000000000, for instance, yields the
// default 100 rather than a wrapped value.
int readInt(const qv::IniStore& ini, const std::string& section, const char* key, int def) {
  const long long v = ini.readInteger(section, key, def);
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return def;
  return static_cast<int>(v);
}

std::string trim(const std::string& s) { return qv::trimBlanks(s); }

// A whole piece as a signed decimal number.
std::optional<long long> parsePiece(const std::string& text) {
  // Only an optional sign followed by digits counts. "", a lone "+" or "-", and any blank or
  // letter give nothing, so a piece such as "7 " must be trimmed first.
  if (text.empty()) return std::nullopt;
  std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + (text[i] - '0');
    // The check runs after every digit, so v stays far below the long long limit however many
    // digits follow.
    if (v > 0xFFFFFFFFLL) return std::nullopt;  // beyond any integer a file could mean
  }
  return text[0] == '-' ? -v : v;
}

}  // namespace

namespace qv {

// A leading UTF-8 byte order mark is set aside before the UTF-8 check, so it never reaches the
// converted text.
std::string extensionTextToSingleByte(const std::string& text) {
  const std::string_view bom = "\xEF\xBB\xBF";
  const bool marked = text.starts_with(bom);
  const std::string_view body = marked ? std::string_view(text).substr(bom.size()) : text;
  // A file that is not UTF-8 is taken as it stands: Windows-1252 already.
  if (!isUtf8(body)) return text;
  return utf8ToCp1252(body);
}

std::unique_ptr<TExtensionTab> loadExtension(const IniStore& ini, std::shared_ptr<TCustomizedHost> owner) {
  const std::string ext = "Extension";
  if (!ini.sectionExists(ext) || !ini.valueExists(ext, "SN")) return nullptr;
  auto tab = std::make_unique<TExtensionTab>(std::move(owner));
  tab->SetName(ini.readString(ext, "Name", "Customized"), ini.readString(ext, "CaptionCommand", ""));
  tab->SetLayout(ini.readString(ext, "Position", "Right"), readInt(ini, ext, "Width", 100),
                 readInt(ini, ext, "Height", 100), readInt(ini, ext, "SpaceX", 0),
                 readInt(ini, ext, "SpaceY", 0));
  tab->SetOnStart(ini.readString(ext, "OnStart", ""));

  // Serial numbers: comma-separated; empty pieces are skipped, the first piece that is not a
  // number (blanks only included) ends the list.
  const std::string sn = ini.readString(ext, "SN", "");
  std::size_t pos = 0;
  // Example: "12,,5" gives 12 and 5, since the empty piece is skipped. "12, ,5" gives 12 only,
  // since the blank piece trims to "" and fails to parse. A trailing comma ends the loop on an
  // empty last piece.
  while (pos <= sn.size()) {
    const std::size_t comma = sn.find(',', pos);
    const std::string piece = sn.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (!piece.empty()) {
      const auto n = parsePiece(trim(piece));
      if (!n) break;
      tab->AddSerialNumber(static_cast<std::uint16_t>(*n));
    }
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }

  // Defaults fill every key a control section lacks: position 0,0, font size -1, plain style, and
  // the section's own name, such as "Button2", as the caption or template.
  auto readControl = [&ini](const std::string& section, bool button, TExtensionTab& t) {
    const int left = readInt(ini, section, "Left", 0);
    const int top = readInt(ini, section, "Top", 0);
    const std::string fontName = ini.readString(section, "Font.Name", "");
    const int fontSize = readInt(ini, section, "Font.Size", -1);
    const bool bold = ini.readBool(section, "Font.Bold", false);
    const bool italic = ini.readBool(section, "Font.Italic", false);
    const bool underline = ini.readBool(section, "Font.Underline", false);
    const bool strikeOut = ini.readBool(section, "Font.StrikeOut", false);
    const std::string name = ini.readString(section, "Name", section);
    if (button)
      t.AddButton(left, top, readInt(ini, section, "Width", 50), readInt(ini, section, "Height", 30),
                  fontName, fontSize, bold, italic, underline, strikeOut,
                  ini.readString(section, "Command", ""), name);
    else
      t.AddLabel(left, top, fontName, fontSize, bold, italic, underline, strikeOut,
                 ini.readString(section, "Type", ""), name);
  };
  // Missing counted sections still yield entries, so a count is all it takes to make many:
  // a count beyond any window's use is cut rather than filling memory.
  auto count = [&ini, &ext](const char* key) { return std::min(readInt(ini, ext, key, 0), kMaxSections); };
  // A count that is negative or absent runs no loop. Sections are numbered from 1, so Buttons=2
  // reads [Button1] and [Button2].
  const int buttons = count("Buttons");
  for (int i = 1; i <= buttons; ++i) readControl("Button" + std::to_string(i), true, *tab);
  const int labels = count("Labels");
  for (int i = 1; i <= labels; ++i) readControl("Label" + std::to_string(i), false, *tab);
  const int commands = count("NewCommands");
  for (int k = 1; k <= commands; ++k) {
    const std::string section = "Command" + std::to_string(k);
    tab->AddCustomCommand(ini.readString(section, "CommandText", ""), ini.readString(section, "Pattern", ""));
  }
  return tab;
}

}  // namespace qv

TExtensionTab* LoadExtensionFile(const std::string& path, std::shared_ptr<TCustomizedHost> owner,
                                 TCustomizedTabList& list, std::ostream& err) {
  // A file that another user could have written would send the laser their commands.
  const qv::FileRead file = qv::readSmallFile(path, {qv::kSmallFileLimit, true});
  // Only a skipped file is reported; any other outcome but Read returns null without a line on
  // err.
  if (file.outcome == qv::FileRead::Outcome::Skipped)
    err << "Quorvane Laser Control: the extension file " << path << " is not loaded: " << file.reason << '\n';
  if (file.outcome != qv::FileRead::Outcome::Read) return nullptr;
  qv::IniStore ini;
  ini.loadFromText(qv::extensionTextToSingleByte(file.text));
  auto tab = qv::loadExtension(ini, std::move(owner));
  if (!tab) return nullptr;
  // FileName keeps only what follows the last '/': "conf/a.ext" becomes "a.ext", and a bare name
  // stays as it is.
  const auto slash = path.find_last_of('/');
  tab->FileName = slash == std::string::npos ? path : path.substr(slash + 1);
  TExtensionTab* result = tab.get();
  // The list takes ownership here; the raw pointer returned stays valid while the list holds the
  // tab.
  list.push_back(std::move(tab));
  return result;
}
