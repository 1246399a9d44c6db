// The console's state as one condition and one sentence, for views that show a laser as a single
// state of their own (the Tango server's State and Status) instead of the window's symbol, status
// caption and badge. Decided from the console's status set and connection, never from the view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/LaserStatus.h"

class TQVLaserControl;
struct TExplainedCode;

enum class TConsoleCondition : uint8_t {
  NoLaser,      // the port is closed
  Identifying,  // the port is open; identification, detection or the first state are under way
  Off,          // identified, not emitting
  WarmingUp,    // the warm-up runs
  On,           // the laser may emit
  Warning,      // the laser reports warnings (it may be on or off)
  Error,        // the laser reports an error (it may be on or off)
};

// What the condition and the sentence are decided from.
struct TConsoleFacts {
  int port = 0;
  bool portOpen = false;
  bool setUp = false;        // identified and laid out (the connect button shows the joined plug)
  bool autoDetect = false;   // automatic detection is active
  std::string serialLabel;   // the header's label, "SN 157"
  TQVLaserStatus status;     // the console's status set
  bool laserReportsOn = false;  // the laser's own on report (state class 3 or "LASER_ON")
  bool warmUpRequired = false;  // the Laser On button would start the warm-up
  int recordingState = 0;
  std::vector<TExplainedCode> errors;
  std::vector<TExplainedCode> warnings;
};

TConsoleFacts ConsoleFacts(const TQVLaserControl& console);

// The laser may emit: its status holds lsLaserOn, or it reports itself on (a warm-up state hides
// lsLaserOn from the status set, never the emission).
bool MayEmit(const TConsoleFacts& facts);

// By the first rule that holds: NoLaser, Identifying (also while no state has arrived yet),
// Error, Warning, On, WarmingUp, Off.
TConsoleCondition ConsoleCondition(const TConsoleFacts& facts);

// The operator's sentence: "No laser on COM3; automatic detection is on.", "Identifying the
// laser on COM3.", "Laser SN 157 on, warmed up; warning [1042] Not warmed up."
std::string ConsoleSentence(const TConsoleFacts& facts);
