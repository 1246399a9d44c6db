/*
 * Decides where the settings file and the extension folders are, reads the start settings out of
 * an IniStore with the command line winning, and writes the shutdown settings back. Both
 * locateSettingsFile and extensionFolders depend on programInstalled, which answers "installed"
 * whenever a folder cannot be judged. Start-up runs loadSettingsFile and then readStartSettings;
 * shutdown runs writeShutdownSettings and then saveSettingsFile, which follows links and leaves
 * read-only or non-regular targets alone. consoleSettings and consolePort repeat the same lookup
 * for other programs.
 */
#include "shell/SettingsFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <ostream>

#include "platform/FileRead.h"
#include "shell/Actions.h"

// The machine's extension folder of the prefix the program is installed to, from its bin folder
// (set by the build from the install layout).
#ifndef QV_EXTENSIONS_FROM_BIN
#define QV_EXTENSIONS_FROM_BIN "../share/QVLaserControl/extensions"
#endif

namespace qv {

namespace fs = std::filesystem;

namespace {

// An empty folder gives the bare name, which is then relative to the current directory; a trailing
// slash is not doubled, so "a/" and "b" give "a/b".
std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// stat follows links, so a link to a regular file counts; a dangling link or a folder does not.
bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An integer key within [lo, hi]; anything else gives the default.
long long readRanged(const IniStore& ini, const char* section, const char* key, long long def,
                     long long lo, long long hi) {
  // An out-of-range value gives the default, not the nearest bound: a Port of 300 reads as
  // kDefaultPort, not 256.
  const long long v = ini.readInteger(section, key, def);
  return (v < lo || v > hi) ? def : v;
}

}  // namespace

std::string executablePath() {
  std::error_code ec;
  // A failure yields an empty string, which callers treat as an unknown program.
  const fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string executableFolder() {
  const std::string exe = executablePath();
  return exe.empty() ? std::string() : fs::path(exe).parent_path().string();
}

std::string settingsBaseName(const std::string& programPath) {
  // stem drops only the last extension, so "QVLaserControlv4.bin" gives "QVLaserControlv4"; an
  // empty path has an empty stem and gets kSettingsBaseName.
  const std::string stem = fs::path(programPath).stem().string();
  return stem.empty() ? std::string(kSettingsBaseName) : stem;
}

namespace {

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to /tmp, so the derived folders stay absolute.
  return home && *home ? home : "/tmp";
}

std::string envOr(const char* name, const std::string& otherwise) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, as it does for a missing one.
  return value && *value ? std::string(value) : otherwise;
}

// A colon-separated list; relative entries are ignored, as the XDG standard asks.
std::vector<std::string> folderList(const std::string& text) {
  std::vector<std::string> folders;
  std::size_t at = 0;
  // The test uses <= so that an item after a trailing colon is still visited; "/a::b:" gives only
  // "/a", because empty and relative items are dropped.
  while (at <= text.size()) {
    const std::size_t colon = text.find(':', at);
    const std::string item = text.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    if (!item.empty() && item.front() == '/') folders.push_back(item);
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return folders;
}

bool underFolder(const std::string& path, const std::string& folder) {
  // The appended slash keeps "/usrlocal" from counting as under "/usr".
  return path == folder || path.starts_with(folder + "/");
}

}  // namespace

XdgFolders XdgFolders::fromEnvironment() {
  XdgFolders x;
  const std::string home = homeFolder();
  x.configHome = envOr("XDG_CONFIG_HOME", joinPath(home, ".config"));
  x.configDirs = folderList(envOr("XDG_CONFIG_DIRS", "/etc/xdg"));
  x.dataHome = envOr("XDG_DATA_HOME", joinPath(home, ".local/share"));
  x.dataDirs = folderList(envOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
  return x;
}

bool folderWritable(const std::string& folder) {
  if (folder.empty()) return false;
  std::string probe = joinPath(folder, ".qvwrite-XXXXXX");
  // mkstemp fills in the XXXXXX in place and needs a writable buffer; the probe file is closed and
  // removed at once.
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

bool programInstalled(const std::string& programFolder) {
  // An empty folder, or one that cannot be made canonical, counts as installed, so nothing is ever
  // written beside an unknown program.
  if (programFolder.empty()) return true;
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(programFolder, ec);
  if (ec) return true;
  const std::string path = folder.string();
  if (folder.filename() == "bin") return true;
  for (const char* system : {"/usr", "/opt", "/snap"})
    if (underFolder(path, system)) return true;
  struct stat st {};
  // A missing path, a non-folder, or a folder owned by another user counts as installed; only a
  // folder of the user's own that can be written keeps the files beside the program.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return true;
  return !folderWritable(path);
}

SettingsLocation locateSettingsFile(const std::string& programFolder, const std::string& baseName,
                                    const XdgFolders& xdg) {
  const std::string name = baseName + ".ini";
  if (!programInstalled(programFolder)) {
    const std::string beside = joinPath(programFolder, name);
    return {beside, beside};
  }
  const std::string own = joinPath(joinPath(xdg.configHome, kXdgFolderName), name);
  struct stat st {};
  // lstat is used, so anything at the user's path, even a dangling link, is preferred over the
  // machine-wide defaults; writing it later goes through saveSettingsFile's checks.
  if (::lstat(own.c_str(), &st) == 0) return {own, own};
  for (const std::string& folder : xdg.configDirs) {
    const std::string defaults = joinPath(joinPath(folder, kXdgFolderName), name);
    // The defaults are read but writing goes to the user's own path, so the machine-wide file is
    // never overwritten.
    if (fileExists(defaults)) return {defaults, own};
  }
  return {own, own};
}

std::vector<std::string> extensionFolders(const std::string& programFolder, const XdgFolders& xdg) {
  if (!programInstalled(programFolder)) return {programFolder};
  const std::string end = std::string(kXdgFolderName) + "/extensions";
  std::vector<std::string> folders{joinPath(xdg.dataHome, end)};
  for (const std::string& data : xdg.dataDirs) folders.push_back(joinPath(data, end));
  if (!programFolder.empty())
    folders.push_back((fs::path(programFolder) / QV_EXTENSIONS_FROM_BIN).lexically_normal().string());
  // Each folder once, where it first appears.
  std::vector<std::string> unique;
  for (const std::string& f : folders) {
    // Normalized forms are compared, so "/usr/./share/x" and "/usr/share/x" count as one folder,
    // and the earlier position wins.
    const std::string normal = fs::path(f).lexically_normal().string();
    if (std::find(unique.begin(), unique.end(), normal) == unique.end()) unique.push_back(normal);
  }
  return unique;
}

bool loadSettingsFile(IniStore& ini, const std::string& path, std::ostream& err) {
  // The store is cleared first, so a failed read leaves it empty instead of keeping a previous
  // file's keys.
  ini.clear();
  const FileRead file = readSmallFile(path, {kSmallFileLimit, true});
  // Only a skipped file is reported here; every outcome other than Read returns false.
  if (file.outcome == FileRead::Outcome::Skipped)
    err << "Quorvane Laser Control: the settings file " << path << " is not read: " << file.reason << '\n';
  if (file.outcome != FileRead::Outcome::Read) return false;
  ini.loadFromText(file.text);
  return true;
}

StartSettings readStartSettings(const IniStore& ini, const CommandLineOverrides& overrides) {
  StartSettings s;
  constexpr long long kIntMin = std::numeric_limits<std::int32_t>::min();
  constexpr long long kIntMax = std::numeric_limits<std::int32_t>::max();
  // A port the serial layer cannot open is treated as missing.
  s.port = overrides.port ? *overrides.port
                          : static_cast<int>(readRanged(ini, "Laser", "Port", kDefaultPort, 1, 256));
  s.left = overrides.left ? *overrides.left
                          : static_cast<int>(readRanged(ini, "WindowPosition", "Left", 0, kIntMin, kIntMax));
  s.top = overrides.top ? *overrides.top
                        : static_cast<int>(readRanged(ini, "WindowPosition", "Top", 0, kIntMin, kIntMax));
  s.autoDetect = ini.readBool("Automation", "AutoDetect", kDefaultAutoDetect);
  s.detectInterval = static_cast<std::int32_t>(
      readRanged(ini, "Automation", "DetectInterval", kDefaultDetectInterval, kIntMin, kIntMax));
  for (std::size_t i = 0; i < kHotKeyCount; ++i) {
    const HotKeySlot& slot = hotKeySlots()[i];
    // A value outside 0..0xFFFF falls back to the slot's built-in short-cut.
    s.hotKeys[i] = static_cast<TShortCut>(readRanged(ini, "HotKeys", slot.settingsKey, slot.builtIn, 0, 0xFFFF));
  }
  for (int i = 1; i <= 9; ++i)
    s.presetCurrents[static_cast<std::size_t>(i)] = ini.readString("PresetCurrents", std::to_string(i), "");
  return s;
}

IniStore consoleSettings(const std::string& programFolder) {
  const std::string folder = programFolder.empty() ? executableFolder() : programFolder;
  IniStore ini;
  // The result of the load is ignored: a missing file gives an empty store, and every read then
  // yields its default.
  loadSettingsFile(ini, locateSettingsFile(folder).readPath, std::cerr);
  return ini;
}

int consolePort(const CommandLineOverrides& overrides, const std::string& programFolder) {
  if (overrides.port) return *overrides.port;
  // No overrides are passed here, so the port comes from the store, or else from kDefaultPort.
  return readStartSettings(consoleSettings(programFolder), {}).port;
}

std::int32_t readSeederFrequency(const IniStore& ini) {
  return static_cast<std::int32_t>(readRanged(ini, "Laser", "SeederFrequency", kDefaultSeederFrequency,
                                              std::numeric_limits<std::int32_t>::min(),
                                              std::numeric_limits<std::int32_t>::max()));
}

void writeShutdownSettings(IniStore& ini, const ShutdownSettings& s) {
  ini.writeInteger("Laser", "Port", s.port);
  ini.writeBool("Automation", "AutoDetect", s.options.DetectEnabled);
  ini.writeInteger("Automation", "DetectInterval", s.options.DetectInterval);
  for (std::size_t i = 0; i < kHotKeyCount; ++i)
    ini.writeInteger("HotKeys", hotKeySlots()[i].settingsKey, s.options.HotKeys[i]);
  for (int i = 1; i <= 9; ++i)
    ini.writeString("PresetCurrents", std::to_string(i), s.options.PresetCurrents[static_cast<std::size_t>(i)]);
  // An edge is written only when it moved: a window started by "-LEFT:100" and not moved leaves
  // the file's Left untouched.
  if (s.left != s.startLeft) ini.writeInteger("WindowPosition", "Left", s.left);
  if (s.top != s.startTop) ini.writeInteger("WindowPosition", "Top", s.top);
}

bool saveSettingsFile(const IniStore& ini, const std::string& path, std::ostream& err) {
  // A link is written through: what matters is the file it leads to.
  const std::string target = finalLinkTarget(path);
  struct stat st {};
  // When stat fails (no file yet), these checks are skipped and the save creates the file.
  if (::stat(target.c_str(), &st) == 0) {
    const char* leftAlone = nullptr;
    if (!S_ISREG(st.st_mode))
      leftAlone = "is not a regular file";
    else if ((st.st_mode & 0222) == 0 || (::access(target.c_str(), W_OK) != 0 && errno != EROFS))
      leftAlone = "is read-only";
    if (leftAlone) {
      err << "Quorvane Laser Control: the settings file " << path << " " << leftAlone
          << "; it is left as it is\n";
      return false;
    }
  }
  // A configuration folder made here is the user's alone, as the XDG standard asks.
  (void)createFolders(folderOfPath(target), 0700);
  // errno is cleared so that a stale value is not reported when save fails without setting it.
  errno = 0;
  if (ini.save(target)) return true;
  const int e = errno;
  err << "Quorvane Laser Control: the settings could not be saved to " << path;
  if (e != 0) err << ": " << std::strerror(e);
  err << '\n';
  return false;
}

}  // namespace qv
