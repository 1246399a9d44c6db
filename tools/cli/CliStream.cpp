/*
 * Turns events and documents into the bytes qvlaser-cli writes to standard output. An Event builds
 * its JSON fields as a ready-made text while it is filled in, so Output::event only wraps that
 * text with "event" and "time", or prints the local time and the plain line instead. ChangeFilter
 * decides whether a person's stream shows an event by comparing its fields text with the last one
 * shown for the same name and subject. Output gathers everything in one buffer, which flush writes
 * with write(2) after flushing stdio, so text written through the standard streams comes out
 * first.
 */
#include "CliStream.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/Text.h"
#include "recording/QVLaserParam_Bin.h"

namespace qv::cli {

namespace {

// JSON has no NaN or infinity, so these become null; to_chars gives the shortest text that reads
// back as the same double, and 32 bytes hold any such text.
void appendNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Flattens a value onto one line without brackets: {"a":1,"b":[2,3]} becomes "a: 1, b: 2, 3", and
// nested arrays lose their grouping.
std::string plainValue(const Json& v) {
  if (v.is_string()) return qv::visibleControls(v.get<std::string>());
  if (v.is_null()) return "-";
  if (v.is_array()) {
    std::string s;
    for (const auto& e : v) s += (s.empty() ? "" : ", ") + plainValue(e);
    return s;
  }
  if (v.is_object()) {
    std::string s;
    for (const auto& [k, e] : v.items()) s += (s.empty() ? "" : ", ") + k + ": " + plainValue(e);
    return s;
  }
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
  // Bytes that are not UTF-8 become U+FFFD, so every line stays valid JSON.
  std::string repaired;
  if (!isUtf8(s)) {
    repaired = validUtf8(s);
    s = repaired;
  }
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        }
      }
    } else {
      out += ch;
    }
  }
  out += '"';
}

// --- Event ------------------------------------------------------------------------------------

Event::Event(std::string_view name) : name_(name), time_(unixTimeMs()) {}

// Every field starts with a comma, so fields() reads ',"a":1,"b":2' and can follow the "time"
// member directly; text given to raw must have the same form.
void Event::key(std::string_view k) {
  fields_ += ',';
  appendJsonString(fields_, k);
  fields_ += ':';
}

Event& Event::integer(std::string_view k, int64_t value) {
  key(k);
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  fields_.append(buf, r.ptr);
  return *this;
}

Event& Event::number(std::string_view k, double value) {
  key(k);
  appendNumber(fields_, value);
  return *this;
}

Event& Event::boolean(std::string_view k, bool value) {
  key(k);
  fields_ += value ? "true" : "false";
  return *this;
}

Event& Event::string(std::string_view k, std::string_view utf8) {
  key(k);
  appendJsonString(fields_, utf8);
  return *this;
}

Event& Event::json(std::string_view k, const Json& value) {
  key(k);
  // With the replace handler, invalid UTF-8 inside the value becomes U+FFFD instead of making dump
  // throw.
  fields_ += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return *this;
}

Event& Event::raw(std::string_view fields) {
  fields_ += fields;
  return *this;
}

Event& Event::text(std::string plain) {
  plain_ = std::move(plain);
  return *this;
}

Event& Event::subject(std::string_view k) {
  subject_ = k;
  return *this;
}

// --- ChangeFilter -----------------------------------------------------------------------------

bool ChangeFilter::shows(const Event& e) {
  const std::string& name = e.name();
  if (name == "answer") return false;
  if (name == "connected") return true;
  // (Values shown during the identification, before "connected", stay shown.)
  if (name == "disconnected") {
    // After a disconnection every value counts as news again, so the first reading after a
    // reconnect always shows.
    lastShown_.clear();
    return true;
  }
  if (name == "status") {
    lastShown_.erase("errors");
    lastShown_.erase("warnings");
    return true;
  }
  // Failed connection attempts are keyed like values: automatic detection repeats them at its
  // interval while the laser is away, and only the first is news.
  static const char* const kAlways[] = {"errors_cleared", "warnings_cleared", "command_failed",
                                        "notice",         "recording_finished"};
  for (const char* always : kAlways) {
    if (name == always) return true;
  }
  // The key is the name plus the subject, e.g. "current 1", so each branch or file is compared on
  // its own.
  const std::string key = e.subject().empty() ? name : name + " " + e.subject();
  // The first event for a key is stored and shown. Later events are compared on their whole fields
  // text, so a change in any field shows the event again.
  auto [at, added] = lastShown_.try_emplace(key, e.fields());
  if (added) return true;
  if (at->second == e.fields()) return false;
  at->second = e.fields();
  return true;
}

// --- Output -----------------------------------------------------------------------------------

void Output::stamp(int64_t unixMs, bool local) {
  // Divides toward minus infinity, so the millisecond part stays in 0..999: -1 ms gives second -1
  // and ms 999.
  const int64_t second = unixMs >= 0 ? unixMs / 1000 : (unixMs - 999) / 1000;
  // The date and time text is rebuilt only when the second or the choice of local time changes;
  // otherwise the kept prefix is reused.
  if (second != stampSecond_ || local != stampLocal_) {
    const CalendarTime c = calendarTime(second * 1000, local);
    const std::tm& t = c.fields;
    char buf[64];
    if (local)
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.", t.tm_hour, t.tm_min, t.tm_sec);
    else
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.", t.tm_year + 1900,
                    t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    stampPrefix_ = buf;
    stampSecond_ = second;
    stampLocal_ = local;
  }
  buffer_ += stampPrefix_;
  // The millisecond part becomes three digits: 1234567 ms gives second 1234 and the suffix "567".
  const int ms = static_cast<int>(unixMs - second * 1000);
  buffer_ += static_cast<char>('0' + ms / 100);
  buffer_ += static_cast<char>('0' + ms / 10 % 10);
  buffer_ += static_cast<char>('0' + ms % 10);
}

void Output::event(const Event& e) {
  const int64_t now = e.time();
  if (json_) {
    buffer_ += "{\"event\":";
    appendJsonString(buffer_, e.name());
    buffer_ += ",\"time\":\"";
    // JSON lines carry the UTC date and time with "Z", while plain lines carry only the local
    // hour, minute and second.
    stamp(now, false);
    buffer_ += "Z\"";
    buffer_ += e.fields();
    buffer_ += "}\n";
    return;
  }
  stamp(now, true);
  buffer_ += "  ";
  buffer_ += qv::visibleControls(e.plain());
  buffer_ += '\n';
}

// say, value and record flush at once, but event only buffers, so a stream of events relies on
// flushSoon or flush to go out.
void Output::say(const std::string& plain) {
  buffer_ += plain;
  buffer_ += '\n';
  flush();
}

void Output::value(const Json& v) {
  if (json_) {
    buffer_ += v.dump(-1, ' ', false, Json::error_handler_t::replace);
    buffer_ += '\n';
  } else if (v.is_object()) {
    for (const auto& [k, e] : v.items()) buffer_ += k + ": " + plainValue(e) + "\n";
  } else if (v.is_array()) {
    for (const auto& e : v) buffer_ += plainValue(e) + "\n";
  } else {
    buffer_ += plainValue(v) + "\n";
  }
  flush();
}

void Output::record(std::string_view eventName,
                    const Json& fields,
                    const std::vector<std::pair<std::string, std::string>>& plainLines) {
  if (json_) {
    Event e(eventName);
    for (const auto& [k, v] : fields.items()) e.json(k, v);
    event(e);
  } else {
    for (const auto& [k, v] : plainLines) buffer_ += k + ": " + qv::visibleControls(v) + "\n";
  }
  flush();
}

void Output::flushSoon() {
  if (!buffer_.empty() && counterMs(lastFlush_, counterNow()) >= kFlushMs) flush();
}

bool Output::flush() {
  // The time is taken even when the write fails, so flushSoon waits kFlushMs before it tries
  // again.
  lastFlush_ = counterNow();
  // Anything written through the standard streams goes first.
  std::fflush(stdout);
  size_t at = 0;
  while (at < buffer_.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, buffer_.data() + at, buffer_.size() - at);
    if (n < 0 && errno == EINTR) continue;
    // A partial write continues from the offset it reached. On an error or a zero-byte write the
    // buffered text is dropped and false is returned.
    if (n <= 0) {
      buffer_.clear();
      return false;
    }
    at += static_cast<size_t>(n);
  }
  buffer_.clear();
  return true;
}

}  // namespace qv::cli
