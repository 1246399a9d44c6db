/*
 * Keeps an ini file as a list of sections, each a list of lines that hold their raw text, so a
 * rewrite reproduces everything left unchanged. Entry 0 of sections_ holds the lines before the
 * first header. It has no name, and every lookup by name starts at entry 1, so keys in it are
 * never found. load goes through readSmallFile, loadFromText splits and classifies the lines, and
 * text joins them again with the loaded line ending and byte-order mark. Reads search the lines on
 * each call, and writes edit or insert lines in place.
 */
#include "platform/IniStore.h"

#include "platform/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qv {

namespace {

// Only space and tab count as blanks; other whitespace stays in names and values.
bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string trimBlanks(const std::string& s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && isBlank(s[begin])) ++begin;
  while (end > begin && isBlank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

char lower(char c) {
  // ASCII letters only; the bytes of other UTF-8 letters must match exactly.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// A line break inside a value or name would split it into two lines on the next load.
std::string oneLine(const std::string& s) {
  // Each CR and each LF becomes its own blank, so "a\r\nb" becomes "a  b".
  std::string result = s;
  for (char& c : result)
    if (c == '\r' || c == '\n') c = ' ';
  return result;
}

bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // write may take only part of the data, so the loop continues from done; EINTR retries the
    // same write.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A signed decimal integer, or hexadecimal after "0x" or "$"; nothing for anything else.
std::optional<long long> parseInteger(const std::string& s) {
  if (s.empty()) return std::nullopt;
  std::size_t at = 0;
  bool negative = false;
  // At most one sign is taken, and the index moves past it in either case.
  if (s[at] == '+' || s[at] == '-') negative = s[at++] == '-';
  int base = 10;
  if (s.compare(at, 1, "$") == 0) {
    base = 16;
    at += 1;
  } else if (s.compare(at, 2, "0x") == 0 || s.compare(at, 2, "0X") == 0) {
    base = 16;
    at += 2;
  }
  // Nothing left after the prefix, or a second sign, gives nothing: "-", "0x" and "+-3" are all
  // refused.
  if (at >= s.size() || s[at] == '+' || s[at] == '-') return std::nullopt;
  unsigned long long magnitude = 0;
  auto [end, ec] = std::from_chars(s.data() + at, s.data() + s.size(), magnitude, base);
  // The whole rest must be digits, so "12 px" gives nothing. A magnitude beyond unsigned long long
  // also fails here.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr unsigned long long kMax = 9223372036854775807ULL;
  // A negative value may reach 2^63, so "-9223372036854775808" passes while "9223372036854775808"
  // is refused.
  if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
  if (!negative) return static_cast<long long>(magnitude);
  // The lowest value is built as -kMax - 1, because negating 2^63 as a long long would overflow.
  if (magnitude == kMax + 1) return -static_cast<long long>(kMax) - 1;
  return -static_cast<long long>(magnitude);
}

}  // namespace

bool IniStore::load(const std::string& path) {
  clear();
  // Default rules apply: at most kSmallFileLimit bytes and no ownership check.
  const FileRead file = readSmallFile(path);
  switch (file.outcome) {
    case FileRead::Outcome::Read:
      loadFromText(file.text);
      return true;
    case FileRead::Outcome::Missing:
      return true;  // a missing file is an empty store
    case FileRead::Outcome::Skipped:
      // A skipped file carries no errno of its own, so EINVAL is given.
      errno = EINVAL;
      return false;
    case FileRead::Outcome::Failed:
      errno = file.error;
      return false;
  }
  return false;
}

void IniStore::loadFromText(const std::string& content) {
  clear();
  // Editors on Windows often start the file with a UTF-8 byte-order mark; without this the
  // first section header would not be recognised.
  const std::string kBom = "\xEF\xBB\xBF";
  // Recorded so that text() writes the mark back.
  bom_ = content.compare(0, kBom.size(), kBom) == 0;
  const std::string text = bom_ ? content.substr(kBom.size()) : content;
  // Only the first line decides the line ending for the whole file. A file without any line feed
  // keeps "\n".
  std::size_t firstBreak = text.find('\n');
  if (firstBreak != std::string::npos && firstBreak > 0 && text[firstBreak - 1] == '\r')
    eol_ = "\r\n";
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string raw = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // A last line without a terminator is still read. A final "\n" adds no empty line, because the
    // loop ends once at reaches the size.
    at = end == std::string::npos ? text.size() : end + 1;
    // Every carriage return before the line feed belongs to the line end: a file passed twice
    // through a CR LF conversion has "\r\r\n", and a kept "\r" would turn into a line end
    // of its own (and leave the value) once the file is saved with bare line feeds.
    while (!raw.empty() && raw.back() == '\r') raw.pop_back();

    std::string trimmed = trimBlanks(raw);
    // A header needs "[" first and a "]" somewhere. "[a] ; note" gives the name "a", while "[abc"
    // with no "]" falls through as an ordinary line.
    if (trimmed.size() >= 2 && trimmed.front() == '[') {
      std::size_t close = trimmed.find(']');
      if (close != std::string::npos) {
        // The header's raw text is kept in the section itself and is not added to its lines.
        sections_.push_back(Section{trimBlanks(trimmed.substr(1, close - 1)), raw, {}});
        continue;
      }
    }
    Line line;
    line.raw = raw;
    std::size_t eq = raw.find('=');
    // A comment line keeps no key even when it holds "=". Otherwise the key is what precedes the
    // first "=", so "a=b=c" gives key "a" and value "b=c", and "=x" gives an empty key, which
    // means no key.
    bool comment = !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '#');
    if (!comment && eq != std::string::npos) {
      line.key = trimBlanks(raw.substr(0, eq));
      line.value = trimBlanks(raw.substr(eq + 1));
    }
    // back() always exists, because clear() leaves entry 0 in place.
    sections_.back().lines.push_back(std::move(line));
  }
}

std::string IniStore::text() const {
  std::string out = bom_ ? "\xEF\xBB\xBF" : "";
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    const Section& section = sections_[s];
    // Entry 0 has no header line to print; each later section prints its header as read, ahead of
    // its lines.
    if (s > 0) out += section.header + eol_;
    // Every line gets eol_, including the last, so a file without a final line break gains one on
    // save.
    for (const Line& line : section.lines) out += line.raw + eol_;
  }
  return out;
}

bool IniStore::save(const std::string& where) const {
  // Through a symbolic link the file it leads to is replaced, and the link stays.
  const std::string path = finalLinkTarget(where);
  std::string data = text();
  // The temporary file lies in the target's folder, so the rename stays on one file system.
  // mkstemp replaces XXXXXX with a unique name.
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // Keep the permissions of the file being replaced; a new file gets the usual ones.
  struct stat old {};
  mode_t mode;
  if (::stat(path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    // umask can be read only by setting it, so it is set back at once; a mask of 022 gives 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // Order matters here: the mode is set before any data goes in, and fsync puts the data on disk
  // before the rename makes it visible. errno is saved before close can change it.
  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
  int savedErrno = errno;
  // A failing close also fails the save, since it can report a write that did not reach the file.
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    savedErrno = errno;
  }
  // On any failure the temporary file is removed and the target stays as it was.
  if (!ok) {
    ::unlink(temp.c_str());
    errno = savedErrno;
    return false;
  }
  // Make the rename itself durable.
  int dir = ::open(folderOfPath(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// The search starts at 1, so the nameless leading part never counts as a section. The first
// appearance of the name is returned.
IniStore::Section* IniStore::findSection(const std::string& name) {
  for (std::size_t s = 1; s < sections_.size(); ++s)
    if (sameName(sections_[s].name, name)) return &sections_[s];
  return nullptr;
}

const IniStore::Section* IniStore::findSection(const std::string& name) const {
  // Shares the search with the non-const overload, which only reads.
  return const_cast<IniStore*>(this)->findSection(name);
}

const IniStore::Line* IniStore::findLine(const std::string& section, const std::string& key) const {
  // A section may appear more than once; its keys are looked for in every appearance.
  if (key.empty()) return nullptr;
  for (std::size_t s = 1; s < sections_.size(); ++s) {
    if (!sameName(sections_[s].name, section)) continue;
    for (const Line& line : sections_[s].lines)
      if (!line.key.empty() && sameName(line.key, key)) return &line;
  }
  return nullptr;
}

bool IniStore::sectionExists(const std::string& section) const {
  return findSection(section) != nullptr;
}

bool IniStore::valueExists(const std::string& section, const std::string& key) const {
  return findLine(section, key) != nullptr;
}

std::vector<std::string> IniStore::sections() const {
  std::vector<std::string> names;
  for (std::size_t s = 1; s < sections_.size(); ++s) {
    bool seen = false;
    // The check ignores case and keeps the first spelling: "[Main]" followed by "[main]" lists
    // only "Main".
    for (const std::string& n : names) seen = seen || sameName(n, sections_[s].name);
    if (!seen) names.push_back(sections_[s].name);
  }
  return names;
}

std::vector<std::string> IniStore::keys(const std::string& section) const {
  std::vector<std::string> names;
  for (std::size_t s = 1; s < sections_.size(); ++s) {
    if (!sameName(sections_[s].name, section)) continue;
    for (const Line& line : sections_[s].lines) {
      if (line.key.empty()) continue;
      bool seen = false;
      // The same rule as for sections applies, across every appearance of the section.
      for (const std::string& n : names) seen = seen || sameName(n, line.key);
      if (!seen) names.push_back(line.key);
    }
  }
  return names;
}

std::optional<std::string> IniStore::readValue(const std::string& section,
                                               const std::string& key) const {
  const Line* line = findLine(section, key);
  if (!line) return std::nullopt;
  return line->value;
}

std::string IniStore::readString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  // The default comes only when the key is absent; a key present with an empty value gives "".
  return readValue(section, key).value_or(defaultValue);
}

long long IniStore::readInteger(const std::string& section, const std::string& key,
                                long long defaultValue) const {
  std::optional<std::string> value = readValue(section, key);
  if (!value) return defaultValue;
  // A value that is present but not an integer also gives the default, for example "12 px".
  return parseInteger(*value).value_or(defaultValue);
}

bool IniStore::readBool(const std::string& section, const std::string& key,
                        bool defaultValue) const {
  std::optional<std::string> value = readValue(section, key);
  if (!value) return defaultValue;
  // "TRUE" gives true and "2" gives true; "yes" is no integer, so it gives the default.
  if (sameName(*value, "true")) return true;
  if (sameName(*value, "false")) return false;
  std::optional<long long> number = parseInteger(*value);
  return number ? *number != 0 : defaultValue;
}

double IniStore::readFloat(const std::string& section, const std::string& key,
                           double defaultValue) const {
  std::optional<std::string> value = readValue(section, key);
  if (!value || value->empty()) return defaultValue;
  double number = 0;
  const char* begin = value->data();
  const char* end = value->data() + value->size();
  // from_chars does not accept a leading "+", so it is stepped over: "+1.5" gives 1.5.
  if (*begin == '+') ++begin;
  // from_chars ignores the locale, so "," is never a separator: "1,5" stops at the comma and gives
  // the default. "1e3" gives 1000.
  auto [stop, ec] = std::from_chars(begin, end, number, std::chars_format::general);
  // Texts such as "inf" and "nan" parse but fail isfinite, so they give the default.
  if (ec != std::errc() || stop != end || !std::isfinite(number)) return defaultValue;
  return number;
}

void IniStore::writeString(const std::string& section, const std::string& key,
                           const std::string& value) {
  // The key is trimmed as loaded keys are, so " a " finds the key "a".
  std::string name = oneLine(trimBlanks(key));
  if (name.empty()) return;
  std::string text = oneLine(value);
  for (std::size_t s = 1; s < sections_.size(); ++s) {
    if (!sameName(sections_[s].name, section)) continue;
    for (Line& line : sections_[s].lines) {
      if (!line.key.empty() && sameName(line.key, name)) {
        // Keep the key's spelling as the file has it.
        line.raw = line.key + "=" + text;
        // The value is trimmed as a reload would trim it, while raw keeps the text as given.
        line.value = trimBlanks(text);
        return;
      }
    }
  }
  // Reached only when the key is in no appearance of the section; the new line goes to the
  // section's first appearance.
  Section* target = findSection(section);
  if (!target) {
    std::string header = oneLine(section);
    // A missing section is appended at the end, with a header line made from the section name.
    sections_.push_back(Section{header, "[" + header + "]", {}});
    target = &sections_.back();
  }
  // New keys go after the section's last key, ahead of trailing blank lines and comments.
  auto insertAt = target->lines.end();
  while (insertAt != target->lines.begin() && (insertAt - 1)->key.empty()) --insertAt;
  target->lines.insert(insertAt, Line{name + "=" + text, name, trimBlanks(text)});
}

void IniStore::writeInteger(const std::string& section, const std::string& key, long long value) {
  // Decimal text, which readInteger reads back to the same value.
  writeString(section, key, std::to_string(value));
}

void IniStore::writeBool(const std::string& section, const std::string& key, bool value) {
  // "1" and "0" read back through readBool's integer rule.
  writeString(section, key, value ? "1" : "0");
}

void IniStore::deleteKey(const std::string& section, const std::string& key) {
  for (std::size_t s = 1; s < sections_.size(); ++s) {
    if (!sameName(sections_[s].name, section)) continue;
    auto& lines = sections_[s].lines;
    for (auto it = lines.begin(); it != lines.end();) {
      // Every occurrence in every appearance of the section is removed; comments and other lines
      // stay.
      if (!it->key.empty() && sameName(it->key, key))
        it = lines.erase(it);
      else
        ++it;
    }
  }
}

void IniStore::eraseSection(const std::string& section) {
  // Goes from back to front, so an erase never shifts an index still to be visited; it stops
  // before entry 0.
  for (std::size_t s = sections_.size(); s-- > 1;)
    if (sameName(sections_[s].name, section)) sections_.erase(sections_.begin() + s);
}

void IniStore::clear() {
  sections_.clear();
  // Restores entry 0, which loadFromText and text() rely on.
  sections_.push_back(Section{});
  eol_ = "\n";
  bom_ = false;
}

}  // namespace qv
