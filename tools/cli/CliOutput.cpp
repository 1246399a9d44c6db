/*
 * Converts between the laser's Windows-1252 byte texts and UTF-8. Bytes below 0x80 and from 0xA0
 * up keep their value as the code point, and bytes 0x80..0x9F go through kHigh. Entries that kHigh
 * marks 0 pass through as U+0080..U+009F, so both directions round-trip them. utf8ToCp1252 decodes
 * one sequence at a time and searches kHigh in reverse for characters outside those ranges.
 */
#include "CliOutput.h"

namespace qv::cli {

namespace {
// Code points of 0x80..0x9F; 0 marks the five bytes the code page leaves undefined.
const char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

std::string cp1252ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    unsigned cp = c;
    // kHigh holds char16_t, so cp stays below 0x10000 and the three-byte form below always
    // suffices.
    if (c >= 0x80 && c < 0xA0 && kHigh[c - 0x80] != 0) cp = kHigh[c - 0x80];
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // Byte 0xE9, for example, gives 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string utf8ToCp1252(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Length from the lead byte: 0xC3 >> 5 is 6, giving 2. Continuation bytes (10xxxxxx) and bytes
    // from 0xF8 give 0.
    const int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    unsigned cp = 0;
    bool valid = len > 0 && i + static_cast<size_t>(len) <= text.size();
    if (valid) {
      // 0x7F >> len keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
      // for four. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, kept as byte 0xE9.
      cp = len == 1 ? c : c & (0x7F >> len);
      for (int k = 1; k < len; ++k) {
        const auto t = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
        if ((t & 0xC0) != 0x80) valid = false;
        cp = (cp << 6) | (t & 0x3F);
      }
    }
    if (!valid) {  // one stray byte
      out += '?';
      // Only one byte is skipped, so the rest of a broken sequence is scanned again, and each
      // continuation byte gives its own '?'.
      ++i;
      continue;
    }
    i += static_cast<size_t>(len);
    const bool undefinedByte = cp >= 0x80 && cp < 0xA0 && kHigh[cp - 0x80] == 0;
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF) || undefinedByte) {
      out += static_cast<char>(cp);
      continue;
    }
    char byte = '?';
    // Any other character is looked up in kHigh; with no match, the byte stays '?'.
    for (int k = 0; k < 32; ++k) {
      if (kHigh[k] != 0 && kHigh[k] == cp) byte = static_cast<char>(0x80 + k);
    }
    out += byte;
  }
  return out;
}

}  // namespace qv::cli
