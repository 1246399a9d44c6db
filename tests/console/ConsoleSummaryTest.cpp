// The console's condition and sentence for views that show a laser as one state.
#include "console/ConsoleSummary.h"

#include <gtest/gtest.h>

#include "console/QVLaserControl.h"

namespace {

// Builds a status set by including each listed item. An empty list gives the empty set that means
// no state has arrived yet.
TQVLaserStatus statusOf(std::initializer_list<TQVLaserStatusItem> items) {
  TQVLaserStatus s;
  for (auto i : items) s.Include(i);
  return s;
}

// Facts for a console with port 3 open and set up, with a laser labelled "SN 157". Only the status
// set varies between callers.
TConsoleFacts identified(TQVLaserStatus status) {
  TConsoleFacts f;
  f.port = 3;
  f.portOpen = true;
  f.setUp = true;
  f.serialLabel = "SN 157";
  f.status = status;
  return f;
}

struct ConditionCase {
  const char* name;
  TConsoleFacts facts;
  TConsoleCondition condition;
  const char* sentence;
};

// Takes the facts by value and changes only that copy, so cases can start from identified(...) or
// empty facts without sharing state.
TConsoleFacts with(TConsoleFacts f, const std::function<void(TConsoleFacts&)>& change) {
  change(f);
  return f;
}

const TQVLaserStatus kOff = statusOf({lsPSConnected, lsHeadConnected});
const TQVLaserStatus kOn = statusOf({lsPSConnected, lsHeadConnected, lsLaserOn});

class Condition : public testing::TestWithParam<ConditionCase> {};

// The condition and the sentence are checked from the same facts, so they cannot drift apart case
// by case.
TEST_P(Condition, AndSentence) {
  const ConditionCase& c = GetParam();
  EXPECT_EQ(ConsoleCondition(c.facts), c.condition);
  EXPECT_EQ(ConsoleSentence(c.facts), c.sentence);
}

INSTANTIATE_TEST_SUITE_P(
    Console, Condition,
    testing::Values(
        ConditionCase{"PortClosed", with({}, [](auto& f) { f.port = 3; f.autoDetect = true; }),
                      TConsoleCondition::NoLaser, "No laser on COM3; automatic detection is on."},
        ConditionCase{"Identifying", with({}, [](auto& f) { f.port = 3; f.portOpen = true; }),
                      TConsoleCondition::Identifying, "Identifying the laser on COM3."},
        ConditionCase{"NoStateYet", identified({}), TConsoleCondition::Identifying,
                      "Laser SN 157 identified, waiting for its state."},
        ConditionCase{"Off", identified(kOff), TConsoleCondition::Off, "Laser SN 157 off."},
        ConditionCase{"On", identified(kOn), TConsoleCondition::On, "Laser SN 157 on."},
        ConditionCase{"NeedsWarmUp", with(identified(kOff), [](auto& f) { f.warmUpRequired = true; }),
                      TConsoleCondition::Off, "Laser SN 157 off, needs a warm-up."},
        ConditionCase{"WarmingUp", identified(statusOf({lsPSConnected, lsHeadConnected, lsWarmingUp})),
                      TConsoleCondition::WarmingUp, "Laser SN 157 off, warming up."},
        // A warm-up state hides lsLaserOn from the set; the laser's own report still counts.
        ConditionCase{"WarmedUpAndOn",
                      with(identified(statusOf({lsPSConnected, lsHeadConnected, lsWarmedUp})),
                           [](auto& f) { f.laserReportsOn = true; }),
                      TConsoleCondition::On, "Laser SN 157 on, warmed up."},
        ConditionCase{"WarningWhileOn",
                      with(identified(statusOf({lsPSConnected, lsHeadConnected, lsLaserOn, lsWarning})),
                           [](auto& f) { f.warnings = {{1042, "Not warmed up"}}; }),
                      TConsoleCondition::Warning, "Laser SN 157 on; warning [1042] Not warmed up."},
        ConditionCase{"ErrorBeforeItsList", identified(statusOf({lsPSConnected, lsError})),
                      TConsoleCondition::Error, "Laser SN 157 off; error."},
        ConditionCase{"ErrorsWithAndWithoutText",
                      with(identified(statusOf({lsPSConnected, lsError, lsWarning})),
                           [](auto& f) {
                             // A code with empty text is shown as a bare "[81]", and
                             // recordingState 2 adds "; recording" to the sentence.
                             f.errors = {{80, "Interlock open"}, {81, ""}};
                             f.recordingState = 2;
                           }),
                      TConsoleCondition::Error,
                      "Laser SN 157 off; error [80] Interlock open, [81]; recording."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
