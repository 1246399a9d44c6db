// One laser of the server: its console (created, used and destroyed on the core thread), the
// values it publishes for Tango's threads, and the requests of clients. Tango-free.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "LaserModel.h"
#include "console/ConsoleRequests.h"
#include "console/ConsoleTimer.h"

class TQVLaserControl;

namespace qv::tango {

class CoreThread;

struct UnitSettings {
  int port = 1;
  bool autoDetect = true;
  int detectInterval = 50;    // ms
  double seederFrequency = 20000000;  // Hz, for pulse-picker lasers of generation 2
  bool rawCommands = false;           // Send and ServicePassword are allowed
  friend bool operator==(const UnitSettings&, const UnitSettings&) = default;
};

// A change of published values: the names whose value changed, and whether the attribute list
// changed (then every attribute is to be pushed anew).
struct Change {
  std::vector<std::pair<std::string, Value>> values;
  bool attributesChanged = false;
};

class LaserUnit {
 public:
  // Core thread. name: the device's name, for what the unit says on stderr.
  LaserUnit(CoreThread& core, std::string name, const UnitSettings& settings);
  ~LaserUnit();  // core thread; shutdown() first for a clean end
  LaserUnit(const LaserUnit&) = delete;
  LaserUnit& operator=(const LaserUnit&) = delete;

  // --- Any thread: the published state ---------------------------------------------------------
  std::vector<AttrSpec> attributes() const;  // common ones first
  uint64_t attributesVersion() const;        // counts the changes of attributes()
  Value value(const std::string& name) const;
  TConsoleCondition condition() const;
  std::string status() const;
  // A client's write of this attribute went out to the laser now identified: its value is the
  // set point, and the laser's reports no longer replace it.
  bool clientSetPoint(const std::string& name) const;
  // Called on the core thread after each change; must not block (it queues for the publisher).
  std::function<void(Change)> onChange;

  // --- Core thread ------------------------------------------------------------------------------
  void applySettings(const UnitSettings& settings);
  // A write of an attribute (value as published: number, or flag as 0/1).
  TRequestRefusal write(const std::string& name, double value);
  // A command without argument ("LaserOn" ...), or with a text (StartRecording, Send,
  // ServicePassword).
  TRequestRefusal command(const std::string& name, const std::string& argument = "");
  // Stops a running recording as the operator's stop does (stop texts sent, the file finished)
  // and closes the port, within timeoutMs.
  void shutdown(int timeoutMs);
  TQVLaserControl& console() { return *console_; }

 private:
  class View;
  void hook();
  void refresh();
  void forgetReported();
  std::map<std::string, Value> collect() const;

  CoreThread& core_;
  std::string name_;
  UnitSettings settings_;
  std::unique_ptr<View> view_;
  LoopTimer* timer_ = nullptr;  // owned by the console
  std::unique_ptr<TQVLaserControl> console_;

  // What the laser has reported since the connection began (core thread).
  struct Reported {
    bool current[5] = {}, maxCurrent[5] = {}, frequency[3] = {}, trigger[3] = {};
    bool pulseRate = false, regulatorLevel = false, regulatorOn = false, firmware = false;
    bool protection = false;
    double pulseRateValue = 0;
  } reported_;
  // The laser the clients' set points were chosen for (serial, head serial, generation).
  std::optional<std::tuple<int, int, int>> setPointLaser_;

  mutable std::mutex mutex_;  // guards the published state below
  std::vector<AttrSpec> attributes_;
  uint64_t attributesVersion_ = 1;
  std::map<std::string, Value> values_;
  TConsoleCondition condition_ = TConsoleCondition::NoLaser;
  std::string status_;
  std::set<std::string> clientSetPoints_;
};

}  // namespace qv::tango
