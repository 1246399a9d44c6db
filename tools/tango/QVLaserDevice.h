// The Tango device class QVLaser: one device per laser, a thin interface over its LaserUnit.
// Reads return the published values at once; writes and commands are handed to the core thread
// and return once queued to the laser, or with a DevFailed naming why nothing was sent.
#pragma once

#include <tango.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CoreThread.h"
#include "LaserUnit.h"
#include "Publisher.h"

namespace qv::tango {

// What every device of the server shares: the core thread and the publisher.
struct ServerContext {
  CoreThread core;
  Publisher publisher;
};
// Set by main before the server starts and cleared after it ended.
extern ServerContext* gContext;

// How long a request thread waits for the core thread to take its request.
inline constexpr int kRequestWaitMs = 2500;

class QVLaser : public TANGO_BASE_CLASS {
 public:
  QVLaser(Tango::DeviceClass* cl, std::string& name);
  ~QVLaser() override;

  void init_device() override;
  void delete_device() override;
  Tango::DevState dev_state() override;
  Tango::ConstDevString dev_status() override;

  // From the attributes and commands (request threads, under the device's monitor).
  void readValue(Tango::Attribute& attr);
  void writeValue(Tango::WAttribute& attr);
  void runCommand(const std::string& name, const std::string& argument);
  // From the publisher thread.
  void publish(const Change& change);

 private:
  UnitSettings readProperties();
  void syncAttributes();
  void pushValue(const std::string& name, const Value& value);
  void setMaxCurrent(const std::string& name, const Value& value);
  void followSetPoint(Tango::Attribute& attr, const Value& value);
  [[noreturn]] void refuse(const TRequestRefusal& refusal, const char* origin);

  std::shared_ptr<LaserUnit> unit_;  // created and destroyed on the core thread
  // Buffers handed to Tango. Tango copies a read's value into its reply after the device's
  // monitor is released, under that attribute's own lock: so each attribute has its own read
  // buffer, and pushes (which Tango copies before they return) have theirs.
  struct Buffers {
    Tango::DevDouble number = 0;
    Tango::DevLong integer = 0;
    Tango::DevBoolean flag = false;
    Tango::DevShort enumeration = 0;
    std::string text;
    Tango::DevString textPointer = nullptr;
    std::vector<Tango::DevLong> integers;
    std::vector<Tango::DevDouble> numbers;
    std::vector<std::string> texts;
    std::vector<Tango::DevString> textPointers;
    Tango::DevState state = Tango::UNKNOWN;
    std::string status;
    Tango::DevString statusPointer = nullptr;
  };
  std::map<std::string, Buffers> readBuffers_;  // by attribute; the map under the device's monitor
  Buffers pushBuffers_;                          // the publisher's
  std::map<std::string, AttrSpec> dynamic_;  // laser attributes this device has now
  uint64_t syncedVersion_ = 0;               // the unit's attribute list they follow
  std::set<std::string> setPointTaken_;      // writable attributes whose set point was taken
};

class QVLaserClass : public Tango::DeviceClass {
 public:
  static QVLaserClass* init(const char* name);
  static QVLaserClass* instance();

 protected:
  explicit QVLaserClass(std::string& name);
  void command_factory() override;
  void attribute_factory(std::vector<Tango::Attr*>& attributes) override;
  void device_factory(const Tango::DevVarStringArray* devices) override;

 private:
  static QVLaserClass* instance_;
};

// A Tango attribute made from a spec; reads and writes go to the device it is asked for.
Tango::Attr* makeAttr(const AttrSpec& spec);

// The Tango state of a console condition.
Tango::DevState stateOf(TConsoleCondition condition);

}  // namespace qv::tango
