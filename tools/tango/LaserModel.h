// What the server shows of one laser, without Tango: the attributes the identified laser has
// (names, types, labels, units, formats, ranges) and their published values. The device class
// turns these into Tango attributes; the values are what the console reported, or invalid.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "console/ConsoleSummary.h"

struct TPanelLayout;

namespace qv::tango {

enum class ValueType : uint8_t { Double, Long, Bool, Text, Enum, LongList, DoubleList, TextList };

struct AttrSpec {
  std::string name;
  ValueType type = ValueType::Double;
  bool writable = false;
  int maxLength = 1;  // lists: the longest list
  std::string label, unit, format, description;
  std::string minValue;  // "" for none
  std::vector<std::string> enumLabels;
  friend bool operator==(const AttrSpec&, const AttrSpec&) = default;
};

// A published value. Invalid: the laser has not reported it, or no laser is connected; its
// content then means nothing.
struct Value {
  bool valid = false;
  double number = 0;  // Double, Long, Bool (0/1), Enum
  std::string text;
  std::vector<double> numbers;  // LongList, DoubleList
  std::vector<std::string> texts;
  friend bool operator==(const Value&, const Value&) = default;
};

// Names of the two values every device has besides its attributes.
inline constexpr const char* kStateName = "State";
inline constexpr const char* kStatusName = "Status";

// The attributes every laser device has, before and after identification.
std::vector<AttrSpec> commonAttributes();
// The attributes of the identified laser, after the common ones: what its layout shows.
struct LaserShape {
  bool identified = false;
  uint8_t currentMask = 0;     // branches with a current field (1..4)
  uint8_t maxCurrentMask = 0;  // branches whose maximum current the laser can be asked for
  bool frequencyReadout[3] = {};
  bool triggerReadout[3] = {};
  bool pulsePicker = false;
  bool regulator = false;
  bool protection = false;
  bool protectionBranch[4] = {};
  friend bool operator==(const LaserShape&, const LaserShape&) = default;
};
LaserShape shapeOf(const TPanelLayout& layout, bool identified, bool protectionPanel,
                   bool column1, bool column3);
std::vector<AttrSpec> laserAttributes(const LaserShape& shape);
// Every attribute a laser may have beyond the common ones; one definition per name, whatever
// the laser (Tango shares an attribute's definition between the devices of a class).
std::vector<AttrSpec> allLaserAttributes();

// The labels of the trigger-mode enumeration, by TTriggerMode ordinal (the window's names).
std::vector<std::string> triggerModeLabels();
// The labels of the warm-up and recording enumerations.
std::vector<std::string> warmUpLabels();
std::vector<std::string> recordingLabels();

// The condition's name for people ("NoLaser" ...).
const char* conditionName(TConsoleCondition condition);

}  // namespace qv::tango
