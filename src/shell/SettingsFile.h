// The console's settings file: named after the window's program (QVLaserControlv4.ini), where it
// lives, what is read from it at start and what is written back at shutdown. The store itself is
// qv::IniStore.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/IniStore.h"
#include "settings/Options.h"
#include "shell/CommandLine.h"

namespace qv {

constexpr const char* kSettingsBaseName = "QVLaserControlv4";
constexpr std::int32_t kDefaultSeederFrequency = 20000000;
// The port, automatic detection and its interval (ms) when the settings name none.
constexpr int kDefaultPort = 1;
constexpr bool kDefaultAutoDetect = true;
constexpr std::int32_t kDefaultDetectInterval = 50;

// The running program's file and folder (from /proc/self/exe); empty when unknown.
std::string executablePath();
std::string executableFolder();
// The settings file's name, without ".ini", for a program: the program's file name without its
// extension, so a renamed window keeps its own settings; kSettingsBaseName for an unknown program.
std::string settingsBaseName(const std::string& programPath);

// The XDG base folders, from the environment with the standard's defaults.
struct XdgFolders {
  std::string configHome;               // $XDG_CONFIG_HOME, else ~/.config
  std::vector<std::string> configDirs;  // $XDG_CONFIG_DIRS, else /etc/xdg
  std::string dataHome;                 // $XDG_DATA_HOME, else ~/.local/share
  std::vector<std::string> dataDirs;    // $XDG_DATA_DIRS, else /usr/local/share:/usr/share
  static XdgFolders fromEnvironment();
};
// The programs' folder name inside each of them.
constexpr const char* kXdgFolderName = "QVLaserControl";

// True when a file can be created in the folder (tried, not guessed from the mode bits).
bool folderWritable(const std::string& folder);

// Where the programs keep their files, one rule for all of them. A program is installed when
// its folder is a "bin" folder, lies under /usr, /opt or /snap, or is not a folder of the
// running user's own that the user can write (an unknown folder included); an installed program
// never writes beside itself. Any other program (run from its build tree, or from a folder the
// user unpacked it into) keeps its settings and extension files beside itself.
bool programInstalled(const std::string& programFolder);

// Beside a program that is not installed: "<base>.ini" in its folder, read and written.
// Installed: written to the user's configuration folder (XDG_CONFIG_HOME/QVLaserControl); read
// from there once it exists, until then from the first machine-wide default file
// (XDG_CONFIG_DIRS, /etc/xdg/QVLaserControl/<base>.ini) that exists.
struct SettingsLocation {
  std::string readPath;
  std::string writePath;
};
SettingsLocation locateSettingsFile(const std::string& programFolder,
                                    const std::string& baseName = kSettingsBaseName,
                                    const XdgFolders& xdg = XdgFolders::fromEnvironment());

// The folders extension files are read from, a file in an earlier folder hiding one of the same
// name in a later one. Not installed: the program's folder. Installed: the data folders, the
// user's first (XDG_DATA_HOME/QVLaserControl/extensions, then each of XDG_DATA_DIRS with the same
// end), then the one of the prefix the program was installed to (<bin>/../share/...).
std::vector<std::string> extensionFolders(const std::string& programFolder,
                                          const XdgFolders& xdg = XdgFolders::fromEnvironment());

// Reads the settings file into the store; a file that is not a regular file of a sane size, or
// that another user could have written (platform/FileRead.h), reads as missing, with one line
// on `err` naming it. False when nothing was read.
bool loadSettingsFile(IniStore& ini, const std::string& path, std::ostream& err);

// What start-up takes from the store and the command line.
struct StartSettings {
  int port = 1;
  int left = 0;
  int top = 0;
  bool autoDetect = true;
  std::int32_t detectInterval = 50;
  std::array<TShortCut, kHotKeyCount> hotKeys{};  // built-in short-cuts where the file has none
  std::array<std::string, 10> presetCurrents;     // [1]..[9]
};
StartSettings readStartSettings(const IniStore& ini, const CommandLineOverrides& overrides);

// The window's settings file (QVLaserControlv4.ini) as another program (qvlaser-cli) finds it
// from its own folder by the rule above; programFolder empty = the running program's folder.
IniStore consoleSettings(const std::string& programFolder = {});
// The port the window would use, for other programs: the command line's, else the one in the
// window's settings file, else 1.
int consolePort(const CommandLineOverrides& overrides, const std::string& programFolder = {});

// "Laser" "SeederFrequency", read at each connection of a pulse-picker laser; never written.
std::int32_t readSeederFrequency(const IniStore& ini);

// What shutdown writes: the port in use, the live options, and the window edges against the
// ones applied at start ("WindowPosition" keys only for an edge that moved).
struct ShutdownSettings {
  int port = 1;
  TOptions options;
  int left = 0, top = 0;
  int startLeft = 0, startTop = 0;
};
void writeShutdownSettings(IniStore& ini, const ShutdownSettings& s);

// Saves the store atomically; through a symbolic link, the file it leads to. A file the operator
// made read-only (or that this user may not write), and anything that is not a regular file, is
// left alone. On failure, or when the file was left alone, says so in one line on `err` and
// returns false.
bool saveSettingsFile(const IniStore& ini, const std::string& path, std::ostream& err);

}  // namespace qv
