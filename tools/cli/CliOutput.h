// Output of qvlaser-cli: one JSON value (or one object a line for streams) with --json, the same
// content as "key=value" text lines otherwise. The laser's single-byte texts reach it through
// cp1252ToUtf8 (platform/Text.h).
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/Text.h"

namespace qv::cli {

using Json = nlohmann::ordered_json;

// Which stream objects a person watching the laser reads (plain `watch`): every connection and
// disconnection, status change, command failure and notice; of the values, and of the failed
// connection attempts that automatic detection repeats, only those that differ from the last one
// shown for the same event and branch (or extension file). The value-less parameter events never
// show. After a (dis)connection every value is news again, and after a status change so are the
// error and warning lists.
class ChangeFilter {
 public:
  bool shows(const Json& event);

 private:
  std::map<std::string, Json> lastShown_;
};

class Output {
 public:
  explicit Output(bool json) : json_(json) {}
  bool json() const { return json_; }
  // A whole value: JSON as one document, else readable lines.
  void value(const Json& v);
  // One object of a stream: JSON on one line, else "name key=value …".
  void line(const Json& object);

 private:
  bool json_;
};

}  // namespace qv::cli
