// What qvlaser-cli prints: events (one JSON object a line with --json, else a line for a person
// with the local time in front), whole documents (ports, catalogue, export), and the filter that
// keeps a person's stream to what changed. Every event and its fields are listed in
// docs/man/qvlaser-cli.events.json, from which the manual page's list is made; a test holds every
// line the tool prints against it.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace qv::cli {

using Json = nlohmann::ordered_json;

// One event, built once when it happens: its time, its JSON fields (without "event" and "time",
// which the output adds when it prints it) and the line a person reads.
class Event {
 public:
  explicit Event(std::string_view name);  // happening now

  Event& integer(std::string_view key, int64_t value);
  Event& number(std::string_view key, double value);  // NaN and the infinities become null
  Event& boolean(std::string_view key, bool value);
  Event& string(std::string_view key, std::string_view utf8);
  Event& json(std::string_view key, const Json& value);
  // Fields made before (another event's fields()).
  Event& raw(std::string_view fields);
  // The line for a person ("current 1: 12.50 A").
  Event& text(std::string plain);
  // What the change filter keys a value by beyond the event's name (a branch, a file).
  Event& subject(std::string_view key);

  const std::string& name() const { return name_; }
  int64_t time() const { return time_; }  // Unix ms
  const std::string& fields() const { return fields_; }  // ',"key":value' pairs
  const std::string& plain() const { return plain_; }
  const std::string& subject() const { return subject_; }

 private:
  void key(std::string_view k);

  std::string name_, fields_, plain_, subject_;
  int64_t time_;
};

// Appends s to out as a JSON string (quoted and escaped; bytes that are not UTF-8 become U+FFFD).
void appendJsonString(std::string& out, std::string_view s);

// Which events a person watching the laser reads (plain `watch`): every connection and
// disconnection, status change, command failure and notice; of the values, and of the failed
// connection attempts that automatic detection repeats, only those that differ from the last one
// shown for the same event and subject. Answers without a value ("answer") never show. After a
// disconnection every value is news again, and after a status change so are the error and
// warning lists.
class ChangeFilter {
 public:
  bool shows(const Event& event);

 private:
  std::map<std::string, std::string> lastShown_;
};

class Output {
 public:
  explicit Output(bool json) : json_(json) {}
  ~Output() { flush(); }
  bool json() const { return json_; }

  // One event with its time: a JSON line, or the local time and the plain line.
  void event(const Event& e);
  // The line a person reads, without a time (outcomes, summaries).
  void say(const std::string& plain);
  // A whole document (ports, catalogue, export): JSON on one line, else readable lines.
  void value(const Json& v);
  // Identity and summaries: a JSON event line made of the object's fields, else "name: value"
  // lines.
  void record(std::string_view eventName, const Json& fields,
              const std::vector<std::pair<std::string, std::string>>& plainLines);

  // Writes what is buffered; false once standard output cannot be written any more.
  bool flush();
  // The same when the last write is kFlushMs old: a stream of events goes out in a few writes a
  // second rather than one a poll (each write wakes the reader).
  static constexpr int kFlushMs = 100;
  void flushSoon();

 private:
  void stamp(int64_t unixMs, bool local);

  bool json_;
  std::string buffer_;
  int64_t lastFlush_ = 0;  // counter ticks
  // The time text of the current second, kept so that a stamp costs a copy.
  int64_t stampSecond_ = INT64_MIN;
  bool stampLocal_ = false;
  std::string stampPrefix_;
};

}  // namespace qv::cli
