/*
 * Replaces every match of a catalogue-dialect pattern in a reply with a template. substituteReply
 * translates the pattern with Pattern::translateDialect and compiles it with PCRE2. It then scans
 * the reply one match at a time under step and depth limits, and hands each match's groups to
 * expandReplyTemplate, which fills the group references in the template. The deleters let
 * unique_ptr free each PCRE2 object on every early return. Both functions keep their output within
 * a limit: kMaxSubstitutedText for the whole result, the caller's limit for one expansion.
 */
#include "extensions/ReplySubstitute.h"

// Must be defined before pcre2.h is included; 8 selects the byte-wide functions, which suit
// single-byte replies.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>
#include <memory>

#include "catalogue/Pattern.h"

namespace qv {

namespace {

struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct DataDeleter {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};
struct ContextDeleter {
  void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};

// The catalogue dialect, compiled as the reply parser compiles it: case-sensitive, multi-line,
// "." not matching CR or LF, every quantifier lazy.
std::unique_ptr<pcre2_code, CodeDeleter> compileDialect(const std::string& pattern) {
  const auto translated = Pattern::translateDialect(pattern);
  if (!translated) return nullptr;
  std::unique_ptr<pcre2_compile_context, ContextDeleter> context(pcre2_compile_context_create(nullptr));
  if (!context) return nullptr;
  // ANYCRLF makes CR, LF and CRLF all line ends, both for "^"/"$" in multi-line mode and for what
  // "." refuses to match.
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  // A pattern PCRE2 rejects gives a null pointer; the error code and offset are not reported.
  return std::unique_ptr<pcre2_code, CodeDeleter>(pcre2_compile(
      reinterpret_cast<PCRE2_SPTR>(translated->data()), translated->size(),
      PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_MULTILINE | PCRE2_UNGREEDY, &error, &offset,
      context.get()));
}

}  // namespace

// Example: template "V=$1 (${2})" with groups {"T12", "12", "x"} gives "V=12 (x)".
std::string expandReplyTemplate(const std::string& replacement, const std::vector<std::string>& groups,
                                std::size_t limit) {
  // A group number past the end expands to nothing, so "$9" with two groups adds "".
  auto group = [&groups](std::size_t n) { return n < groups.size() ? groups[n] : std::string(); };
  std::string out;
  const std::size_t n = replacement.size();
  // The loop stops once the limit is reached, but one appended group can overshoot it; the resize
  // below trims that.
  for (std::size_t i = 0; i < n && out.size() < limit; ++i) {
    const char c = replacement[i];
    if (c == '\\') {
      if (i + 1 < n) out += replacement[++i];
      else out += c;  // a backslash at the very end stays
      continue;
    }
    // A "$" at the very end, or one followed by anything but "&", a digit or "{", is copied as it
    // is.
    if (c != '$' || i + 1 == n) {
      out += c;
      continue;
    }
    const char next = replacement[i + 1];
    if (next == '&') {
      out += group(0);
      ++i;
    } else if (std::isdigit(static_cast<unsigned char>(next))) {
      std::size_t j = i + 1, number = 0;
      // Digits are read greedily, so "$12" is group 12, not group 1 followed by "2". Reading stops
      // once the number reaches 100000, and any further digits are then copied as literal text.
      while (j < n && std::isdigit(static_cast<unsigned char>(replacement[j])) && number < 100000)
        number = number * 10 + static_cast<std::size_t>(replacement[j++] - '0');
      out += group(number);
      // Set to the last digit, because the loop's ++i moves past it.
      i = j - 1;
    } else if (next == '{') {
      std::size_t j = i + 2, number = 0;
      while (j < n && std::isdigit(static_cast<unsigned char>(replacement[j])) && number < 100000)
        number = number * 10 + static_cast<std::size_t>(replacement[j++] - '0');
      // Needs at least one digit and a closing brace: "${}" or an unclosed "${1" keeps the "$"
      // literal, and the rest is copied on later turns.
      if (j > i + 2 && j < n && replacement[j] == '}') {
        out += group(number);
        i = j;
      } else {
        out += c;  // not a group reference: the "$" is literal
      }
    } else {
      out += c;
    }
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

std::string substituteReply(const std::string& reply, const std::string& pattern,
                            const std::string& replacement) {
  const auto code = compileDialect(pattern);
  if (!code) return reply;
  std::unique_ptr<pcre2_match_data, DataDeleter> data(
      pcre2_match_data_create_from_pattern(code.get(), nullptr));
  if (!data) return reply;
  // Bounded as the reply parser's matches are, so that a hostile pattern ends as no match.
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> limits(
      pcre2_match_context_create(nullptr));
  if (!limits) return reply;
  uint32_t options = 0;
  // matchStepLimit sizes the step budget from whether the compiled pattern is anchored and from
  // the reply's length.
  pcre2_pattern_info(code.get(), PCRE2_INFO_ALLOPTIONS, &options);
  pcre2_set_match_limit(limits.get(),
                        matchStepLimit((options & PCRE2_ANCHORED) != 0, reply.size()));
  pcre2_set_depth_limit(limits.get(), kMatchDepthLimit);
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(reply.data());
  const PCRE2_SIZE length = reply.size();
  std::string out;
  PCRE2_SIZE copied = 0, start = 0;
  bool matched = false;
  // "<=" allows one last empty match at the very end of the reply.
  while (start <= length && out.size() < kMaxSubstitutedText) {
    const int rc = pcre2_match(code.get(), subject, length, start, 0, data.get(), limits.get());
    // No match and a hit limit both end the scan here; whatever was substituted so far is kept.
    if (rc < 0) break;
    matched = true;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    const auto count = pcre2_get_ovector_count(data.get());
    std::vector<std::string> groups;
    // Only the first rc pairs are filled; an unset group becomes an empty string.
    for (uint32_t g = 0; g < count && g < static_cast<uint32_t>(rc); ++g) {
      if (ov[2 * g] == PCRE2_UNSET || ov[2 * g + 1] < ov[2 * g])
        groups.emplace_back();
      else
        groups.emplace_back(reply, ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
    }
    // Copies the unmatched text between the previous match's end and this match's start.
    out.append(reply, copied, ov[0] - copied);
    if (out.size() < kMaxSubstitutedText)
      out += expandReplyTemplate(replacement, groups, kMaxSubstitutedText - out.size());
    copied = ov[1];
    // An empty match moves on by one character so the scan always ends.
    start = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    // Example: "x*" on "ab" with template "T" matches empty at 0, 1 and 2, which gives "TaTbT".
    // Each skipped character is copied here so that it is not lost.
    if (ov[1] == ov[0] && ov[1] < length) {
      out += reply[ov[1]];
      copied = ov[1] + 1;
    }
  }
  // No match at all returns the reply itself rather than the rebuilt text.
  if (!matched) return reply;
  if (copied < length) out.append(reply, copied, std::string::npos);
  if (out.size() > kMaxSubstitutedText) out.resize(kMaxSubstitutedText);
  return out;
}

}  // namespace qv
