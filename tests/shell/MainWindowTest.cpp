#include "shell/QVLaserControlMain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/QVLaserControl.h"
#include "engine/Simulator.h"
#include "support/TempDir.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class MainWindow : public ::testing::Test {
 protected:
  qv::test::TempDir folder;
  qv::test::TempDir config;
  qv::test::PortsDir ports;  // no real serial device is ever opened
  ScopedEnv xdg{"XDG_CONFIG_HOME", config.path()};
  TQVLaserControl console{std::make_unique<qv::LoopTimer>()};

  std::string iniPath() const { return folder.file("QVLaserControlv4.ini"); }

  std::unique_ptr<TQVLaserControlMain> create(std::vector<std::string> args,
                                              const std::string& programFolder = {}) {
    auto main = std::make_unique<TQVLaserControlMain>(console, std::move(args),
                                                      programFolder.empty() ? folder.path() : programFolder);
    main->Create();
    return main;
  }
};

TEST_F(MainWindow, FirstStartWithoutAFileWritesTheGroupAtShutdown) {
  auto main = create({});
  const TStartUpRecord& r = main->StartUp();
  EXPECT_EQ(r.port, 1);
  EXPECT_EQ(r.left, 0);
  EXPECT_TRUE(r.autoDetectActive);
  EXPECT_EQ(r.autoDetectInterval, 50);
  EXPECT_EQ(console.Options().Port, 1);
  EXPECT_TRUE(console.Options().DetectEnabled);
  EXPECT_EQ(console.Options().DetectInterval, 50);
  EXPECT_EQ(console.Options().HotKeys, qv::builtInHotKeys());
  EXPECT_FALSE(console.Options().UpdateEnabled);
  EXPECT_EQ(main->Caption(), "TESSARIX - Quorvane Laser Control");

  std::ostringstream err;
  ASSERT_TRUE(main->Destroy(0, 0, err)) << err.str();
  qv::IniStore ini;
  ASSERT_TRUE(ini.load(iniPath()));
  EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Laser", "Automation", "HotKeys", "PresetCurrents"}));
  EXPECT_EQ(ini.readString("Laser", "Port", ""), "1");
  EXPECT_EQ(ini.readString("Automation", "AutoDetect", ""), "1");
  EXPECT_EQ(ini.readString("Automation", "DetectInterval", ""), "50");
  EXPECT_EQ(ini.readString("HotKeys", "ConnectLaser", ""), "16460");
  EXPECT_EQ(ini.readString("HotKeys", "SetCurrentZero", ""), "16432");
  EXPECT_EQ(ini.readString("HotKeys", "ShowTrends", ""), "16468");
  EXPECT_EQ(ini.keys("PresetCurrents").size(), 9u);  // empty presets are written too
  EXPECT_TRUE(ini.valueExists("PresetCurrents", "9"));
  EXPECT_FALSE(ini.valueExists("Laser", "SeederFrequency"));
}

TEST_F(MainWindow, CommandLineWinsAndUnknownEntriesSurvive) {
  writeFile(iniPath(),
            "; kept comment\n[Laser]\nPort=3\nSeederFrequency=19000000\nExtra=x\n"
            "[WindowPosition]\nLeft=10\nTop=20\n[Automation]\nAutoDetect=0\nDetectInterval=abc\n"
            "[HotKeys]\nSetInternal=16465\nLaserOn=99999999\n[PresetCurrents]\n3= 12.5 \n[Custom]\nA=1\n");
  auto main = create({"/port:7", "-LEFT:-20", "-TOP:x", "/MEMLEAKS"});
  const TStartUpRecord& r = main->StartUp();
  EXPECT_TRUE(qv::leakReportEnabled());
  EXPECT_EQ(r.port, 7);
  EXPECT_EQ(console.Laser().Port(), 7);
  EXPECT_EQ(r.left, -20);
  EXPECT_EQ(r.top, 20);
  EXPECT_FALSE(r.autoDetectActive);
  EXPECT_EQ(r.autoDetectInterval, 50);                     // unparsable: default
  EXPECT_EQ(console.Options().HotKeys[hkSetInternal], 16465);
  EXPECT_EQ(console.Options().HotKeys[hkLaserOn], 16462);  // out of range: built-in
  EXPECT_EQ(console.Options().HotKeys[hkShowTrends], 16468);  // an older file: the default
  EXPECT_EQ(console.Options().PresetCurrents[3], "12.5");
  EXPECT_EQ(main->Actions().shortCut(qv::ActionId::SetInternal), 16465);

  // The window was not moved: "WindowPosition" stays as it was; the port in use is stored.
  ASSERT_TRUE(main->Destroy(-20, 20));
  qv::IniStore ini;
  ASSERT_TRUE(ini.load(iniPath()));
  EXPECT_EQ(ini.readString("Laser", "Port", ""), "7");
  EXPECT_EQ(ini.readString("Laser", "SeederFrequency", ""), "19000000");
  EXPECT_EQ(ini.readString("Laser", "Extra", ""), "x");
  EXPECT_EQ(ini.readString("WindowPosition", "Left", ""), "10");
  EXPECT_EQ(ini.readString("Custom", "A", ""), "1");
  EXPECT_EQ(ini.readString("Automation", "AutoDetect", ""), "0");
  EXPECT_NE(readFile(iniPath()).find("; kept comment"), std::string::npos);
}

TEST_F(MainWindow, WindowPositionOnlyForTheEdgeThatMoved) {
  auto main = create({});
  ASSERT_TRUE(main->Destroy(0, 35));
  qv::IniStore ini;
  ASSERT_TRUE(ini.load(iniPath()));
  EXPECT_FALSE(ini.valueExists("WindowPosition", "Left"));
  EXPECT_EQ(ini.readString("WindowPosition", "Top", ""), "35");
}

// A start position off the screen is brought back to it; that is where the window starts, so
// the file gets a position only when the operator moves the window.
TEST_F(MainWindow, AStartPositionOffTheScreenIsBroughtBackAndNotWrittenBack) {
  TQVLaserControlMain main(console, {"-LEFT:5000", "-TOP:-2147483648"}, folder.path());
  main.AvailableArea = [] { return qv::WindowRect{0, 0, 1280, 800}; };
  main.WindowBounds = [] { return qv::WindowRect{0, 0, 681, 222}; };
  std::pair<int, int> moved{-1, -1};
  main.MoveWindow = [&](int left, int top) { moved = {left, top}; };
  const TStartUpRecord& r = main.Create();
  EXPECT_EQ(moved, std::make_pair(599, 0));
  EXPECT_EQ(std::make_pair(r.left, r.top), moved);
  EXPECT_EQ(std::make_pair(main.StartLeft(), main.StartTop()), moved);
  // Framed, the window is wider: moved wholly onto the screen, and that is where it started.
  main.WindowBounds = [&] { return qv::WindowRect{moved.first, moved.second, 700, 240}; };
  main.KeepStartPositionOnArea();
  EXPECT_EQ(moved, std::make_pair(580, 0));
  EXPECT_EQ(std::make_pair(main.StartLeft(), main.StartTop()), moved);
  ASSERT_TRUE(main.Destroy(580, 0));
  qv::IniStore ini;
  ASSERT_TRUE(ini.load(iniPath()));
  EXPECT_FALSE(ini.sectionExists("WindowPosition"));
}

TEST_F(MainWindow, OptionsChangedWhileRunningReachTheFileAtShutdown) {
  auto main = create({});
  console.Options().HotKeys[hkSetInternal] = ShortCut('Q', scCtrl);
  console.Options().PresetCurrents[1] = "3.5";
  ASSERT_TRUE(console.AfterChangeOption);
  console.AfterChangeOption(console);  // the dialog's OK re-applies the short-cuts
  EXPECT_EQ(main->Actions().shortCut(qv::ActionId::SetInternal), ShortCut('Q', scCtrl));
  ASSERT_TRUE(main->Destroy(0, 0));
  qv::IniStore ini;
  ASSERT_TRUE(ini.load(iniPath()));
  EXPECT_EQ(ini.readInteger("HotKeys", "SetInternal", 0), ShortCut('Q', scCtrl));
  EXPECT_EQ(ini.readString("PresetCurrents", "1", ""), "3.5");
}

TEST_F(MainWindow, UnwritableProgramFolderUsesTheFallbackFolder) {
  // A program folder that cannot take a file (here: one that does not exist).
  const std::string missing = folder.file("gone");
  auto main = create({}, missing);
  const std::string fallback = config.path() + "/QVLaserControl/QVLaserControlv4.ini";
  EXPECT_EQ(main->SettingsFile().writePath, fallback);
  console.Options().PresetCurrents[2] = "7";
  ASSERT_TRUE(main->Destroy(0, 0));
  // The next start reads what the last one wrote.
  main.reset();
  TQVLaserControl second{std::make_unique<qv::LoopTimer>()};
  TQVLaserControlMain again(second, {}, missing);
  again.Create();
  EXPECT_EQ(again.StartUp().settingsRead, fallback);
  EXPECT_EQ(second.Options().PresetCurrents[2], "7");
}

TEST_F(MainWindow, ReadOnlyProgramFolderUsesTheFallbackFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const std::string ro = folder.file("ro");
  ::mkdir(ro.c_str(), 0555);
  auto main = create({}, ro);
  EXPECT_EQ(main->SettingsFile().writePath, config.path() + "/QVLaserControl/QVLaserControlv4.ini");
  EXPECT_TRUE(main->Destroy(0, 0));
  ::chmod(ro.c_str(), 0755);
}

TEST_F(MainWindow, ProgramFolderNobodyCanWriteUsesTheFallbackFolder) {
  // /proc exists and takes no new files, not even from root, so this runs where the read-only
  // folder above cannot (as root).
  struct stat st{};
  if (::stat("/proc", &st) != 0 || !S_ISDIR(st.st_mode)) GTEST_SKIP() << "no /proc";
  auto main = create({}, "/proc");
  const std::string fallback = config.path() + "/QVLaserControl/QVLaserControlv4.ini";
  EXPECT_EQ(main->SettingsFile().writePath, fallback);
  ASSERT_TRUE(main->Destroy(0, 0));
  qv::IniStore ini;
  ASSERT_TRUE(ini.load(fallback));
  EXPECT_EQ(ini.readString("Laser", "Port", ""), "1");
}

TEST_F(MainWindow, NoWritableFolderAtAllIsReportedAndLosesNothingElse) {
  writeFile(folder.file("blocker"), "a file, not a folder");
  ScopedEnv blocked{"XDG_CONFIG_HOME", folder.file("blocker") + "/sub"};
  const std::string missing = folder.file("gone");
  auto main = create({}, missing);
  std::ostringstream err;
  EXPECT_FALSE(main->Destroy(0, 0, err));
  EXPECT_NE(err.str().find("settings could not be saved"), std::string::npos) << err.str();
  EXPECT_EQ(main->IniFile().readString("Laser", "Port", ""), "1");  // the store still holds it
}

TEST_F(MainWindow, SettingsFileIsNamedAfterTheProgram) {
  EXPECT_EQ(qv::settingsBaseName("/opt/qv/QVLaserControlv4"), "QVLaserControlv4");
  EXPECT_EQ(qv::settingsBaseName("/opt/qv/Bench Laser.exe"), "Bench Laser");
  EXPECT_EQ(qv::settingsBaseName(""), "QVLaserControlv4");
  // The running program (this test) reads and writes the file of its own name.
  TQVLaserControlMain own(console, {});
  own.Create();
  EXPECT_EQ(std::filesystem::path(own.SettingsFile().writePath).filename().string(),
            std::filesystem::path(qv::executablePath()).stem().string() + ".ini");
  // A renamed window in a given folder.
  writeFile(folder.file("Bench.ini"), "[Laser]\nPort=12\n");
  TQVLaserControl second{std::make_unique<qv::LoopTimer>()};
  TQVLaserControlMain renamed(second, {}, folder.path(), "Bench");
  EXPECT_EQ(renamed.Create().port, 12);
}

TEST_F(MainWindow, ConsolePortForOtherPrograms) {
  writeFile(iniPath(), "[Laser]\nPort=12\n");
  EXPECT_EQ(qv::consolePort({}, folder.path()), 12);
  qv::CommandLineOverrides o;
  o.port = 4;
  EXPECT_EQ(qv::consolePort(o, folder.path()), 4);
  writeFile(iniPath(), "[Laser]\nPort=999\n");
  EXPECT_EQ(qv::consolePort({}, folder.path()), 1);
}

// An installed window (its folder a "bin" folder) starts from the machine's defaults, loads the
// extension files of the data folders (the user's hiding the machine's of the same name), leaves
// what lies beside it alone and saves to the user's configuration folder only.
TEST_F(MainWindow, AnInstalledWindowKeepsItsFilesInTheXdgFolders) {
  namespace fs = std::filesystem;
  const std::string bin = folder.file("prefix/bin"), etc = folder.file("etc");
  const std::string user = folder.file("data/QVLaserControl/extensions");
  const std::string machine = folder.file("prefix/share/QVLaserControl/extensions");
  for (const std::string& f : {bin, etc + "/QVLaserControl", user, machine}) fs::create_directories(f);
  writeFile(bin + "/QVLaserControlv4.ini", "[Laser]\nPort=9\n");
  writeFile(bin + "/beside.ext", "[Extension]\nSN=1\n");
  writeFile(etc + "/QVLaserControl/QVLaserControlv4.ini", "[Laser]\nPort=5\n");
  writeFile(user + "/a.ext", "[Extension]\nSN=1\nName=user's\n");
  writeFile(machine + "/a.ext", "[Extension]\nSN=1\nName=machine's\n");
  writeFile(machine + "/b.ext", "[Extension]\nSN=2\n");
  ScopedEnv configDirs{"XDG_CONFIG_DIRS", etc};
  ScopedEnv dataHome{"XDG_DATA_HOME", folder.file("data")};
  ScopedEnv dataDirs{"XDG_DATA_DIRS", folder.file("nowhere")};

  auto main = create({}, bin);
  EXPECT_EQ(main->StartUp().settingsRead, etc + "/QVLaserControl/QVLaserControlv4.ini");
  EXPECT_EQ(main->StartUp().port, 5);
  EXPECT_EQ(main->StartUp().extensionFiles, (std::vector<std::string>{user + "/a.ext", machine + "/b.ext"}));
  ASSERT_EQ(main->Extensions().tabs().size(), 2u);
  EXPECT_EQ(main->Extensions().tabs()[0]->Name, "user's");
  ASSERT_TRUE(main->Destroy(0, 0));
  const std::string own = config.path() + "/QVLaserControl/QVLaserControlv4.ini";
  EXPECT_NE(readFile(own).find("Port=5"), std::string::npos);
  EXPECT_EQ(readFile(bin + "/QVLaserControlv4.ini"), "[Laser]\nPort=9\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(bin), fs::directory_iterator()), 2);
}

TEST_F(MainWindow, ExtensionFilesOfTheProgramFolderAreLoaded) {
  writeFile(folder.file("b.ext"), "[Extension]\nSN=2\n");
  writeFile(folder.file("A.EXT"), "[Extension]\nSN=1\n");
  writeFile(folder.file("c.ext"), "[Extension]\nName=no serials\n");
  writeFile(folder.file("d.txt"), "[Extension]\nSN=4\n");
  ::mkdir(folder.file("e.ext").c_str(), 0755);
  auto main = create({});
  EXPECT_EQ(main->StartUp().extensionFiles,
            (std::vector<std::string>{folder.file("A.EXT"), folder.file("b.ext")}));
  EXPECT_EQ(console.CustomizedWnds().size(), 2u);
}

}  // namespace

namespace {

// The caption and the laser actions follow the connection; the seeder frequency typed into the
// file by hand is kept (the program never writes it).
TEST_F(MainWindow, CaptionAndActionsFollowTheConnection) {
  writeFile(iniPath(), "[Laser]\nPort=6\nSeederFrequency=12345678\n[Automation]\nAutoDetect=0\n");
  qv::sim::Simulator sim("gen3-2branch");  // serial and head serial 1234, two branches
  ASSERT_TRUE(sim.start(6, ports.path())) << sim.lastError();
  auto main = create({});
  console.ConnectLaserClick();
  auto* timer = static_cast<qv::LoopTimer*>(&console.UpdateTimer());
  ASSERT_TRUE(qv::runConsoleLoop(timer, [&] { return main->Caption() != "TESSARIX - Quorvane Laser Control"; }, 10000));
  EXPECT_EQ(main->Caption(), "SN1234 - Quorvane Laser Control");
  EXPECT_EQ(main->ApplicationTitle(), "SN1234 - Quorvane Laser Control");

  main->UpdateLaserAction();
  EXPECT_TRUE(main->Actions().enabled(qv::ActionId::SetLaserOn));
  // Ctrl+3 with a preset surrounded by blanks sets every shown branch (once the maximum
  // currents are known).
  ASSERT_TRUE(qv::runConsoleLoop(timer, [&] { return console.Laser().MaxCurrent(2) == 35.0; }, 5000));
  console.Options().PresetCurrents[3] = " 12.5 ";
  EXPECT_TRUE(main->HandleShortCut(ShortCut('3', scCtrl)));
  EXPECT_TRUE(qv::runConsoleLoop(timer, [&] {
    const auto st = sim.state();
    return st.current[1] == 12.5 && st.current[2] == 12.5;
  }, 5000));
  console.ConnectLaserClick();
  ASSERT_TRUE(qv::runConsoleLoop(timer, [&] { return !console.Laser().Connected(); }, 5000));
  EXPECT_EQ(main->Caption(), "TESSARIX - Quorvane Laser Control");
  main->UpdateLaserAction();
  EXPECT_FALSE(main->Actions().enabled(qv::ActionId::SetLaserOn));
  ASSERT_TRUE(main->Destroy(0, 0));
  qv::IniStore ini;
  ASSERT_TRUE(ini.load(iniPath()));
  EXPECT_EQ(ini.readString("Laser", "SeederFrequency", ""), "12345678");
}

// Each key sends what its name says or nothing: Ctrl+S switches off also while a warm-up is
// due, and Ctrl+H writes no frequency where "w71" is the frequency.
TEST_F(MainWindow, KeysSendWhatTheyNameOrNothing) {
  struct Case {
    const char* profile;
    TShortCut key;
    const char* sent;     // the one write expected; "" for none
  };
  const Case cases[] = {
      {"gen3-warmup", ShortCut('S', scCtrl), "w60 0"},
      {"gen3-warmup", ShortCut('N', scCtrl), "w60 2"},
      {"gen3-single", ShortCut('H', scCtrl), ""},
      {"gen3-picker", ShortCut('H', scCtrl), "w71 7"},
  };
  writeFile(iniPath(), "[Laser]\nPort=6\n[Automation]\nAutoDetect=0\n");
  auto main = create({});
  auto* timer = static_cast<qv::LoopTimer*>(&console.UpdateTimer());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    qv::sim::Simulator sim(c.profile);
    ASSERT_TRUE(sim.start(6, ports.path())) << sim.lastError();
    console.ConnectLaserClick();
    // Identified and its state read (the warm-up rule needs it).
    ASSERT_TRUE(qv::runConsoleLoop(timer, [&] {
      return main->Caption() != "TESSARIX - Quorvane Laser Control" &&
             console.LaserStatus().Contains(lsPSConnected);
    }, 10000));
    main->UpdateLaserAction();
    sim.clearReceived();
    EXPECT_TRUE(main->HandleShortCut(c.key));
    // The status read that follows a switch, or a round of polling, shows the key is done.
    ASSERT_TRUE(qv::runConsoleLoop(timer, [&] { return sim.countReceived("r99") >= 3; }, 5000));
    std::vector<std::string> writes;
    for (const std::string& cmd : sim.received()) {
      if (cmd[0] == 'w') writes.push_back(cmd);
    }
    EXPECT_EQ(writes, *c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
    console.ConnectLaserClick();
    ASSERT_TRUE(qv::runConsoleLoop(timer, [&] { return !console.Laser().Connected(); }, 5000));
  }
}

}  // namespace

namespace {

TEST(SettingsFile, SeederFrequencyIsReadOnlyByHand) {
  qv::IniStore ini;
  EXPECT_EQ(qv::readSeederFrequency(ini), 20000000);
  ini.loadFromText("[laser]\nseederfrequency=19999000\n");
  EXPECT_EQ(qv::readSeederFrequency(ini), 19999000);
  ini.loadFromText("[Laser]\nSeederFrequency=20MHz\n");
  EXPECT_EQ(qv::readSeederFrequency(ini), 20000000);
}

}  // namespace
