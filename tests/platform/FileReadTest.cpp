#include "platform/FileRead.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/TempDir.h"

namespace qv {
namespace {

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Another user of the machine, for files it "planted"; tests run as root here.
uid_t nobody() {
  const struct passwd* pw = ::getpwnam("nobody");
  return pw ? pw->pw_uid : 65534;
}

TEST(FileRead, ReadsARegularFileWholeAndTellsAMissingOne) {
  test::TempDir dir;
  writeFile(dir.file("a.ini"), "[Laser]\nPort=3\n");
  FileRead r = readSmallFile(dir.file("a.ini"), {kSmallFileLimit, true});
  EXPECT_EQ(r.outcome, FileRead::Outcome::Read);
  EXPECT_EQ(r.text, "[Laser]\nPort=3\n");
  EXPECT_EQ(readSmallFile(dir.file("none.ini")).outcome, FileRead::Outcome::Missing);
  EXPECT_EQ(readSmallFile(dir.file("a.ini/under")).outcome, FileRead::Outcome::Missing);
}

// What is not a regular file of a sane size is never read, and nothing blocks: a FIFO without a
// writer, a link to /dev/zero (which would read for ever), a folder, a file over the limit.
TEST(FileRead, WhatIsNoSmallRegularFileIsSkippedWithoutBlocking) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.file("zero").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
  writeFile(dir.file("big"), std::string(101, 'x'));
  struct Case {
    std::string name, reason;
  } cases[] = {{"fifo", "it is not a regular file"},
               {"zero", "it is not a regular file"},
               {"folder", "it is a folder"},
               {"big", "it is larger than 100 bytes"}};
  for (const Case& c : cases) {
    const FileRead r = readSmallFile(dir.file(c.name), {100, false});
    EXPECT_EQ(r.outcome, FileRead::Outcome::Skipped) << c.name;
    EXPECT_EQ(r.reason, c.reason) << c.name;
    EXPECT_TRUE(r.text.empty()) << c.name;
  }
  writeFile(dir.file("exact"), std::string(100, 'x'));
  EXPECT_EQ(readSmallFile(dir.file("exact"), {100, false}).outcome, FileRead::Outcome::Read);
}

// Only what no other user could have written or put there is read when that is asked: the file
// and its folder (and, through a link, the folder of the file it leads to) belong to this user
// or root and are writable by nobody else. The same files read when it is not asked.
TEST(FileRead, WhatAnotherUserCouldHaveWrittenIsSkipped) {
  if (::geteuid() != 0) GTEST_SKIP() << "making files of another user needs root";
  test::TempDir dir;
  const std::string mine = dir.file("mine"), open = dir.file("open"), planted = dir.file("planted");
  ASSERT_EQ(::mkdir(mine.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);  // past the umask
  ASSERT_EQ(::mkdir(planted.c_str(), 0755), 0);
  ASSERT_EQ(::chown(planted.c_str(), nobody(), 0), 0);
  writeFile(mine + "/good.ext", "x");
  writeFile(mine + "/theirs.ext", "x");
  ASSERT_EQ(::chown((mine + "/theirs.ext").c_str(), nobody(), 0), 0);
  writeFile(mine + "/everyone.ext", "x");
  ASSERT_EQ(::chmod((mine + "/everyone.ext").c_str(), 0666), 0);
  writeFile(mine + "/group.ext", "x");
  const struct group* nogroup = ::getgrnam("nogroup");
  ASSERT_NE(nogroup, nullptr);
  ASSERT_EQ(::chown((mine + "/group.ext").c_str(), 0, nogroup->gr_gid), 0);
  ASSERT_EQ(::chmod((mine + "/group.ext").c_str(), 0664), 0);
  writeFile(mine + "/private-group.ext", "x");  // root's group is root's alone
  ASSERT_EQ(::chmod((mine + "/private-group.ext").c_str(), 0664), 0);
  writeFile(open + "/in-open.ext", "x");
  writeFile(planted + "/in-planted.ext", "x");
  ASSERT_EQ(::symlink((open + "/in-open.ext").c_str(), (mine + "/link.ext").c_str()), 0);

  struct Case {
    std::string path, reason;
  } cases[] = {
      {mine + "/good.ext", ""},
      {mine + "/private-group.ext", ""},
      {mine + "/theirs.ext", "it belongs to the user nobody"},
      {mine + "/everyone.ext", "it is writable by every user"},
      {mine + "/group.ext", "it is writable by its group"},
      {open + "/in-open.ext", "its folder " + open + " is writable by every user"},
      {planted + "/in-planted.ext", "its folder " + planted + " belongs to the user nobody"},
      {mine + "/link.ext", "its folder " + open + " is writable by every user"},
  };
  for (const Case& c : cases) {
    const FileRead owned = readSmallFile(c.path, {kSmallFileLimit, true});
    EXPECT_EQ(owned.outcome, c.reason.empty() ? FileRead::Outcome::Read : FileRead::Outcome::Skipped) << c.path;
    EXPECT_EQ(owned.reason, c.reason) << c.path;
    EXPECT_EQ(readSmallFile(c.path).outcome, FileRead::Outcome::Read) << c.path;
  }
}

TEST(FileRead, FollowsAChainOfLinksToItsEnd) {
  test::TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0700), 0);
  writeFile(dir.file("real/settings.ini"), "x");
  ASSERT_EQ(::symlink("real/settings.ini", dir.file("relative").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("relative").c_str(), dir.file("absolute").c_str()), 0);
  ASSERT_EQ(::symlink("gone/new.ini", dir.file("dangling").c_str()), 0);
  EXPECT_EQ(finalLinkTarget(dir.file("absolute")), dir.path() + "/real/settings.ini");
  EXPECT_EQ(finalLinkTarget(dir.file("real/settings.ini")), dir.file("real/settings.ini"));
  EXPECT_EQ(finalLinkTarget(dir.file("dangling")), dir.path() + "/gone/new.ini");
}

}  // namespace
}  // namespace qv
