/*
 * Reads small files so that nothing put at a path can block, flood or steer the reader, and judges
 * whether a file or folder could have been changed by another user. readSmallFile first stats the
 * name and then opens it without blocking. It checks with fstat that the opened file is the one it
 * looked at. When ownedOnly is asked, it checks the file through changeableByOthers and its
 * folders through foldersProblem. Only then does it read in 64 KiB pieces up to the size limit.
 * Each early exit closes the descriptor and reports Missing, Skipped with a reason, or Failed with
 * errno.
 */
#include "platform/FileRead.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

namespace qv {

namespace {

// Looks up the account with the reentrant getpwuid_r into a 16 KiB buffer. An error or no entry
// gives nothing, so ownerText falls back to the number and ownersPrivateGroup answers false. When
// primaryGroup is given it receives the account's primary group.
std::optional<std::string> userName(uid_t uid, gid_t* primaryGroup = nullptr) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return std::nullopt;
  if (primaryGroup) *primaryGroup = found->pw_gid;
  return std::string(found->pw_name);
}

// The owner's private group (Debian's user private groups): named like the owner, the owner's
// primary group, and no other member. Writable by it means writable by the owner alone.
bool ownersPrivateGroup(const struct stat& st) {
  gid_t primary = 0;
  const std::optional<std::string> owner = userName(st.st_uid, &primary);
  if (!owner || primary != st.st_gid) return false;
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return false;
  if (*owner != found->gr_name) return false;
  // Any listed member other than the owner rules the group out; an empty member list passes.
  for (char** member = found->gr_mem; *member; ++member)
    if (*owner != *member) return false;
  return true;
}

std::string ownerText(uid_t uid) {
  const std::optional<std::string> name = userName(uid);
  return name ? "the user " + *name : "the user number " + std::to_string(uid);
}

FileRead skipped(std::string reason) {
  FileRead r;
  r.outcome = FileRead::Outcome::Skipped;
  r.reason = std::move(reason);
  return r;
}

FileRead failed(int error) {
  FileRead r;
  // ENOTDIR counts as missing: in a path such as a/b where a is a file, the path names nothing,
  // and the file is not merely unreadable.
  r.outcome = error == ENOENT || error == ENOTDIR ? FileRead::Outcome::Missing : FileRead::Outcome::Failed;
  r.error = error;
  return r;
}

// The file's folder and, for a link, the folder of the file it leads to: either could let
// another user put a file of their choice there.
std::string foldersProblem(const std::string& path, uid_t uid) {
  std::vector<std::string> folders{folderOfPath(path)};
  char resolved[PATH_MAX];
  // realpath resolves every link on the way. When it fails, as for a dangling link, only the
  // folder of the given path is checked.
  if (::realpath(path.c_str(), resolved)) {
    const std::string real = folderOfPath(resolved);
    if (real != folders.front()) folders.push_back(real);
  }
  for (const std::string& folder : folders) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return "its folder " + folder + " cannot be examined";
    const std::string problem = changeableByOthers(st, uid);
    // The reason from changeableByOthers begins with "it", which is cut off: "it is writable by
    // every user" becomes "its folder /a is writable by every user".
    if (!problem.empty()) return "its folder " + folder + (problem.starts_with("it ") ? problem.substr(2) : problem);
  }
  return {};
}

}  // namespace

std::string changeableByOthers(const struct stat& st, uid_t uid) {
  // Root's ownership is accepted alongside uid's; any other owner rules the file out before its
  // mode bits are looked at.
  if (st.st_uid != 0 && st.st_uid != uid) return "it belongs to " + ownerText(st.st_uid);
  if (st.st_mode & S_IWOTH) return "it is writable by every user";
  // Group write passes only for the owner's private group; any other writable group is a reason.
  if ((st.st_mode & S_IWGRP) && !ownersPrivateGroup(st)) return "it is writable by its group";
  return {};
}

FileRead readSmallFile(const std::string& path, const FileReadRules& rules) {
  // What the name leads to is looked at before it is opened: opening a FIFO or a serial device
  // can block or act on hardware.
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) return failed(errno);
  if (!S_ISREG(before.st_mode)) return skipped(S_ISDIR(before.st_mode) ? "it is a folder" : "it is not a regular file");
  const std::string tooLarge = "it is larger than " + std::to_string(rules.maxBytes) + " bytes";
  // The size from stat is a first check only; growth between stat and read is caught by the read
  // loop.
  if (static_cast<std::size_t>(before.st_size) > rules.maxBytes) return skipped(tooLarge);
  // O_NONBLOCK keeps the open from waiting, for instance on a FIFO swapped in after the stat.
  // O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  struct stat st {};
  // The same device and inode as the stat before shows that the name was not swapped for another
  // file between the two looks.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != before.st_ino || st.st_dev != before.st_dev) {
    ::close(fd);
    return skipped("it was replaced while it was opened");
  }
  if (rules.ownedOnly) {
    // The effective uid is used: it is the identity the file is opened with.
    const uid_t uid = ::geteuid();
    std::string problem = changeableByOthers(st, uid);
    // The folders are checked only when the file itself passes, so the first problem found becomes
    // the reason.
    if (problem.empty()) problem = foldersProblem(path, uid);
    if (!problem.empty()) {
      ::close(fd);
      return skipped(problem);
    }
  }
  FileRead r;
  r.outcome = FileRead::Outcome::Read;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return failed(e);
    }
    if (n == 0) break;
    r.text.append(buffer, static_cast<std::size_t>(n));
    // The check comes after each append, so the text can hold at most maxBytes plus one 64 KiB
    // piece before the read gives up.
    if (r.text.size() > rules.maxBytes) {  // it grew since it was looked at
      ::close(fd);
      return skipped(tooLarge);
    }
  }
  ::close(fd);
  return r;
}

std::string finalLinkTarget(const std::string& path) {
  std::string at = path;
  // At most 40 links are followed, so a loop of links still ends.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    // A link's st_size is its target's length; 0 falls back to PATH_MAX. The extra byte lets a
    // full buffer show that the target was cut short.
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(at.c_str(), buffer.data(), buffer.size());
    // A target longer than announced, or a failed readlink, stops the walk at the link reached so
    // far.
    if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return at;
    const std::string target(buffer.data(), static_cast<std::size_t>(n));
    if (target.empty()) return at;
    // A relative target is joined to the link's folder: the link /etc/a/x leading to ../y
    // continues at /etc/a/../y.
    at = target.front() == '/' ? target : folderOfPath(at) + "/" + target;
  }
  return at;  // a loop of links: the last one looked at stands for the file
}

int createFolders(const std::string& path, mode_t mode) {
  std::size_t from = 0;
  while (from < path.size()) {
    // Searching from from + 1 keeps a leading slash in the first level: "/a/b" gives "/a", then
    // "/a/b".
    std::size_t slash = path.find('/', from + 1);
    if (slash == std::string::npos) slash = path.size();
    const std::string level = path.substr(0, slash);
    from = slash;
    // The root, "." and ".." alone need no mkdir. A doubled or trailing slash gives a level
    // already made, which EEXIST lets pass.
    if (level.empty() || level == "/" || level == "." || level == "..") continue;
    // EEXIST passes even when the existing name is a file; the final stat turns that into ENOTDIR.
    if (::mkdir(level.c_str(), mode) != 0 && errno != EEXIST) return errno;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// For example "a/b" gives "a", "/a" gives "/" and "name" gives ".".
std::string folderOfPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace qv
