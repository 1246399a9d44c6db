// The small files the programs take from the disk (settings, extension files), read so that no
// file can hang, flood or steer them: only a regular file is read, never more than a size limit,
// and its open never blocks (a FIFO or a device given in its place reads as skipped, without
// being opened). Where asked, a file is read only when no other user could have written it or
// put it there, as ssh treats its configuration: the file and its folder belong to this user or
// to root, and neither is writable by group or others (a group that is the owner's own private
// group counts as the owner).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace qv {

constexpr std::size_t kSmallFileLimit = 1 << 20;

struct FileRead {
  enum class Outcome {
    Read,     // text holds the file
    Missing,  // no such file
    Skipped,  // a file that is not to be read; reason says why
    Failed,   // it could not be read (no permission, an I/O error); error holds errno
  };
  Outcome outcome = Outcome::Missing;
  std::string text;
  std::string reason;  // for Skipped: a few words ("not a regular file"), to follow the path
  int error = 0;
};

struct FileReadRules {
  std::size_t maxBytes = kSmallFileLimit;
  bool ownedOnly = false;  // only files and folders that no other user could have changed
};

FileRead readSmallFile(const std::string& path, const FileReadRules& rules = {});

// Why a file or folder with this status could have been changed by a user other than `uid` and
// root ("it belongs to the user nobody", "it is writable by every user"); empty when it could
// not.
std::string changeableByOthers(const struct stat& st, uid_t uid);

// The path that a chain of symbolic links ends at (relative links taken from the folder of the
// link); the path itself when it is no link. A dangling chain gives the missing path it names.
std::string finalLinkTarget(const std::string& path);

// The folder part of a path ("." for a bare name).
std::string folderOfPath(const std::string& path);

// Creates the folder and the folders above it where missing, each new one with `mode` (before
// the umask). 0 on success, else the errno of the level that could not be made.
int createFolders(const std::string& path, mode_t mode);

}  // namespace qv
