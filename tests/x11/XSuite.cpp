/*
 * Runs each test of the X suite on a desktop of its own. SetUp skips the test when desktop tools
 * are missing or the console program is not built, then starts the X session and creates the
 * private ports folder. The test starts the simulated laser and the console through the helpers,
 * waits with waitIdentified and takes pictures. When a test that ran the program fails, TearDown
 * adds the tail of the program's output and a screen picture to the report. It then destroys the
 * program, simulator, ports folder and session in that order.
 */
#include "x11/XSuite.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace qv::xtest {

void XSuite::SetUp() {
  if (const std::string missing = XSession::missingTools(); !missing.empty())
    GTEST_SKIP() << "not installed: " << missing << " (scripts/install-deps.sh installs them)";
  if (const std::string why = ConsoleProgram::notBuilt(); !why.empty()) GTEST_SKIP() << why;
  x_ = std::make_unique<XSession>();
  std::string why;
  // ASSERT ends SetUp here on failure, so ports_ stays null; TearDown copes because every reset
  // accepts a null pointer.
  ASSERT_TRUE(x_->start(&why)) << why;
  ports_ = std::make_unique<qv::test::PortsDir>();
}

void XSuite::TearDown() {
  if (program_ && HasFailure()) {
    std::string out = program_->output();
    // Only the last 4000 characters are kept, with a leading "...", so a long log does not swamp
    // the failure report.
    if (out.size() > 4000) out = "..." + out.substr(out.size() - 4000);
    ADD_FAILURE() << "the program's output:\n" << out;
    if (x_) picture("failed");
  }
  // The program goes first because it was built on the session x_, which is reset last.
  program_.reset();
  sim_.reset();
  ports_.reset();
  x_.reset();
}

qv::sim::Simulator& XSuite::startLaser(const std::string& profile, int port) {
  qv::sim::Config config;
  config.profile = profile;
  return startLaser(config, port);
}

qv::sim::Simulator& XSuite::startLaser(const qv::sim::Config& config, int port) {
  sim_ = std::make_unique<qv::sim::Simulator>(config);
  // EXPECT rather than ASSERT, so the simulator is still returned when it fails to start.
  EXPECT_TRUE(sim_->start(port, ports_->path())) << sim_->lastError();
  return *sim_;
}

ConsoleProgram& XSuite::startConsole(const std::vector<std::string>& args,
                                     const std::vector<std::pair<std::string, std::string>>& files,
                                     const std::vector<std::string>& env) {
  program_ = std::make_unique<ConsoleProgram>(*x_);
  for (const auto& [name, text] : files) program_->writeFile(name, text);
  std::string why;
  EXPECT_TRUE(program_->start(args, &why, env)) << why;
  return *program_;
}

XWindow XSuite::waitIdentified(const std::string& title) {
  const XWindow w = x_->waitForWindow(program_->pid(), [&](const std::string& t) {
    // rfind at position 0 is a prefix test: with no title given, any title starting with "SN"
    // matches.
    return title.empty() ? t.rfind("SN", 0) == 0 : t == title;
  });
  EXPECT_NE(w, 0u) << "no window titled \"" << (title.empty() ? "SN..." : title) << "\"";
  // The cover slides away after the caption changed; a click meant for a control under it
  // would connect or disconnect.
  EXPECT_TRUE(waitFor([&] {
    const std::optional<WidgetInfo> cover = program_->widget("DisconnectedPanel", w);
    return !cover || cover->rect.height <= 1;
  })) << "the cover stays";
  return w;
}

std::string XSuite::picture(const std::string& label, XWindow w) {
  const char* build = std::getenv("QV_BUILD_DIR");
  const std::string folder = std::string(build ? build : "/tmp") + "/x11-pictures";
  std::filesystem::create_directories(folder);
  const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = t ? std::string(t->name()) + "-" : "";
  // A '/' from a parameterized test's name would otherwise open a subfolder in the path.
  std::replace(name.begin(), name.end(), '/', '-');
  const std::string path = folder + "/" + name + label + ".png";
  x_->screenshot(path, w);
  return path;
}

}  // namespace qv::xtest
