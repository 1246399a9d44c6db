// Reply substitution for extension windows: every match of a reply pattern (catalogue dialect)
// is replaced by a template. In the template "$n" and "${n}" stand for group n, "$&" and "$0"
// for the whole match, and a backslash makes the next character literal. A reply the pattern
// does not match (or a malformed pattern) comes back unchanged. A result longer than
// kMaxSubstitutedText is cut there: every match of a pattern that matches everywhere, each
// replaced by a long template, would otherwise multiply a long reply by the template's length.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qv {

constexpr std::size_t kMaxSubstitutedText = 64 * 1024;

std::string substituteReply(const std::string& reply, const std::string& pattern,
                            const std::string& replacement);

// One match's text and groups (group 0 the whole match; a group that took no part is empty),
// cut at `limit` characters.
std::string expandReplyTemplate(const std::string& replacement, const std::vector<std::string>& groups,
                                std::size_t limit = kMaxSubstitutedText);

}  // namespace qv
