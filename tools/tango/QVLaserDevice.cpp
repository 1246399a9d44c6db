/*
 * Implements the Tango device QVLaser over a LaserUnit. Each device's unit is created, given new
 * settings and destroyed through calls onto the core thread. Every write and command takes the
 * same path, with a bounded wait; a refusal or a busy core thread comes back to the client as a
 * DevFailed. Reads copy the unit's published value into a buffer kept for each attribute. Changes
 * arrive through the publisher thread, which takes the device's monitor, brings the device's
 * dynamic laser attributes into line with the unit's list and pushes change and archive events.
 * Shared attribute and command objects forward to whichever device Tango passes them.
 */
#include "QVLaserDevice.h"

#include <sys/time.h>

#include <algorithm>
#include <iostream>

#include "shell/SettingsFile.h"

namespace qv::tango {

ServerContext* gContext = nullptr;

namespace {

// Prefixed to a refusal's kind to form the DevFailed reason, as in QVLaser_NoSuchControl below.
constexpr const char* kReasonPrefix = "QVLaser_";

// The attributes of this class read and write through the device they are asked for, so one
// definition serves every device.
class ScalarAttr : public Tango::Attr {
 public:
  ScalarAttr(const char* name, long type, Tango::AttrWriteType w) : Tango::Attr(name, type, w) {}
  void read(Tango::DeviceImpl* dev, Tango::Attribute& att) override {
    static_cast<QVLaser*>(dev)->readValue(att);
  }
  void write(Tango::DeviceImpl* dev, Tango::WAttribute& att) override {
    static_cast<QVLaser*>(dev)->writeValue(att);
  }
};

// Spectrum attributes are read-only here: no write type is given and no write is overridden, so
// makeAttr ignores spec.writable for lists.
class ListAttr : public Tango::SpectrumAttr {
 public:
  ListAttr(const char* name, long type, long maxLength)
      : Tango::SpectrumAttr(name, type, maxLength) {}
  void read(Tango::DeviceImpl* dev, Tango::Attribute& att) override {
    static_cast<QVLaser*>(dev)->readValue(att);
  }
};

class LaserCommand : public Tango::Command {
 public:
  LaserCommand(const char* name, Tango::CmdArgType in, const char* inText,
               Tango::DispLevel level = Tango::OPERATOR)
      : Tango::Command(name, in, Tango::DEV_VOID, inText, "", level) {}
  // Only a DEV_STRING command has an argument to extract; a null string and every void command
  // give an empty argument. A refusal thrown by runCommand reaches the client as the command's
  // DevFailed.
  CORBA::Any* execute(Tango::DeviceImpl* dev, const CORBA::Any& in) override {
    std::string argument;
    if (get_in_type() == Tango::DEV_STRING) {
      Tango::ConstDevString text = nullptr;
      extract(in, text);
      argument = text ? text : "";
    }
    static_cast<QVLaser*>(dev)->runCommand(get_name(), argument);
    return insert();
  }
  // Every command is let through in any state; the unit decides, and its refusal comes back
  // through runCommand.
  bool is_allowed(Tango::DeviceImpl*, const CORBA::Any&) override { return true; }
};

// A list maps to the same element type as its scalar; isList is what makes makeAttr build a
// spectrum for it.
long tangoType(ValueType t) {
  switch (t) {
    case ValueType::Double:
    case ValueType::DoubleList: return Tango::DEV_DOUBLE;
    case ValueType::Long:
    case ValueType::LongList: return Tango::DEV_LONG;
    case ValueType::Bool: return Tango::DEV_BOOLEAN;
    case ValueType::Text:
    case ValueType::TextList: return Tango::DEV_STRING;
    case ValueType::Enum: return Tango::DEV_ENUM;
  }
  // Reached only for a ValueType outside the cases above.
  return Tango::DEV_DOUBLE;
}

bool isList(ValueType t) {
  return t == ValueType::LongList || t == ValueType::DoubleList || t == ValueType::TextList;
}

// The time stamp given with each pushed event.
timeval now() {
  timeval t{};
  gettimeofday(&t, nullptr);
  return t;
}

}  // namespace

// Lists become read-only spectrum attributes of at most spec.maxLength elements; scalars are
// READ_WRITE only when spec.writable is set. Every caller here passes the new object straight to
// Tango (attribute_factory's list, add_attribute).
Tango::Attr* makeAttr(const AttrSpec& spec) {
  Tango::Attr* attr = nullptr;
  if (isList(spec.type)) {
    attr = new ListAttr(spec.name.c_str(), tangoType(spec.type), spec.maxLength);
  } else {
    attr = new ScalarAttr(spec.name.c_str(), tangoType(spec.type),
                          spec.writable ? Tango::READ_WRITE : Tango::READ);
  }
  Tango::UserDefaultAttrProp prop;
  prop.set_label(spec.label.c_str());
  prop.set_description(spec.description.c_str());
  // An empty unit, format or minimum leaves Tango's default for that property.
  if (!spec.unit.empty()) prop.set_unit(spec.unit.c_str());
  if (!spec.format.empty()) prop.set_format(spec.format.c_str());
  if (!spec.minValue.empty()) prop.set_min_value(spec.minValue.c_str());
  if (!spec.enumLabels.empty()) {
    std::vector<std::string> labels = spec.enumLabels;
    prop.set_enum_labels(labels);
  }
  attr->set_default_properties(prop);
  // Pushed by the server from the console's own events; no polling is needed.
  attr->set_change_event(true, false);
  attr->set_archive_event(true, false);
  return attr;
}

// Conditions map one to one; a value outside the enum reads as UNKNOWN.
Tango::DevState stateOf(TConsoleCondition c) {
  switch (c) {
    case TConsoleCondition::NoLaser: return Tango::UNKNOWN;
    case TConsoleCondition::Identifying: return Tango::INIT;
    case TConsoleCondition::Off: return Tango::OFF;
    case TConsoleCondition::WarmingUp: return Tango::STANDBY;
    case TConsoleCondition::On: return Tango::ON;
    case TConsoleCondition::Warning: return Tango::ALARM;
    case TConsoleCondition::Error: return Tango::FAULT;
  }
  return Tango::UNKNOWN;
}

// --- The device -------------------------------------------------------------------------------

QVLaser::QVLaser(Tango::DeviceClass* cl, std::string& name) : TANGO_BASE_CLASS(cl, name.c_str()) {
  // A throw from init_device (a bad property, or no answer from the core thread) leaves the
  // constructor, so device_factory stops before exporting.
  init_device();
}

QVLaser::~QVLaser() {
  // No push may reach this device once it is gone; then the laser is let go on its own thread:
  // a running recording stopped as the operator's stop does, the port closed.
  gContext->publisher.detach(this);
  // unit_ is emptied first, so nothing reaches the unit through the member while it is being let
  // go.
  std::shared_ptr<LaserUnit> unit = std::move(unit_);
  if (!unit) return;
  LaserUnit* raw = unit.get();
  if (!gContext->core.call(
          [&] {
            raw->shutdown(3000);
            // Releasing the last owner inside the call destroys the unit on the core thread, after
            // its shutdown.
            unit.reset();
          },
          15000)) {
    // The core thread is stuck: the unit cannot be destroyed on any other thread.
    static std::vector<std::shared_ptr<LaserUnit>> abandoned;
    abandoned.push_back(std::move(unit));
  }
}

// Starts from the k defaults with raw commands off; without a database these are returned as they
// are. The indices of data follow the order of the names pushed below, so data[4] is
// AllowRawCommands.
UnitSettings QVLaser::readProperties() {
  UnitSettings s;
  s.port = kDefaultPort;
  s.autoDetect = kDefaultAutoDetect;
  s.detectInterval = kDefaultDetectInterval;
  s.seederFrequency = kDefaultSeederFrequency;
  if (!Tango::Util::_UseDb) return s;
  Tango::DbData data;
  for (const char* name : {"Port", "AutoDetect", "DetectInterval", "SeederFrequency", "AllowRawCommands"})
    data.push_back(Tango::DbDatum(name));
  get_db_device()->get_property(data);
  // The locals start at the defaults, so an empty property keeps its default.
  Tango::DevLong port = s.port, interval = s.detectInterval;
  Tango::DevBoolean autoDetect = s.autoDetect, raw = false;
  Tango::DevDouble seeder = s.seederFrequency;
  if (!data[0].is_empty()) data[0] >> port;
  if (!data[1].is_empty()) data[1] >> autoDetect;
  if (!data[2].is_empty()) data[2] >> interval;
  if (!data[3].is_empty()) data[3] >> seeder;
  if (!data[4].is_empty()) data[4] >> raw;
  // Only Port and DetectInterval are range-checked: Port 0 or 257 throws, and so fails the
  // construction or the Init, while SeederFrequency is taken as stored.
  if (port < 1 || port > 256) {
    Tango::Except::throw_exception("QVLaser_BadProperty",
                                   "The property Port must be a port number from 1 to 256.",
                                   "QVLaser::init_device");
  }
  if (interval < 1) {
    Tango::Except::throw_exception("QVLaser_BadProperty",
                                   "The property DetectInterval must be at least 1 ms.",
                                   "QVLaser::init_device");
  }
  s.port = port;
  s.autoDetect = autoDetect;
  s.detectInterval = interval;
  s.seederFrequency = seeder;
  s.rawCommands = raw;
  return s;
}

void QVLaser::init_device() {
  const UnitSettings settings = readProperties();
  // State and Status are marked as pushed by the code, as the laser attributes are in makeAttr.
  set_change_event("State", true, false);
  set_archive_event("State", true, false);
  set_change_event("Status", true, false);
  set_archive_event("Status", true, false);
  // On Init the existing unit keeps its connection and only takes the new settings; a changed
  // attribute list is synced by the next publish.
  if (unit_) {
    // Init: the same laser with the properties as they are now.
    LaserUnit* unit = unit_.get();
    gContext->core.call([&] { unit->applySettings(settings); }, kRequestWaitMs);
    return;
  }
  // The unit is created on the core thread, which may take up to 15 s. Its onChange only queues on
  // the publisher, so the core thread never waits for Tango.
  gContext->core.call(
      [&] {
        unit_ = std::make_shared<LaserUnit>(gContext->core, get_name(), settings);
        unit_->onChange = [this](Change change) { gContext->publisher.submit(this, std::move(change)); };
      },
      15000);
  // unit_ stays empty when the core thread did not run the call in time.
  if (!unit_) {
    Tango::Except::throw_exception("QVLaser_Busy", "The laser thread did not answer.",
                                   "QVLaser::init_device");
  }
  // The laser attributes are added before attach. Until attach, submit drops this device's
  // changes, so clients see values only by reading.
  syncAttributes();
  gContext->publisher.attach(this);
}

void QVLaser::delete_device() {
  // Init keeps the laser and its connection; the device's end lets it go (destructor).
}

Tango::DevState QVLaser::dev_state() {
  // Derived from the unit's condition at each call, and set_state keeps Tango's stored state the
  // same; without a unit the state is UNKNOWN.
  const Tango::DevState s = unit_ ? stateOf(unit_->condition()) : Tango::UNKNOWN;
  set_state(s);
  return s;
}

Tango::ConstDevString QVLaser::dev_status() {
  // The returned pointer must outlive this call. With one buffer per thread, a status being
  // replied on one request thread is not overwritten by another thread.
  static thread_local std::string text;
  text = unit_ ? unit_->status() : std::string("Starting.");
  return text.c_str();
}

void QVLaser::refuse(const TRequestRefusal& r, const char* origin) {
  // The reason is the prefix plus RefusalKindName of the kind; the refusal's text becomes the
  // description.
  Tango::Except::throw_exception(std::string(kReasonPrefix) + RefusalKindName(r.kind), r.text, origin);
}

void QVLaser::readValue(Tango::Attribute& attr) {
  const Value v = unit_ ? unit_->value(attr.get_name()) : Value{};
  // Runs before the validity check, so that an invalid value clears the attribute's taken set
  // point.
  followSetPoint(attr, v);
  if (!v.valid) {
    // Never a stale value marked valid: no laser, or not reported since the connection began.
    attr.set_quality(Tango::ATTR_INVALID);
    return;
  }
  // Created on the first read of each attribute name and reused afterwards.
  Buffers& b = readBuffers_[attr.get_name()];
  const bool list = attr.get_data_format() == Tango::SPECTRUM;
  switch (attr.get_data_type()) {
    case Tango::DEV_DOUBLE:
      if (list) {
        b.numbers.assign(v.numbers.begin(), v.numbers.end());
        // reserve(1) gives the vector storage even when the list is empty, so data() is a real
        // pointer: an empty list is set as a valid pointer with length 0.
        b.numbers.reserve(1);
        attr.set_value(b.numbers.data(), static_cast<long>(v.numbers.size()));
      } else {
        b.number = v.number;
        attr.set_value(&b.number);
      }
      break;
    case Tango::DEV_LONG:
      if (list) {
        // Each double is converted to DevLong by truncation toward zero, so 3.7 becomes 3.
        b.integers.assign(v.numbers.begin(), v.numbers.end());
        b.integers.reserve(1);
        attr.set_value(b.integers.data(), static_cast<long>(v.numbers.size()));
      } else {
        b.integer = static_cast<Tango::DevLong>(v.number);
        attr.set_value(&b.integer);
      }
      break;
    case Tango::DEV_BOOLEAN:
      // Any nonzero number is true, so 0.5 reads as true.
      b.flag = v.number != 0;
      attr.set_value(&b.flag);
      break;
    case Tango::DEV_ENUM:
      b.enumeration = static_cast<Tango::DevShort>(v.number);
      attr.set_value(&b.enumeration);
      break;
    case Tango::DEV_STRING:
      if (list) {
        b.texts = v.texts;
        b.textPointers.clear();
        // The pointers are rebuilt after texts is assigned, because they point into its strings;
        // Tango takes a non-const DevString, hence the casts.
        for (std::string& t : b.texts) b.textPointers.push_back(const_cast<char*>(t.c_str()));
        b.textPointers.reserve(1);
        attr.set_value(b.textPointers.data(), static_cast<long>(b.textPointers.size()));
      } else {
        b.text = v.text;
        b.textPointer = const_cast<char*>(b.text.c_str());
        attr.set_value(&b.textPointer);
      }
      break;
    // A type that no spec maps to is reported invalid instead of read.
    default: attr.set_quality(Tango::ATTR_INVALID); break;
  }
}

void QVLaser::writeValue(Tango::WAttribute& attr) {
  double value = 0;
  // Only DEV_DOUBLE, DEV_BOOLEAN and DEV_ENUM attributes are written. Each write value becomes a
  // double as published: a flag as 0 or 1, an enum as its index.
  switch (attr.get_data_type()) {
    case Tango::DEV_DOUBLE: {
      Tango::DevDouble d = 0;
      attr.get_write_value(d);
      value = d;
      break;
    }
    case Tango::DEV_BOOLEAN: {
      Tango::DevBoolean f = false;
      attr.get_write_value(f);
      value = f ? 1 : 0;
      break;
    }
    case Tango::DEV_ENUM: {
      Tango::DevShort e = 0;
      attr.get_write_value(e);
      value = e;
      break;
    }
    default:
      // Never a stand-in value for a type this device does not read.
      Tango::Except::throw_exception(std::string(kReasonPrefix) + "NoSuchControl",
                                     "The attribute " + attr.get_name() + " cannot be written.",
                                     "QVLaser::write_attribute");
  }
  const std::string name = attr.get_name();
  TRequestRefusal r;
  LaserUnit* unit = unit_.get();
  // With no unit, or when the core thread does not take the write within kRequestWaitMs, the
  // client gets NotNow; otherwise the unit's own refusal is thrown if it tests true.
  if (!unit || !gContext->core.call([&] { r = unit->write(name, value); }, kRequestWaitMs))
    r = {TRequestRefusal::NotNow, "The laser's thread is busy; nothing was sent."};
  if (r) refuse(r, "QVLaser::write_attribute");
}

void QVLaser::runCommand(const std::string& name, const std::string& argument) {
  TRequestRefusal r;
  LaserUnit* unit = unit_.get();
  if (!unit || !gContext->core.call([&] { r = unit->command(name, argument); }, kRequestWaitMs))
    r = {TRequestRefusal::NotNow, "The laser's thread is busy; nothing was sent."};
  // The origin names the command, e.g. QVLaser::LaserOn.
  if (r) refuse(r, ("QVLaser::" + name).c_str());
}

// --- Pushing ----------------------------------------------------------------------------------

void QVLaser::publish(const Change& change) {
  // The device's monitor, as a request thread holds it (the server keeps Tango's default model,
  // one monitor per device); it waits at most Tango's monitor time-out.
  Tango::TangoMonitor& monitor = get_dev_monitor();
  try {
    // If the monitor cannot be had within Tango's time-out, the whole change is dropped; later
    // changes are still pushed.
    monitor.get_monitor();
  } catch (Tango::DevFailed&) {
    return;
  }
  // Releases the monitor on every way out of publish, exceptions included.
  struct Release {
    Tango::TangoMonitor& m;
    ~Release() { m.rel_monitor(); }
  } release{monitor};
  // The list is synced when the change says so, or when the unit's attributesVersion differs from
  // the one this device last synced, e.g. after a change was dropped above.
  if (change.attributesChanged || (unit_ && unit_->attributesVersion() != syncedVersion_))
    syncAttributes();
  for (const auto& [name, value] : change.values) {
    // Each value has its own try, so one failed push leaves the rest of the change to go out.
    try {
      // State and Status come as named values. State's number is the console condition, which is
      // converted with stateOf and also set as the device's state.
      if (name == kStateName) {
        Buffers& b = pushBuffers_;
        b.state = stateOf(static_cast<TConsoleCondition>(static_cast<int>(value.number)));
        set_state(b.state);
        push_change_event("State", &b.state);
        push_archive_event("State", &b.state);
      } else if (name == kStatusName) {
        Buffers& b = pushBuffers_;
        b.status = value.text;
        b.statusPointer = const_cast<char*>(b.status.c_str());
        push_change_event("Status", &b.statusPointer);
        push_archive_event("Status", &b.statusPointer);
      } else {
        pushValue(name, value);
      }
    } catch (Tango::DevFailed&) {
      // An attribute this device does not have (any more): nothing to push.
    }
  }
}

void QVLaser::followSetPoint(Tango::Attribute& attr, const Value& v) {
  // A generic panel offers the set point (Tango's write value) for the next write, so it must
  // never be a value nobody chose: the laser's first value a client can see since the connection
  // began, unless a client's write went out. While the value is invalid Tango sends no set point.
  if (attr.get_writable() != Tango::READ_WRITE) return;
  const std::string name = attr.get_name();
  if (!v.valid) {
    setPointTaken_.erase(name);
    return;
  }
  // Under the monitor a client's write holds while it goes out: a write before this is kept,
  // one after replaces this.
  if (!setPointTaken_.insert(name).second || !unit_ || unit_->clientSetPoint(name)) return;
  try {
    Tango::WAttribute& w = get_device_attr()->get_w_attr_by_name(name.c_str());
    switch (w.get_data_type()) {
      // Only the types that writeValue accepts; any other writable type keeps Tango's set point.
      case Tango::DEV_DOUBLE: w.set_write_value(static_cast<Tango::DevDouble>(v.number)); break;
      case Tango::DEV_BOOLEAN: w.set_write_value(static_cast<Tango::DevBoolean>(v.number != 0)); break;
      case Tango::DEV_ENUM: w.set_write_value(static_cast<Tango::DevShort>(v.number)); break;
      default: break;
    }
  } catch (Tango::DevFailed& e) {
    // Outside the attribute's range: the set point stays as it was (none shown while invalid).
    std::cerr << get_name() << ": the set point of " << name << " stays: " << e.errors[0].desc.in()
              << std::endl;
  }
}

void QVLaser::pushValue(const std::string& name, const Value& v) {
  // Throws for a name this device lacks; publish catches that and skips the value.
  Tango::Attribute& attr = get_device_attr()->get_attr_by_name(name.c_str());
  // A maxCurrent value first becomes the write limit of its current, so maxCurrent3 limits
  // current3.
  if (name.rfind("maxCurrent", 0) == 0) setMaxCurrent(name, v);
  followSetPoint(attr, v);
  timeval t = now();
  // An invalid value is still pushed, with ATTR_INVALID quality and the buffer's content.
  const Tango::AttrQuality q = v.valid ? Tango::ATTR_VALID : Tango::ATTR_INVALID;
  Buffers& b = pushBuffers_;
  const bool list = attr.get_data_format() == Tango::SPECTRUM;
  // x is the length of the data (1 for a scalar) and y is 0; the change and archive events carry
  // the same time, quality and buffer.
  auto both = [&](auto* data, long x) {
    push_change_event(name, data, t, q, x, 0);
    push_archive_event(name, data, t, q, x, 0);
  };
  switch (attr.get_data_type()) {
    case Tango::DEV_DOUBLE:
      if (list) {
        b.numbers.assign(v.numbers.begin(), v.numbers.end());
        // As in readValue, this keeps data() non-null for an empty list.
        b.numbers.reserve(1);
        both(b.numbers.data(), static_cast<long>(v.numbers.size()));
      } else {
        b.number = v.number;
        both(&b.number, 1);
      }
      break;
    case Tango::DEV_LONG:
      if (list) {
        b.integers.assign(v.numbers.begin(), v.numbers.end());
        b.integers.reserve(1);
        both(b.integers.data(), static_cast<long>(v.numbers.size()));
      } else {
        b.integer = static_cast<Tango::DevLong>(v.number);
        both(&b.integer, 1);
      }
      break;
    case Tango::DEV_BOOLEAN:
      b.flag = v.number != 0;
      both(&b.flag, 1);
      break;
    case Tango::DEV_ENUM:
      b.enumeration = static_cast<Tango::DevShort>(v.number);
      both(&b.enumeration, 1);
      break;
    case Tango::DEV_STRING:
      if (list) {
        b.texts = v.texts;
        b.textPointers.clear();
        for (std::string& s : b.texts) b.textPointers.push_back(const_cast<char*>(s.c_str()));
        b.textPointers.reserve(1);
        both(b.textPointers.data(), static_cast<long>(b.textPointers.size()));
      } else {
        b.text = v.text;
        b.textPointer = const_cast<char*>(b.text.c_str());
        both(&b.textPointer, 1);
      }
      break;
    default: break;
  }
}

void QVLaser::setMaxCurrent(const std::string& name, const Value& v) {
  // The laser's maximum current becomes the max_value of the current a client may write.
  if (!v.valid || v.number <= 0) return;
  // The board suffix carries over: maxCurrent2 gives current2.
  const std::string current = "current" + name.substr(std::string("maxCurrent").size());
  // Applies only to a current attribute this device has now.
  if (!dynamic_.count(current)) return;
  try {
    Tango::WAttribute& attr = get_device_attr()->get_w_attr_by_name(current.c_str());
    Tango::DevDouble old = 0;
    if (attr.is_max_value()) attr.get_max_value(old);
    // The limit is set only when it is absent or different, so a repeated report changes nothing.
    if (!attr.is_max_value() || old != v.number)
      attr.set_max_value(static_cast<Tango::DevDouble>(v.number));
  } catch (Tango::DevFailed&) {
  }
}

void QVLaser::syncAttributes() {
  // Makes the device's laser attributes match the unit's list. Only names in allLaserAttributes
  // are handled, so the common attributes are left alone.
  if (!unit_) return;
  // Recorded first, so that publish compares against the version this sync read.
  syncedVersion_ = unit_->attributesVersion();
  std::map<std::string, AttrSpec> wanted;
  std::vector<std::string> laserNames;
  for (const AttrSpec& a : allLaserAttributes()) laserNames.push_back(a.name);
  for (const AttrSpec& a : unit_->attributes()) {
    if (std::find(laserNames.begin(), laserNames.end(), a.name) != laserNames.end())
      wanted[a.name] = a;
  }
  // What the device has: those this server added, and any that Tango gave it from another
  // device of the class.
  for (const std::string& name : laserNames) {
    bool has = true;
    try {
      // Throws when the device lacks the name.
      get_device_attr()->get_attr_ind_by_name(name.c_str());
    } catch (Tango::DevFailed&) {
      has = false;
    }
    // An unwanted attribute is removed and forgotten together with its taken set point, so if the
    // attribute comes back it starts afresh.
    if (has && !wanted.count(name)) {
      std::string n = name;
      try {
        remove_attribute(n, false, Tango::Util::_UseDb);
      } catch (Tango::DevFailed& e) {
        Tango::Except::print_exception(e);
      }
      dynamic_.erase(name);
      setPointTaken_.erase(name);
    } else if (has) {
      dynamic_[name] = wanted[name];
    }
  }
  // Wanted names not yet present are added. A failed add is printed and the name stays out of
  // dynamic_, so the next sync tries again.
  for (const auto& [name, spec] : wanted) {
    if (dynamic_.count(name)) continue;
    try {
      add_attribute(makeAttr(spec));
      dynamic_[name] = spec;
    } catch (Tango::DevFailed& e) {
      Tango::Except::print_exception(e);
    }
  }
  // Boards 1 to 4: the limits are applied once the current attributes exist, since makeAttr gives
  // a new current no maximum.
  for (int b = 1; b <= 4; ++b) {
    const std::string max = "maxCurrent" + std::to_string(b);
    if (dynamic_.count(max)) setMaxCurrent(max, unit_->value(max));
  }
}

// --- The class --------------------------------------------------------------------------------

QVLaserClass* QVLaserClass::instance_ = nullptr;

QVLaserClass::QVLaserClass(std::string& name) : Tango::DeviceClass(name) {
  set_type("QVLaser");
}

QVLaserClass* QVLaserClass::init(const char* name) {
  // Creates the single class object on the first call; later calls return it whatever name they
  // pass.
  if (!instance_) {
    std::string n(name);
    instance_ = new QVLaserClass(n);
  }
  return instance_;
}

QVLaserClass* QVLaserClass::instance() { return instance_; }

void QVLaserClass::command_factory() {
  // Nine void commands at the operator level, StartRecording with a path, and the two raw commands
  // at the expert level.
  for (const char* name : {"LaserOn", "LaserOff", "WarmUp", "ClearError", "Reset", "SaveSettings",
                           "StopRecording", "Connect", "Disconnect"})
    command_list.push_back(new LaserCommand(name, Tango::DEV_VOID, ""));
  command_list.push_back(new LaserCommand(
      "StartRecording", Tango::DEV_STRING,
      "File to record into on the server's machine, or a folder for the proposed name"));
  // Raw commands are for service staff: shown at the expert level, and refused unless the
  // device's property AllowRawCommands is true.
  command_list.push_back(new LaserCommand(
      "Send", Tango::DEV_STRING, "Raw commands as typed in the terminal, | between them", Tango::EXPERT));
  command_list.push_back(new LaserCommand(
      "ServicePassword", Tango::DEV_STRING, "The service password (never logged or stored)",
      Tango::EXPERT));
}

void QVLaserClass::attribute_factory(std::vector<Tango::Attr*>& attributes) {
  // Only the common attributes belong to the class; the laser attributes are added to each device
  // by syncAttributes.
  for (const AttrSpec& spec : commonAttributes()) attributes.push_back(makeAttr(spec));
}

void QVLaserClass::device_factory(const Tango::DevVarStringArray* devices) {
  // All devices are constructed before any is exported.
  for (CORBA::ULong i = 0; i < devices->length(); ++i) {
    std::string name((*devices)[i].in());
    device_list.push_back(new QVLaser(this, name));
  }
  for (CORBA::ULong i = 0; i < devices->length(); ++i) {
    // The new devices are the last length() entries of device_list: with 2 already present and 3
    // new, the indices are 2, 3 and 4.
    Tango::DeviceImpl* dev = device_list[device_list.size() - devices->length() + i];
    // With a database that is not a file, the device is exported as it is; otherwise its name is
    // passed explicitly.
    if (Tango::Util::_UseDb && !Tango::Util::_FileDb)
      export_device(dev);
    else
      export_device(dev, dev->get_name().c_str());
  }
}

}  // namespace qv::tango
