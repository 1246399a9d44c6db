#include "platform/Text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace qv {

std::string trimBlanks(const std::string& text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

namespace {

bool ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The bytes Windows-1252 leaves unassigned; iconv refuses them both ways.
bool unassigned(unsigned code) {
  return code == 0x81 || code == 0x8D || code == 0x8F || code == 0x90 || code == 0x9D;
}

// One iconv descriptor per thread and direction: a descriptor holds state, and opening one for
// each line of a busy stream would cost more than the conversion.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts from `in` on into `out`; stops at the end or at the first byte it cannot take.
  // Returns the errno of the stop (0 at the end); in and out move past what was done.
  int run(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* from = const_cast<char*>(in);
    const std::size_t rc = ::iconv(cd_, &from, &inLeft, &out, &outLeft);
    in = from;
    return rc == static_cast<std::size_t>(-1) ? errno : 0;
  }

 private:
  iconv_t cd_;
};

Converter& converter(int which) {
  thread_local Converter fromCp1252("UTF-8", "WINDOWS-1252");
  thread_local Converter toCp1252("WINDOWS-1252", "UTF-8");
  thread_local Converter toUtf32("UTF-32LE", "UTF-8");
  return which == 0 ? fromCp1252 : which == 1 ? toCp1252 : toUtf32;
}

// The code point of the UTF-8 character at `in` and its length, or length 0 when the bytes
// there are not a well-formed character.
std::size_t nextCharacter(const char* in, std::size_t left, char32_t& cp) {
  unsigned char four[4];
  const char* from = in;
  char* out = reinterpret_cast<char*>(four);
  std::size_t outLeft = sizeof four;
  const std::size_t take = left < 4 ? left : 4;
  std::size_t inLeft = take;
  converter(2).run(from, inLeft, out, outLeft);
  if (outLeft != 0) return 0;  // not even one character came out
  cp = char32_t(four[0]) | char32_t(four[1]) << 8 | char32_t(four[2]) << 16 | char32_t(four[3]) << 24;
  return take - inLeft;
}

}  // namespace

std::string visibleControls(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const unsigned char ch : bytes) {
    if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (ch < 32 || ch == 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", ch);
      out += buf;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

std::string cp1252ToUtf8(std::string_view bytes) {
  if (ascii(bytes)) return std::string(bytes);
  Converter& cd = converter(0);
  std::string out(bytes.size() * 3, '\0');  // no Windows-1252 character takes more
  const char* in = bytes.data();
  std::size_t inLeft = bytes.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  while (inLeft > 0) {
    if (cd.ok() && cd.run(in, inLeft, to, outLeft) == 0) break;
    // An unassigned byte (or, without the converter, any byte) stands for the code point of its
    // own number: U+0080..U+00FF, two bytes in UTF-8.
    const auto b = static_cast<unsigned char>(*in++);
    --inLeft;
    *to++ = static_cast<char>(0xC0 | (b >> 6));
    *to++ = static_cast<char>(0x80 | (b & 0x3F));
    outLeft -= 2;
  }
  out.resize(out.size() - outLeft);
  return out;
}

std::string utf8ToCp1252(std::string_view text) {
  if (ascii(text)) return std::string(text);
  Converter& cd = converter(1);
  std::string out(text.size(), '\0');  // never more bytes than UTF-8 takes
  const char* in = text.data();
  std::size_t inLeft = text.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  while (inLeft > 0) {
    if (cd.ok() && cd.run(in, inLeft, to, outLeft) == 0) break;
    char32_t cp = 0;
    const std::size_t length = nextCharacter(in, inLeft, cp);
    if (length == 0) {  // a stray byte
      *to++ = '?';
      ++in;
      --inLeft;
    } else {
      const bool byteOfItsOwn = unassigned(cp) || (!cd.ok() && cp <= 0xFF);
      *to++ = byteOfItsOwn ? static_cast<char>(cp) : '?';
      in += length;
      inLeft -= length;
    }
    --outLeft;
  }
  out.resize(out.size() - outLeft);
  return out;
}

bool isUtf8(std::string_view text) {
  if (ascii(text)) return true;
  Converter& cd = converter(2);
  const char* in = text.data();
  std::size_t inLeft = text.size();
  char buffer[4096];
  for (;;) {
    char* to = buffer;
    std::size_t outLeft = sizeof buffer;
    const int stop = cd.run(in, inLeft, to, outLeft);
    if (stop == 0) return true;
    if (stop != E2BIG) return false;  // a stray byte, or a character cut off at the end
  }
}

std::string validUtf8(std::string_view text) {
  if (isUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  const char* in = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    char32_t cp = 0;
    const std::size_t length = nextCharacter(in, left, cp);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++in;
      --left;
    } else {
      out.append(in, length);
      in += length;
      left -= length;
    }
  }
  return out;
}

}  // namespace qv
