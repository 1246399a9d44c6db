/*
 * Turns switch arguments into overrides, splits the console's own switches from other programs'
 * arguments, and picks out arguments that name recording files. recordingFileArguments first
 * strips the console's forms through extractCommandLineOverrides, which in turn hands them to
 * parseCommandLine, and then checks each remaining non-dash argument's leading bytes against the
 * recordings' signature. The leak-report switch is kept in one atomic flag, which
 * reportLeaksIfEnabled reads at shutdown; the check itself is compiled in only under
 * AddressSanitizer.
 */
#include "shell/CommandLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <ostream>
#include <string_view>

#include "recording/QVLaserParam_Bin.h"

#if defined(__SANITIZE_ADDRESS__)
#define QV_HAVE_LEAK_CHECK 1
#include <sanitizer/lsan_interface.h>
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_HAVE_LEAK_CHECK 1
#include <sanitizer/lsan_interface.h>
#endif
#endif

namespace qv {

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool isSwitchChar(char c) { return c == '-' || c == '/'; }

std::atomic<bool> gLeakReport{false};

}  // namespace

std::optional<int> parseSignedDecimal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars takes "-" but not "+"; a leading "+" is still a signed decimal number.
  if (*first == '+') {
    ++first;
    // "+" alone or "+-5" is rejected here, since from_chars would otherwise accept the "-5" left
    // after the plus.
    if (first == last || *first == '-') return std::nullopt;
  }
  int value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value, 10);
  // Overflow gives result_out_of_range and trailing text leaves ptr short, so "99999999999" and
  // "7x" both fail, as does " 7" because from_chars skips no blanks.
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

CommandLineOverrides parseCommandLine(const std::vector<std::string>& args) {
  CommandLineOverrides result;
  for (const std::string& arg : args) {
    if (arg.empty() || !isSwitchChar(arg[0])) continue;
    // Matched case-insensitively and before the colon split, so "-memleaks" or "/MemLeaks" both
    // set it.
    if (upper(arg.substr(1)) == "MEMLEAKS") {
      result.memLeaks = true;
      continue;
    }
    // The first ":" at or after the second character splits name and value.
    const auto colon = arg.find(':', 1);
    if (colon == std::string::npos) continue;
    // Example: "/Left:-20" gives name "LEFT" and value -20; "-PORT:0" parses but falls outside
    // 1..256, so any earlier port stays.
    const std::string name = upper(arg.substr(1, colon - 1));
    const auto value = parseSignedDecimal(arg.substr(colon + 1));
    if (!value) continue;
    if (name == "PORT") {
      // A number the serial layer cannot open is as unusable as one that does not parse.
      if (*value >= 1 && *value <= 256) result.port = *value;
    } else if (name == "LEFT") {
      result.left = *value;
    } else if (name == "TOP") {
      result.top = *value;
    }
  }
  return result;
}

CommandLineOverrides extractCommandLineOverrides(std::vector<std::string>& args) {
  std::vector<std::string> ours, rest;
  for (const std::string& arg : args) {
    bool mine = false;
    if (!arg.empty() && isSwitchChar(arg[0])) {
      if (upper(arg.substr(1)) == "MEMLEAKS") {
        mine = true;
      } else if (const auto colon = arg.find(':', 1); colon != std::string::npos) {
        const std::string name = upper(arg.substr(1, colon - 1));
        // An unusable value such as "-PORT:abc" still counts as the console's, so it never reaches
        // the caller as a file name or option.
        mine = name == "PORT" || name == "LEFT" || name == "TOP";
      }
    }
    (mine ? ours : rest).push_back(arg);
  }
  args = std::move(rest);
  return parseCommandLine(ours);
}

namespace {

// An existing regular file that begins with the recordings' signature. Nothing else is opened:
// a FIFO or a device named by mistake must not block or be read.
bool isRecordingFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // O_NONBLOCK keeps the open from waiting even if the file was swapped for a FIFO after the stat.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char head[kSignatureSize] = {};
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    // Stops on end of file or an error; a file shorter than the signature then leaves got short
    // and is rejected.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return got == sizeof head && std::string_view(head, sizeof head) == kParamFileSignature;
}

}  // namespace

std::vector<std::string> recordingFileArguments(const std::vector<std::string>& args,
                                                std::ostream* err) {
  std::vector<std::string> rest = args;
  extractCommandLineOverrides(rest);
  std::vector<std::string> files;
  for (const std::string& arg : rest) {
    // Only "-" is skipped: a "/" argument left here is a path, such as "/data/run.qlp".
    if (arg.empty() || arg[0] == '-') continue;
    if (isRecordingFile(arg)) {
      files.push_back(arg);
    } else if (err) {
      *err << "QVLaserControlv4: ignored argument \"" << arg << "\": not a recording file\n";
    }
  }
  return files;
}

CommandLineOverrides parseCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // argv[0] is the program name and is skipped; a null entry becomes an empty argument, which the
  // parser ignores.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return parseCommandLine(args);
}

void enableLeakReport() { gLeakReport = true; }
bool leakReportEnabled() { return gLeakReport; }

bool leakReportSupported() {
#ifdef QV_HAVE_LEAK_CHECK
  return true;
#else
  return false;
#endif
}

void reportLeaksIfEnabled() {
  if (!gLeakReport) return;
#ifdef QV_HAVE_LEAK_CHECK
  // The recoverable check prints what it finds without ending the process, so shutdown goes on.
  __lsan_do_recoverable_leak_check();
#endif
}

}  // namespace qv
