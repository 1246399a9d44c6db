/*
 * Describes, without Tango types, the attributes a laser device publishes: a fixed common set, and
 * a laser-specific set filtered by a LaserShape. shapeOf reduces the console's panel layout and
 * protection-panel visibility to branch bit masks and flags. laserAttributes walks the full list
 * from allLaserAttributes and keeps each spec whose name the shape admits, so a name always has
 * the same definition whichever laser offers it. Small builders fill the shared fields of
 * AttrSpec, and label lists back the enumerations and the condition names.
 */
#include "LaserModel.h"

#include "console/ConsoleTexts.h"
#include "console/PanelLayout.h"
#include "link/QVLaser.h"

namespace qv::tango {

namespace {

// Base builder: sets the type and texts and leaves writable false, maxLength 1, minValue empty and
// enumLabels empty, as AttrSpec defaults them.
AttrSpec spec(std::string name, ValueType type, std::string label, std::string unit,
              std::string format, std::string description) {
  AttrSpec a;
  a.name = std::move(name);
  a.type = type;
  a.label = std::move(label);
  a.unit = std::move(unit);
  a.format = std::move(format);
  a.description = std::move(description);
  return a;
}

// maxLength is the longest list a client may receive, e.g. 64 error codes or 3 period classes;
// unit and format stay empty unless the caller sets them.
AttrSpec list(std::string name, ValueType type, int maxLength, std::string label,
              std::string description) {
  AttrSpec a = spec(std::move(name), type, std::move(label), "", "", std::move(description));
  a.maxLength = maxLength;
  return a;
}

// The published Value of an enumeration carries the label's index in its number, so the order of
// labels is the order of the ordinals.
AttrSpec enumeration(std::string name, std::vector<std::string> labels, std::string label,
                     std::string description) {
  AttrSpec a = spec(std::move(name), ValueType::Enum, std::move(label), "", "", std::move(description));
  a.enumLabels = std::move(labels);
  return a;
}

// Takes the spec by value and returns the changed copy, so it can wrap any of the other builders
// inline.
AttrSpec writable(AttrSpec a) {
  a.writable = true;
  return a;
}

}  // namespace

// One label per mode from tmInternal through tmError in declaration order, so label i is the mode
// tmInternal + i.
std::vector<std::string> triggerModeLabels() {
  std::vector<std::string> labels;
  for (int m = tmInternal; m <= tmError; ++m) labels.push_back(TriggerModeName(m));
  return labels;
}

// Index order matches the warm value LaserUnit computes: 0 not needed, 1 needed, 2 warming up, 3
// warmed up.
std::vector<std::string> warmUpLabels() { return {"Not needed", "Needed", "Warming up", "Warmed up"}; }

// Index order follows the console's RecordingState value; LaserUnit treats 0 as idle and stops 1
// and 2 on shutdown.
std::vector<std::string> recordingLabels() { return {"Idle", "Starting", "Recording", "Stopping"}; }

const char* conditionName(TConsoleCondition c) {
  switch (c) {
    case TConsoleCondition::NoLaser: return "NoLaser";
    case TConsoleCondition::Identifying: return "Identifying";
    case TConsoleCondition::Off: return "Off";
    case TConsoleCondition::WarmingUp: return "WarmingUp";
    case TConsoleCondition::On: return "On";
    case TConsoleCondition::Warning: return "Warning";
    case TConsoleCondition::Error: return "Error";
  }
  // Reached only for a value outside the listed enumerators.
  return "NoLaser";
}

// Offered before identification too, so these names exist on every device; their values stay
// invalid until the laser reports them.
std::vector<AttrSpec> commonAttributes() {
  return {
      spec("serialNumber", ValueType::Long, "Serial number", "", "%d",
           "Serial number of the power supply as the console shows it (1 to 99 raised by 100)"),
      spec("headSerialNumber", ValueType::Long, "Head serial number", "", "%d",
           "Serial number of the laser head (generation 3 controllers), as the console shows it"),
      spec("generation", ValueType::Long, "Controller generation", "", "%d",
           "Generation of the laser-head controller"),
      spec("firmware", ValueType::Text, "Firmware", "", "%s", "Firmware version and date"),
      spec("branchCount", ValueType::Long, "Branches", "", "%d", "Number of current branches"),
      spec("laserOn", ValueType::Bool, "Laser on", "", "", "The laser may emit"),
      enumeration("warmUp", warmUpLabels(), "Warm-up", "Warm-up state of the laser"),
      list("errorCodes", ValueType::LongList, 64, "Error codes", "Error codes the laser reports"),
      list("errorTexts", ValueType::TextList, 64, "Errors", "Error codes with their explanations"),
      list("warningCodes", ValueType::LongList, 64, "Warning codes", "Warning codes the laser reports"),
      list("warningTexts", ValueType::TextList, 64, "Warnings",
           "Warning codes with their explanations"),
      enumeration("recordingState", recordingLabels(), "Recording", "Parameter recording"),
      spec("recordingFile", ValueType::Text, "Recording file", "", "%s",
           "File of the running recording, on the server's machine"),
  };
}

// An unidentified laser yields the default shape, all flags false, and laserAttributes then offers
// nothing. Bit b of each mask stands for branch b and bit 0 is unused: current fields on branches
// 1 and 2 give currentMask 0b110 = 6.
LaserShape shapeOf(const TPanelLayout& layout, bool identified, bool protectionPanel, bool column1,
                   bool column3) {
  LaserShape s;
  if (!identified) return s;
  s.identified = true;
  for (int b = 1; b <= 4; ++b) {
    if (layout.currentEntry[b]) s.currentMask = uint8_t(s.currentMask | (1u << b));
    if (layout.maxCurrent[b]) s.maxCurrentMask = uint8_t(s.maxCurrentMask | (1u << b));
  }
  s.pulsePicker = layout.lblPulsePicker;
  for (int b = 1; b <= 2; ++b) {
    // With a pulse picker the second read-out and field are the pulse rate.
    const bool rate = b == 2 && s.pulsePicker;
    // With a pulse picker frequencyReadout[2] stays false, so frequency2 is not offered and
    // pulseRate takes its place.
    s.frequencyReadout[b] = layout.actFrequency[b] && !rate;
    s.triggerReadout[b] = layout.triggerMode[b];
  }
  // Both regulator attributes depend only on a tab named "Regulator" in the layout.
  s.regulator = layout.hasTab("Regulator");
  s.protection = protectionPanel;
  // Branch 2's limits follow the panel alone; branches 1 and 3 also need their column visible.
  // Index 0 of protectionBranch is unused.
  s.protectionBranch[1] = protectionPanel && column1;
  s.protectionBranch[2] = protectionPanel;
  s.protectionBranch[3] = protectionPanel && column3;
  return s;
}

// The order here, currents, frequencies and trigger modes, pulse rate, regulator, protection, is
// the order laserAttributes keeps.
std::vector<AttrSpec> allLaserAttributes() {
  std::vector<AttrSpec> a;
  for (int b = 1; b <= 4; ++b) {
    const std::string n = std::to_string(b);
    AttrSpec current = writable(spec("current" + n, ValueType::Double, "Current " + n, "A", "%6.2f",
                                     "Nominal current of branch " + n +
                                         "; its maximum is the laser's maximum current"));
    // Only a lower bound is given; the upper bound is the laser's maximum current, which varies
    // per laser and is left out of the shared definition.
    current.minValue = "0";
    a.push_back(current);
    a.push_back(spec("maxCurrent" + n, ValueType::Double, "Maximum current " + n, "A", "%6.2f",
                     "Maximum current of branch " + n + " as the laser reports it"));
  }
  for (int b = 1; b <= 2; ++b) {
    const std::string n = std::to_string(b);
    // Writable where the laser has the field; with a pulse picker frequency 1 is the internal
    // gate and the second field is the pulse rate.
    a.push_back(writable(spec("frequency" + n, ValueType::Double, "Frequency " + n, "Hz", "%.2f",
                              "Trigger frequency of branch " + n +
                                  " (with a pulse picker, frequency 1 is the internal gate)")));
    a.push_back(writable(enumeration("triggerMode" + n, triggerModeLabels(), "Trigger mode " + n,
                                     "Trigger mode of branch " + n +
                                         " (Internal is one setting of the whole laser)")));
  }
  a.push_back(writable(spec("pulseRate", ValueType::Double, "Pulse rate", "Hz", "%.2f",
                            "Output pulse rate: the seeder frequency over the pulse-picker "
                            "division count; a new rate keeps the currents within the "
                            "protection limits")));
  a.push_back(writable(spec("regulatorLevel", ValueType::Double, "Regulator level", "%", "%6.2f",
                            "Nominal level of the power regulator")));
  a.push_back(writable(spec("regulatorOn", ValueType::Bool, "Regulator active", "", "",
                            "The power regulator is active")));
  a.push_back(list("protectionPulseRange", ValueType::LongList, 3, "Protection pulse ranges",
                   "Upper division count of the period classes 1 to 3"));
  a.push_back(list("protectionRates", ValueType::TextList, 3, "Protection rate ranges",
                   "Output-rate range of the period classes 1 to 3"));
  for (int b = 1; b <= 3; ++b) {
    const std::string n = std::to_string(b);
    AttrSpec l = list("protectionCurrentLimit" + n, ValueType::DoubleList, 3, "Current limits " + n,
                      "Current limit of branch " + n + " in the period classes 1 to 3");
    // Set after list() because that builder leaves unit and format empty.
    l.unit = "A";
    l.format = "%6.2f";
    a.push_back(l);
  }
  return a;
}

std::vector<AttrSpec> laserAttributes(const LaserShape& s) {
  std::vector<AttrSpec> a;
  if (!s.identified) return a;
  // rfind(prefix, 0) == 0 tests that the name starts with the prefix, and name.back() - '0' reads
  // the trailing digit as the branch: "maxCurrent3" tests bit 3 of maxCurrentMask.
  // "protectionPulseRange" and "protectionRates" match no prefix and fall through to the last
  // line.
  auto has = [&](const std::string& name) {
    // A maximum the laser cannot be asked for would read INVALID for ever: not offered.
    if (name.rfind("maxCurrent", 0) == 0)
      return ((s.maxCurrentMask >> (name.back() - '0')) & 1u) != 0;
    if (name.rfind("current", 0) == 0) return ((s.currentMask >> (name.back() - '0')) & 1u) != 0;
    if (name.rfind("frequency", 0) == 0) return s.frequencyReadout[name.back() - '0'];
    if (name.rfind("triggerMode", 0) == 0) return s.triggerReadout[name.back() - '0'];
    if (name == "pulseRate") return s.pulsePicker;
    if (name.rfind("regulator", 0) == 0) return s.regulator;
    if (name.rfind("protectionCurrentLimit", 0) == 0) return s.protectionBranch[name.back() - '0'];
    return s.protection;  // pulse ranges and rates
  };
  // allLaserAttributes returns a fresh vector, so its elements can be moved out.
  for (AttrSpec& spec : allLaserAttributes())
    if (has(spec.name)) a.push_back(std::move(spec));
  return a;
}

}  // namespace qv::tango
