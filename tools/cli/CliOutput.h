// The Windows-1252 to UTF-8 conversion of the laser's single-byte texts, and back.
#pragma once

#include <string>

namespace qv::cli {

// Windows-1252 bytes as UTF-8 (bytes the code page leaves undefined map to U+0080..U+009F).
std::string cp1252ToUtf8(const std::string& bytes);
// A UTF-8 text (as the command line gives it) as Windows-1252 bytes, the inverse of the above;
// characters the code page lacks, and bytes that are not UTF-8, become "?".
std::string utf8ToCp1252(const std::string& text);

}  // namespace qv::cli
