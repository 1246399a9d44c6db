/*
 * Converts between numbers and the console's texts: read-out values with a k or M prefix, typed
 * decimals, frequencies and currents, serial labels and captions, the port message, code lists,
 * recording file names and terminal command lines. It also filters keys typed into a frequency
 * field, editing a TEditField's text and selection in place. Each function works only on its
 * arguments and the product constants. Typed numbers all go through qv::parseDecimal, so they
 * share one strict grammar.
 */
#include "console/ConsoleTexts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

double SplitPrefix(double value, std::string& prefix) {
  const double magnitude = std::fabs(value);
  // The thresholds test the magnitude, so negative values scale too: -2500 gives -2.5 with "k".
  if (magnitude >= 1000000.0) {
    prefix = "M";
    return value / 1000000.0;
  }
  if (magnitude >= 1000.0) {
    prefix = "k";
    return value / 1000.0;
  }
  prefix.clear();
  return value;
}

std::string FormatFixed2(double value) {
  // snprintf follows the C locale, which the programs never change: the point is the separator.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // The buffer holds any finite double in %.2f, whose widest form has 309 integer digits plus sign
  // and decimals.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return buf;
}

std::string ShowValue(double value) {
  std::string prefix;
  // Rounding happens after scaling. For example, 999999 becomes 999.999 with "k" and shows
  // "1000.00k", not "1.00M".
  const double scaled = SplitPrefix(value, prefix);
  return FormatFixed2(scaled) + prefix;
}

namespace qv {

std::optional<double> parseDecimal(const std::string& raw) {
  const std::string text = trimBlanks(raw);
  // Accept only [sign] digits [. digits] [e [sign] digits]: no hex, no inf/nan, no comma.
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  // Digits are counted on both sides of the point. So ".5" and "5." pass, while "." and "-" are
  // refused before any exponent is looked at.
  if (digits == 0) return std::nullopt;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++expDigits;
    // An exponent needs at least one digit: "1e" and "1e+" are refused rather than read as 1.
    if (expDigits == 0) return std::nullopt;
  }
  // Any leftover character refuses the whole text, so "12abc" and "1,5" give nullopt rather than
  // the value of their prefix.
  if (i != n) return std::nullopt;
  const double value = std::strtod(text.c_str(), nullptr);
  // An overflowing exponent such as "1e999" converts to infinity and is refused here.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace qv

TFrequencyText ParseFrequencyText(const std::string& raw) {
  std::string text = qv::trimBlanks(raw);
  if (text.empty()) return {};
  double factor = 1.0;
  // Only a lowercase "k" and an uppercase "M" count as suffixes. "1.5K" and "2m" fail conversion
  // and come back Invalid.
  if (text.back() == 'k') {
    factor = 1000.0;
    text.pop_back();
  } else if (text.back() == 'M') {
    factor = 1000000.0;
    text.pop_back();
  }
  // parseDecimal allows surrounding blanks, so a blank before the suffix passes: "5 k" becomes "5
  // " and then 5000.
  const auto value = qv::parseDecimal(text);
  if (!value) return {TFrequencyText::Invalid, 0};
  return {TFrequencyText::Value, *value * factor};
}

TCurrentText ParseCurrentText(const std::string& text) {
  const auto value = qv::parseDecimal(text);
  // Text that does not convert, including empty text, leaves the default Unreadable with value 0.
  if (!value) return {};
  // The negative value is kept so the caller can name it, though nothing is sent.
  if (*value < 0) return {TCurrentText::Negative, *value};
  return {TCurrentText::Value, *value + 0.0};  // -0 + 0 is +0: "0.00", never "-0.00"
}

std::string NegativeCurrentText(const std::string& typed) {
  return "'" + qv::trimBlanks(typed) + "' is not a valid current: a nominal current cannot be negative";
}

std::string TriggerModeName(int ordinal) {
  static const char* const kNames[] = {"Internal", "External", "CW",  "ext-LVDS", "G-BNC",
                                       "G-LVDS",   "nop",      "HV On", "Error"};
  // Ordinals outside 0 to 8 read as "Error", the same name as ordinal 8.
  if (ordinal < 0 || ordinal > 8) return "Error";
  return kNames[ordinal];
}

int AdjustSerial(int serial) { return serial >= 1 && serial <= 99 ? serial + 100 : serial; }

std::string SerialLabel(int serial) {
  char buf[32];
  // %4d pads to four places: 157 gives "SN 157", while 12345 gives "SN12345".
  std::snprintf(buf, sizeof buf, "SN%4d", serial);
  return buf;
}

std::string SerialLabel(int headSerial, int psSerial) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "SN%4d (PS%4d)", headSerial, psSerial);
  return buf;
}

std::string CaptionText(uint16_t shownSerial) {
  // Serial 0 shows the no-serial label instead of "SN   0".
  if (shownSerial == 0) return std::string(kNoSerialLabel) + " - " + kProductName;
  char buf[64];
  std::snprintf(buf, sizeof buf, "SN%4d - %s", static_cast<int>(shownSerial), kProductName);
  return buf;
}

std::string ApplicationTitle(uint16_t shownSerial) {
  // Without a serial, the title is the product name alone, with no no-serial label.
  return shownSerial == 0 ? std::string(kProductName) : CaptionText(shownSerial);
}

uint16_t CaptionSerial(int lhcVersion, int32_t lhcsn, uint16_t sn) {
  int serial = 0;
  if (lhcVersion == 3) {
    // Version 3 takes the low 16 bits of a positive lhcsn: 65593 gives 57, which is shown as 157.
    // Zero or a negative lhcsn gives 0, which leads to the no-serial caption.
    serial = lhcsn > 0 ? static_cast<int>(static_cast<uint32_t>(lhcsn) & 0xFFFF) : 0;
  } else {
    serial = sn;
  }
  // AdjustSerial keeps any 16-bit value within 16 bits, since 1 to 99 become at most 199.
  return static_cast<uint16_t>(AdjustSerial(serial));
}

std::string PortMessage(int port, const std::string& hint) {
  std::string text = "Cannot open port: COM" + std::to_string(port) +
                     ". \r\n\r\nPlease check:\r\n1) if the port number is correct, \r\n2) if another "
                     "program is using this port.";
  // The hint goes on its own line after the check list. An empty hint adds nothing.
  if (!hint.empty()) text += "\r\n" + hint;
  return text;
}

namespace {

std::string codeListText(const char* title, const std::vector<uint16_t>& codes,
                         const TExplainFn& explain) {
  std::string text = std::string(title) + "\r\n-----------------";
  for (uint16_t code : codes) {
    text += "\r\n[" + std::to_string(code) + "] ";
    // If explain is an empty function or returns nullopt, the code's line carries its number only.
    if (explain) {
      if (auto explanation = explain(code)) text += " " + *explanation;
    }
  }
  return text;
}

}  // namespace

std::string ErrorListText(const std::vector<uint16_t>& codes, const TExplainFn& explain) {
  return codeListText("Laser error list", codes, explain);
}

std::string WarningListText(const std::vector<uint16_t>& codes, const TExplainFn& explain) {
  return codeListText("Laser warning list", codes, explain);
}

std::string RecordingFileName(int32_t headSerial, const std::tm& t) {
  char buf[96];
  // "%.04d" zero-pads the head serial to four digits, so 57 gives "SN0057". tm_year counts from
  // 1900 and tm_mon from 0, hence the corrections.
  std::snprintf(buf, sizeof buf, "SN%.04d_%04d-%02d-%02d_%02d%02d%02d_LT.qlp", headSerial,
                t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

namespace {

// Integer conversion as the terminal's rule uses it: [sign] decimal digits, or "$"/"0x" hex.
std::optional<long long> toInteger(const std::string& s) {
  size_t i = 0;
  bool negative = false;
  // The sign comes before any base prefix, so "-$1F" reads -31.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return std::nullopt;
  long long value = 0;
  for (; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int digit;
    if (std::isdigit(c)) digit = c - '0';
    else if (base == 16 && std::isxdigit(c)) digit = std::tolower(c) - 'a' + 10;
    else return std::nullopt;
    value = value * base + digit;
    // The value is checked after each digit, so a long digit string is refused before the long
    // long could overflow.
    if (value > 0x7FFFFFFF) return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

bool ShowsInTerminal(const std::string& text) {
  // Texts of three characters or fewer, and texts not starting with "w" or "W", are always shown.
  if (text.size() <= 3) return true;
  if (text[0] != 'w' && text[0] != 'W') return true;
  const size_t blank = text.find(' ', 1);
  if (blank == std::string::npos) return true;
  // The number between the "w" and the first blank decides. "w01 x", "w1 x" and "W$1 x" are
  // hidden, while "w2 x" and "w01x y" are shown.
  const auto number = toInteger(text.substr(1, blank - 1));
  return !(number && *number == 1);
}

std::string PasswordCommand(const std::string& password) {
  std::string text = password;
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  return "w01 " + text;
}

std::string TypedCommandText(const std::string& text) {
  std::string lower = text;
  for (char& ch : lower) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned char l = c;
    // Each byte is mapped on its own. Bytes that are not upper-case letters in these ranges stay
    // as they are.
    if (c >= 'A' && c <= 'Z')
      l = c + 32;
    else if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
      l = c + 32;  // A grave to Thorn, not the multiplication sign
    else if (c == 0x8A || c == 0x8C || c == 0x8E)
      l = c + 16;  // S caron, OE, Z caron
    else if (c == 0x9F)
      l = 0xFF;  // Y diaeresis
    ch = static_cast<char>(l);
  }
  return lower;
}

std::vector<std::string> SplitCommandList(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t bar = text.find('|', start);
    // Empty parts are dropped: " a | | b|" gives "a" and "b".
    const std::string part =
        qv::trimBlanks(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (!part.empty()) parts.push_back(part);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return parts;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void insertAtCaret(TEditField& f, char c) {
  // A caret past the end is clamped to the end first. erase limits the selection length to the
  // text that is left.
  const size_t start = std::min(f.selStart, f.text.size());
  f.text.erase(start, f.selLength);
  f.text.insert(start, 1, c);
  f.selStart = start + 1;
  f.selLength = 0;
}

// Typed text replaces the selection: the selected characters go first, the caret stays where
// they began.
void deleteSelection(TEditField& f) {
  f.selStart = std::min(f.selStart, f.text.size());
  f.text.erase(f.selStart, f.selLength);
  f.selLength = 0;
}

}  // namespace

TKeyOutcome FrequencyKeyPress(TEditField& f, char key) {
  switch (key) {
    case 3: case 8: case 22: case 24: case 26:
      return {true, false};  // copy, backspace, paste, cut, undo: the field's own business
    case 13:
      // Enter (13) passes the key and asks the console to apply the field.
      return {true, true};
    default:
      break;
  }
  if (key == ',' || key == '.') {
    // A point in the selection goes with it, so it does not count against the new one.
    TEditField rest = f;
    deleteSelection(rest);
    // A second point is refused, leaving the field unchanged. A comma is always stored as a point.
    if (rest.text.find('.') != std::string::npos) return {};
    f = rest;
    insertAtCaret(f, '.');
    return {true, false};
  }
  if (isDigit(key)) {
    deleteSelection(f);
    // Digits always go in front of the suffix.
    if (!f.text.empty() && !isDigit(f.text.back()) && f.text.back() != '.' &&
        f.selStart >= f.text.size() - 1) {
      f.selStart = f.text.size() - 1;
    }
    insertAtCaret(f, key);
    return {true, false};
  }
  char suffix = 0;
  if (key == 'k' || key == 'K') suffix = 'k';
  if (key == 'm' || key == 'M') suffix = 'M';
  // Any other key is refused, and the field is left unchanged.
  if (suffix == 0) return {};
  deleteSelection(f);
  // A trailing non-digit is replaced by the suffix: "12k" then "m" gives "12M", and "12." then "k"
  // gives "12k". Otherwise the suffix is appended.
  if (!f.text.empty() && !isDigit(f.text.back())) f.text.back() = suffix;
  else f.text += suffix;
  // The caret ends before the suffix, so the next digit goes in front of it. The result reports
  // the key as not passed, although the text has already changed.
  f.selStart = f.text.size() - 1;
  return {};
}
