#include "CliOutput.h"

#include <cstdio>
#include <iostream>

namespace qv::cli {

bool ChangeFilter::shows(const Json& object) {
  const std::string event = object.value("event", "");
  if (event == "OnLaserParam") return false;
  if (event == "OnLaserConnected" || event == "OnLaserDisconnected") {
    lastShown_.clear();
    return true;
  }
  if (event == "OnLaserStatusChanged") {
    lastShown_.erase("OnLaserError");
    lastShown_.erase("OnLaserWarning");
    return true;
  }
  // Failed connection attempts are keyed like values: automatic detection repeats them at its
  // interval while the laser is away, and only the first is news.
  static const char* const kAlways[] = {"OnLaserErrorDismissed",
                                        "OnLaserWarningDismissed",
                                        "OnLaserCommandError",
                                        "OnLaserCommandTimeout",
                                        "OnNotice",
                                        "OnRecordingFinished"};
  for (const char* always : kAlways) {
    if (event == always) return true;
  }
  std::string key = event;
  if (object.contains("branch")) key += " " + object["branch"].dump();
  if (object.contains("file")) key += " " + object["file"].dump();
  auto [at, added] = lastShown_.try_emplace(key, object);
  if (added) return true;
  if (at->second == object) return false;
  at->second = object;
  return true;
}

namespace {

std::string plain(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "-";
  if (v.is_array()) {
    std::string s;
    for (const auto& e : v) s += (s.empty() ? "" : ",") + plain(e);
    return s;
  }
  if (v.is_object()) {
    std::string s;
    for (const auto& [k, e] : v.items()) s += (s.empty() ? "" : ",") + k + ":" + plain(e);
    return s;
  }
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Readable form of a text: control characters shown as escapes, so one event stays one line.
std::string visible(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c < 32) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

void Output::value(const Json& v) {
  if (json_) {
    std::cout << v.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
    return;
  }
  if (v.is_array()) {
    for (const auto& e : v) line(e);
    return;
  }
  if (v.is_object()) {
    for (const auto& [k, e] : v.items()) std::cout << k << ": " << visible(plain(e)) << "\n";
    std::cout.flush();
    return;
  }
  std::cout << plain(v) << std::endl;
}

void Output::line(const Json& object) {
  if (json_) {
    std::cout << object.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
    return;
  }
  std::string text;
  for (const auto& [k, e] : object.items()) {
    if (!text.empty()) text += ' ';
    if (k == "event") text += plain(e);
    else text += k + "=" + visible(plain(e));
  }
  std::cout << text << std::endl;
}

}  // namespace qv::cli
