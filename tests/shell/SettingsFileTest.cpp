// Where the programs keep their files, and how the settings file is read and written.
#include "shell/SettingsFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/TempDir.h"

namespace qv {
namespace {

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ProgramFiles : public ::testing::Test {
 protected:
  test::TempDir root;
  XdgFolders xdg{root.file("home/.config"), {root.file("etc/xdg")}, root.file("home/.local/share"),
                 {root.file("usr/local/share"), root.file("usr/share")}};

  std::string make(const std::string& folder) {
    std::filesystem::create_directories(root.file(folder));
    return root.file(folder);
  }
};

// A program in a folder of the user's own keeps its files beside itself; one that is installed
// (a "bin" folder, a folder of another user, one that cannot be written or does not exist) uses
// the user's configuration folder and the data folders, and never its own folder.
TEST_F(ProgramFiles, BesideAPortableProgramAndInTheXdgFoldersForAnInstalledOne) {
  const std::string portable = make("unpacked");
  const std::string bin = make("prefix/bin");
  const std::string theirs = make("theirs");
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  }
  EXPECT_FALSE(programInstalled(portable));
  EXPECT_TRUE(programInstalled(bin));
  EXPECT_TRUE(programInstalled(root.file("missing")));
  EXPECT_TRUE(programInstalled(""));
  EXPECT_TRUE(programInstalled("/usr/lib/qvlaser"));
  if (asRoot) {
    EXPECT_TRUE(programInstalled(theirs));
  }

  const SettingsLocation beside = locateSettingsFile(portable, "QVLaserControlv4", xdg);
  EXPECT_EQ(beside.readPath, portable + "/QVLaserControlv4.ini");
  EXPECT_EQ(beside.writePath, beside.readPath);
  EXPECT_EQ(extensionFolders(portable, xdg), std::vector<std::string>{portable});

  const std::string own = root.file("home/.config/QVLaserControl/QVLaserControlv4.ini");
  const SettingsLocation installed = locateSettingsFile(bin, "QVLaserControlv4", xdg);
  EXPECT_EQ(installed.readPath, own);
  EXPECT_EQ(installed.writePath, own);
  EXPECT_EQ(extensionFolders(bin, xdg),
            (std::vector<std::string>{root.file("home/.local/share/QVLaserControl/extensions"),
                                      root.file("usr/local/share/QVLaserControl/extensions"),
                                      root.file("usr/share/QVLaserControl/extensions"),
                                      root.file("prefix/share/QVLaserControl/extensions")}));
}

// Machine-wide defaults are read until the user has a file of their own; writing always goes to
// the user's file.
TEST_F(ProgramFiles, MachineDefaultsAreReadUntilTheUserHasAFile) {
  const std::string bin = make("prefix/bin");
  make("etc/xdg/QVLaserControl");
  const std::string defaults = root.file("etc/xdg/QVLaserControl/QVLaserControlv4.ini");
  const std::string own = root.file("home/.config/QVLaserControl/QVLaserControlv4.ini");
  writeFile(defaults, "[Laser]\nPort=7\n");
  SettingsLocation at = locateSettingsFile(bin, "QVLaserControlv4", xdg);
  EXPECT_EQ(at.readPath, defaults);
  EXPECT_EQ(at.writePath, own);
  make("home/.config/QVLaserControl");
  writeFile(own, "[Laser]\nPort=8\n");
  at = locateSettingsFile(bin, "QVLaserControlv4", xdg);
  EXPECT_EQ(at.readPath, own);
}

// A settings file that is no regular file, or that another user could have written, reads as
// missing, with one line that names it; nothing blocks.
TEST_F(ProgramFiles, ASettingsFileThatIsNotToBeReadIsSaidInOneLine) {
  const std::string dir = make("program");
  ASSERT_EQ(::mkfifo((dir + "/fifo.ini").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir + "/zero.ini").c_str()), 0);
  writeFile(dir + "/theirs.ini", "[Laser]\nPort=3\n");
  struct Case {
    std::string name, reason;
  } cases[] = {{"fifo.ini", "it is not a regular file"}, {"zero.ini", "it is not a regular file"}};
  for (const Case& c : cases) {
    IniStore ini;
    ini.writeInteger("Old", "k", 1);
    std::ostringstream err;
    EXPECT_FALSE(loadSettingsFile(ini, dir + "/" + c.name, err)) << c.name;
    EXPECT_TRUE(ini.sections().empty()) << c.name;
    EXPECT_EQ(err.str(), "Quorvane Laser Control: the settings file " + dir + "/" + c.name +
                             " is not read: " + c.reason + "\n");
  }
  IniStore ini;
  std::ostringstream err;
  EXPECT_FALSE(loadSettingsFile(ini, dir + "/missing.ini", err));
  EXPECT_EQ(err.str(), "");  // a missing file is no news
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((dir + "/theirs.ini").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(loadSettingsFile(ini, dir + "/theirs.ini", err));
    EXPECT_NE(err.str().find("theirs.ini is not read: it belongs to the user nobody"), std::string::npos) << err.str();
  }
}

// Saving leaves a file the operator made read-only as it is (one line says so), writes through
// a link to the file it leads to, and never replaces what is no regular file.
TEST_F(ProgramFiles, SavingRespectsAReadOnlyFileAndWritesThroughALink) {
  const std::string dir = make("program");
  IniStore ini;
  ini.writeInteger("Laser", "Port", 7);

  const std::string readOnly = dir + "/ro.ini";
  writeFile(readOnly, "[Laser]\nPort=2\n");
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  std::ostringstream err;
  EXPECT_FALSE(saveSettingsFile(ini, readOnly, err));
  EXPECT_EQ(err.str(), "Quorvane Laser Control: the settings file " + readOnly +
                           " is read-only; it is left as it is\n");
  EXPECT_EQ(readFile(readOnly), "[Laser]\nPort=2\n");

  make("real");
  const std::string target = root.file("real/settings.ini"), link = dir + "/link.ini";
  writeFile(target, "[Laser]\nPort=2\n");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  err.str("");
  EXPECT_TRUE(saveSettingsFile(ini, link, err)) << err.str();
  EXPECT_EQ(readFile(target), "[Laser]\nPort=7\n");
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // A link to a read-only file leaves it alone too.
  ASSERT_EQ(::chmod(target.c_str(), 0), 0);
  EXPECT_FALSE(saveSettingsFile(ini, link, err));
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);

  const std::string device = dir + "/device.ini";
  ASSERT_EQ(::symlink("/dev/null", device.c_str()), 0);
  err.str("");
  EXPECT_FALSE(saveSettingsFile(ini, device, err));
  EXPECT_EQ(err.str(), "Quorvane Laser Control: the settings file " + device +
                           " is not a regular file; it is left as it is\n");
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
}  // namespace qv
