/*
 * Checks how console switches are picked out of a command line and which arguments count as
 * recording files. A parameterized table runs parseCommandLine on one argument list per case and
 * compares every override field, so each case also shows that the other fields stay unset. Further
 * tests check extractCommandLineOverrides and recordingFileArguments.
 */
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "recording/QVLaserParam_Bin.h"
#include "support/TempDir.h"

namespace {

using qv::CommandLineOverrides;
using qv::parseCommandLine;

// Expected results for one argument list; an empty optional means that override must stay unset.
struct Case {
  std::vector<std::string> args;
  std::optional<int> port, left, top;
  bool memLeaks;
};

class CommandLineCases : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineCases, Parses) {
  const Case& c = GetParam();
  const CommandLineOverrides r = parseCommandLine(c.args);
  EXPECT_EQ(r.port, c.port);
  EXPECT_EQ(r.left, c.left);
  EXPECT_EQ(r.top, c.top);
  EXPECT_EQ(r.memLeaks, c.memLeaks);
}

// From the cases: ports 1 to 256 are accepted, 0 and 257 are not, and a value beyond 32 bits is
// rejected.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineCases,
    ::testing::Values(
        Case{{"/port:5"}, 5, {}, {}, false},                        // names in any case, "/" switch
        Case{{"-PORT:"}, {}, {}, {}, false},                        // no value
        Case{{"-PORT:x5"}, {}, {}, {}, false},                      // value does not parse
        Case{{"-PORT:5x"}, {}, {}, {}, false},
        Case{{"-LEFT:-20", "-Top:+7"}, {}, -20, 7, false},          // signed values
        Case{{"-PORT:3", "/PORT:9"}, 9, {}, {}, false},             // the later one wins
        Case{{"-PORT:3", "-PORT:bad"}, 3, {}, {}, false},           // a bad one changes nothing
        Case{{"PORT:3", "-PORT", "-COLOR:3", "--PORT:4"}, {}, {}, {}, false},  // not our forms
        Case{{"-PORT:0"}, {}, {}, {}, false},                       // not a port
        Case{{"-PORT:257"}, {}, {}, {}, false},
        Case{{"-PORT:256"}, 256, {}, {}, false},
        Case{{"-LEFT:99999999999"}, {}, {}, {}, false},             // beyond 32 bits
        Case{{"/memleaks", "-PORT:2"}, 2, {}, {}, true},            // the switch combines
        Case{{"-MemLeaks:1"}, {}, {}, {}, false},                   // only as a whole switch
        Case{{"-PORT:1:2"}, {}, {}, {}, false}));                   // the first ":" splits

// A console form is removed even when its value does not parse ("/left:x"); the other arguments
// keep their order.
TEST(CommandLine, ExtractRemovesOnlyTheConsoleForms) {
  std::vector<std::string> args = {"identify", "-PORT:7", "--json", "/left:x", "-MemLeaks", "/tmp/a.ext"};
  const CommandLineOverrides r = qv::extractCommandLineOverrides(args);
  EXPECT_EQ(r.port, 7);
  EXPECT_TRUE(r.memLeaks);
  EXPECT_EQ(args, (std::vector<std::string>{"identify", "--json", "/tmp/a.ext"}));
}

}  // namespace

TEST(CommandLine, RecordingFilesAreExistingRecordingsAmongTheOtherArguments) {
  qv::test::TempDir dir;
  const std::string run = dir.file("run.qlp"), text = dir.file("notes.qlp"), cut = dir.file("cut");
  // The content decides, not the name: run.qlp begins with the signature, while cut holds only its
  // first 10 bytes and is rejected.
  std::ofstream(run, std::ios::binary) << qv::kParamFileSignature << std::string(25, '\0');
  std::ofstream(text) << "not a recording";
  std::ofstream(cut, std::ios::binary) << qv::kParamFileSignature.substr(0, 10);
  std::ostringstream err;
  EXPECT_EQ(qv::recordingFileArguments({"/port:7", run, "-MemLeaks", "PORT:3", "junk", text, cut,
                                        dir.path(), "/dev/null", "-x", "-TOP:3", "/Left:x"},
                                       &err),
            (std::vector<std::string>{run}));
  // One line for each argument that is neither a form of the console nor a recording.
  std::istringstream lines(err.str());
  std::vector<std::string> said;
  for (std::string line; std::getline(lines, line);) said.push_back(line);
  ASSERT_EQ(said.size(), 6u) << err.str();
  // Lines follow argument order, so the first one names "PORT:3", the first argument that is
  // neither a form nor a recording.
  EXPECT_EQ(said[0], "QVLaserControlv4: ignored argument \"PORT:3\": not a recording file");
  // Called without a stream for messages, as the default second argument allows; an empty list
  // gives no files.
  EXPECT_TRUE(qv::recordingFileArguments({}).empty());
}
