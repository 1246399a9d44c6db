// A file system of a few kilobytes that fills up as a full disk does: a tmpfs mounted on a
// temporary folder for the test's life. Mounting needs root; without it mounted() is false and
// the test skips itself.
#pragma once

#include <string>

#include "support/TempDir.h"

namespace qv::test {

class SmallFilesystem {
 public:
  explicit SmallFilesystem(int kilobytes = 8);
  ~SmallFilesystem();
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }  // why it is not mounted
  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  // Writes a file of zeros until the file system has no room left.
  void fill(const std::string& name = "filler");

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace qv::test
