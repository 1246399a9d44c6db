/*
 * Maps port numbers to device paths and lists the ports present. A port is looked up as a "COM<n>"
 * link in up to three folders in order: the one named by QVLASER_PORTS_DIR, the user's ports
 * folder and /dev/qvlaser. Failing those, a fixed table of serial device names is used.
 * currentPortFolders gathers the folders, and drops the user folder when XDG_RUNTIME_DIR is unset
 * and the folder fails the ownership checks. devicePathForPort and enumeratePorts accept such a
 * set, or gather it themselves. With QVLASER_PORTS_ONLY set, only the environment folder is used
 * and the table never is.
 */
#include "platform/PortMap.h"

#include "platform/FileRead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

namespace qv {
namespace {

// lstat does not follow the link, so a dangling link still counts and the port resolves to it
// rather than to a later folder.
bool linkPresent(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// stat follows links, so only an existing target counts.
bool devicePresent(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string tableDevice(int port) {
  // Port 1 gives /dev/ttyS0, 33 gives /dev/ttyUSB0 and 70 gives /dev/ttyACM5. Numbers outside 1 to
  // 96 give nothing.
  if (port >= 1 && port <= 32) return "/dev/ttyS" + std::to_string(port - 1);
  if (port >= 33 && port <= 64) return "/dev/ttyUSB" + std::to_string(port - 33);
  if (port >= 65 && port <= 96) return "/dev/ttyACM" + std::to_string(port - 65);
  return {};
}

// Adds the ports whose "COM<n>" links stand in dir; false when dir cannot be listed.
bool collectLinks(const std::string& dir, std::set<int>& ports) {
  if (dir.empty()) return false;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return false;
  for (const auto& entry : it) {
    // Entries whose names do not parse are ignored, and an entry counts whatever its file type.
    if (auto n = parsePortName(entry.path().filename().string())) ports.insert(*n);
  }
  return true;
}

}  // namespace

std::string environmentPortsDirectory() {
  const char* env = std::getenv("QVLASER_PORTS_DIR");
  return env ? std::string(env) : std::string();
}

bool portsFolderOnly() {
  const char* env = std::getenv("QVLASER_PORTS_ONLY");
  // Unset, empty or "0" means off; any other text, even "no", means on.
  return env && *env && std::string(env) != "0";
}

namespace {
bool runtimeFolderSet() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime;
}
}  // namespace

std::string defaultPortsDirectory() {
  if (runtimeFolderSet()) return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/qvlaser/ports";
  return "/tmp/qvlaser-" + std::to_string(::getuid()) + "/ports";
}

std::string privatePortsFolderProblem(const std::string& portsFolder) {
  const std::size_t slash = portsFolder.rfind('/');
  // The parent folder is checked before the folder itself. A path with a single component, or one
  // directly under "/", has no parent to check.
  const std::string above = slash == std::string::npos || slash == 0 ? std::string() : portsFolder.substr(0, slash);
  for (const std::string& folder : {above, portsFolder}) {
    if (folder.empty()) continue;
    struct stat st {};
    // lstat lets a link be reported as a link instead of being followed.
    if (::lstat(folder.c_str(), &st) != 0) return {};  // not there yet: nothing to trust or fear
    if (S_ISLNK(st.st_mode)) return folder + " is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
    // Only the real uid is accepted here, not root as in changeableByOthers.
    if (st.st_uid != ::getuid()) return folder + " belongs to another user (number " + std::to_string(st.st_uid) + ")";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return folder + " is writable by other users";
  }
  return {};
}

std::string preparePortsFolder(const std::string& folder) {
  // New levels get 0700, while existing ones keep their mode, which is why the check follows.
  if (const int e = createFolders(folder, 0700); e != 0)
    return "cannot create the ports folder " + folder + ": " + std::strerror(e);
  // Only the default folder outside a runtime folder is checked; a folder under XDG_RUNTIME_DIR or
  // one from the environment is not.
  if (!runtimeFolderSet() && folder == defaultPortsDirectory()) {
    const std::string problem = privatePortsFolderProblem(folder);
    if (!problem.empty()) return problem;
  }
  return {};
}

std::string systemPortsDirectory() {
  return "/dev/qvlaser";
}

std::string publishPortsDirectory() {
  std::string env = environmentPortsDirectory();
  return env.empty() ? defaultPortsDirectory() : env;
}

std::string portName(int port) {
  return "COM" + std::to_string(port);
}

std::optional<int> parsePortName(const std::string& name) {
  // "COM" plus one to three digits, so the number cannot overflow int.
  if (name.size() < 4 || name.size() > 6) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return std::nullopt;
  }
  // A leading zero is refused, so each port has one name: "COM01" gives nothing, while "com1"
  // gives 1.
  if (name[3] == '0') return std::nullopt;
  int n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
    n = n * 10 + (name[i] - '0');
  }
  if (n < kMinPort || n > kMaxPort) return std::nullopt;
  return n;
}

PortFolders currentPortFolders() {
  PortFolders f;
  f.environment = environmentPortsDirectory();
  f.environmentOnly = portsFolderOnly();
  if (!f.environmentOnly) {
    f.user = defaultPortsDirectory();
    f.system = systemPortsDirectory();
    // Without a runtime folder of the user's own, the default one lies in /tmp, where another
    // user may have made it first, with links to a laser of theirs.
    if (!runtimeFolderSet()) {
      const std::string problem = privatePortsFolderProblem(f.user);
      if (!problem.empty()) {
        // The check runs on every call, but the message is printed once per process.
        static std::once_flag said;
        std::call_once(said, [&] {
          std::fprintf(stderr, "Quorvane Laser Control: the ports folder %s is not used: %s\n",
                       f.user.c_str(), problem.c_str());
        });
        // An emptied folder is skipped by devicePathForPort and by collectLinks.
        f.user.clear();
      }
    }
  }
  return f;
}

std::string devicePathForPort(int port) {
  return devicePathForPort(port, currentPortFolders());
}

std::string devicePathForPort(int port, const PortFolders& folders) {
  if (port < kMinPort || port > kMaxPort) return {};
  // The first folder holding a link for the port wins; empty entries are skipped.
  for (const std::string* dir : {&folders.environment, &folders.user, &folders.system}) {
    if (dir->empty()) continue;
    std::string path = *dir + "/" + portName(port);
    if (linkPresent(path)) return path;
    // In environment-only mode the user and system entries are empty, so a missing link in the
    // environment folder ends the search.
    if (folders.environmentOnly) return {};
  }
  if (folders.environmentOnly) return {};
  return tableDevice(port);
}

std::optional<std::vector<int>> enumeratePorts() {
  return enumeratePorts(currentPortFolders());
}

std::optional<std::vector<int>> enumeratePorts(const PortFolders& folders) {
  std::set<int> ports;
  bool listed = collectLinks(folders.environment, ports);
  if (folders.environmentOnly) {
    if (!listed) return std::nullopt;
    return std::vector<int>(ports.begin(), ports.end());
  }
  // collectLinks stands first in each expression, so it runs even when listed is already true.
  listed = collectLinks(folders.user, ports) || listed;
  listed = collectLinks(folders.system, ports) || listed;
  std::error_code ec;
  // A readable /dev counts as listed even when no device is found, giving an empty list rather
  // than nothing.
  if (std::filesystem::is_directory("/dev", ec)) {
    listed = true;
    for (int n = 1; n <= 96; ++n) {
      if (devicePresent(tableDevice(n))) ports.insert(n);
    }
  }
  if (!listed) return std::nullopt;
  return std::vector<int>(ports.begin(), ports.end());
}

}  // namespace qv
