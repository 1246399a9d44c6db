// Small text helpers shared by the layers, and the one conversion between the laser's
// single-byte texts (Windows-1252) and the UTF-8 of terminals, files and Qt.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// The bytes on one readable line: CR, LF and tab as \r, \n, \t, other control codes and DEL as
// \xNN, everything else as it is.
std::string visibleControls(std::string_view bytes);

// The text without leading and trailing characters of code 0..32 (blanks and control codes).
std::string trimBlanks(const std::string& text);

// Windows-1252 bytes as UTF-8. The five bytes the code page leaves unassigned (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) become the C1 controls of the same number, so no byte is lost.
std::string cp1252ToUtf8(std::string_view bytes);
// UTF-8 as Windows-1252, the inverse of the above (U+0081 gives the byte 0x81 again).
// Characters the code page lacks become "?", and so does each byte that is not part of
// well-formed UTF-8.
std::string utf8ToCp1252(std::string_view text);
// The text is well-formed UTF-8 (no stray bytes, overlong forms or surrogates).
bool isUtf8(std::string_view text);
// The text with each byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string validUtf8(std::string_view text);

}  // namespace qv
