// The operator's controls as a remote client uses them (the Tango server): each request does what
// the console's control does, or sends nothing and says why. Only the controls the console offers
// for the identified laser exist (ArrangePanels decided them), values go out exactly as asked, and
// nothing is substituted. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "link/QVLaser.h"

class TQVLaserControl;

struct TRequestRefusal {
  enum Kind : uint8_t {
    None,           // done: the commands are queued
    NotConnected,   // no laser, or still being identified
    NoSuchControl,  // the console offers no such control for this laser
    BadValue,       // not a number, or a value the console never sends
    NotNow,         // the laser's or the console's state does not allow it now
  };
  Kind kind = None;
  std::string text;  // the operator's sentence
  explicit operator bool() const { return kind != None; }
};

// Name of a kind for the client ("NotConnected" ...).
const char* RefusalKindName(TRequestRefusal::Kind kind);

TRequestRefusal RequestCurrent(TQVLaserControl& console, int branch, double amperes);
TRequestRefusal RequestFrequency(TQVLaserControl& console, int field, double hertz);
TRequestRefusal RequestPulseRate(TQVLaserControl& console, double hertz);
TRequestRefusal RequestTriggerMode(TQVLaserControl& console, int branch, int modeOrdinal);
TRequestRefusal RequestRegulatorLevel(TQVLaserControl& console, double percent);
TRequestRefusal RequestRegulator(TQVLaserControl& console, bool on);

enum class TLaserAction { LaserOn, LaserOff, WarmUp, ClearError, Reset, SaveSettings };
TRequestRefusal RequestAction(TQVLaserControl& console, TLaserAction action);

// Connect and Disconnect as the connect button does them.
TRequestRefusal RequestConnect(TQVLaserControl& console);
TRequestRefusal RequestDisconnect(TQVLaserControl& console);

// The recording button. The file is the view's answer to the save dialog: it must not exist yet
// and its folder must; the recording starts once the laser has sent its running times.
TRequestRefusal CheckRecordingFile(const std::string& file);
TRequestRefusal RequestRecording(TQVLaserControl& console);
TRequestRefusal RequestStopRecording(TQVLaserControl& console);

// Raw commands as pasted into the terminal ("|" separates several), and the service password.
TRequestRefusal RequestSend(TQVLaserControl& console, const std::string& text);
TRequestRefusal RequestServicePassword(TQVLaserControl& console, const std::string& password);
