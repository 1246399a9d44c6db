#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace qv {
namespace {

// Every byte comes back after a trip through UTF-8, the five bytes the code page leaves
// unassigned included.
TEST(Cp1252, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  const std::string utf8 = cp1252ToUtf8(all);
  EXPECT_TRUE(isUtf8(utf8));
  EXPECT_EQ(utf8ToCp1252(utf8), all);
}

TEST(Cp1252, CharactersLandWhereTheCodePagePutsThem) {
  struct Case {
    const char* cp1252;
    const char* utf8;
  } cases[] = {
      {"25\xB0" "C", "25\xC2\xB0" "C"},             // degree sign, Latin-1 range
      {"\x80", "\xE2\x82\xAC"},                     // euro sign
      {"\x9F", "\xC5\xB8"},                         // Y with diaeresis
      {"\x99", "\xE2\x84\xA2"},                     // trade mark sign
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // unassigned: C1
      {"r01\r", "r01\r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp1252ToUtf8(c.cp1252), c.utf8) << c.utf8;
    EXPECT_EQ(utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
  }
}

// What the code page cannot hold, and bytes that are not UTF-8, become "?" one for one: a
// character for a character, a stray byte for a byte; the text around them is kept.
TEST(Cp1252, WhatTheCodePageLacksBecomesAQuestionMark) {
  struct Case {
    const char* utf8;
    const char* cp1252;
  } cases[] = {
      {"a\xE4\xB8\xAD" "b", "a?b"},       // a character outside the code page
      {"\xF0\x9F\x98\x80", "?"},          // outside the basic plane
      {"a\xFF" "b", "a?b"},               // a byte no UTF-8 has
      {"\xE2\x82", "??"},                 // a character cut off at the end
      {"\xC0\xAF", "??"},                 // an overlong form
      {"\xED\xA0\x80", "???"},            // a surrogate
      {"25\xB0" "C", "25?C"},             // Windows-1252 given where UTF-8 was expected
  };
  for (const Case& c : cases) EXPECT_EQ(utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
}

TEST(Cp1252, TellsUtf8FromOtherBytes) {
  EXPECT_TRUE(isUtf8(""));
  EXPECT_TRUE(isUtf8("plain"));
  EXPECT_TRUE(isUtf8("Caf\xC3\xA9 \xE2\x82\xAC"));
  EXPECT_FALSE(isUtf8("Caf\xE9"));
  EXPECT_FALSE(isUtf8("\xE2\x82"));
  EXPECT_FALSE(isUtf8("\xED\xA0\x80"));
  // Longer than one step of the check: a fault at the very end is still seen.
  std::string long_text;
  for (int i = 0; i < 5000; ++i) long_text += "\xE4\xB8\xAD";
  EXPECT_TRUE(isUtf8(long_text));
  EXPECT_FALSE(isUtf8(long_text + "\xE4"));
  // Repaired: well-formed characters stay, each stray byte becomes U+FFFD.
  EXPECT_EQ(validUtf8("Caf\xC3\xA9"), "Caf\xC3\xA9");
  EXPECT_EQ(validUtf8("Caf\xE9!"), "Caf\xEF\xBF\xBD!");
  EXPECT_EQ(validUtf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Each thread converts with descriptors of its own.
TEST(Cp1252, ConvertsOnSeveralThreadsAtOnce) {
  auto work = [] {
    for (int i = 0; i < 2000; ++i)
      if (utf8ToCp1252(cp1252ToUtf8("\x80\xB0\x81 x")) != "\x80\xB0\x81 x") return false;
    return true;
  };
  bool a = false, b = false;
  std::thread t1([&] { a = work(); });
  std::thread t2([&] { b = work(); });
  t1.join();
  t2.join();
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
}

// The terminal-like lines of the tool and the virtual laser's log show every byte, on one line.
TEST(VisibleControls, ControlBytesBecomeEscapes) {
  EXPECT_EQ(visibleControls("r01\r\n\tx\x01\x1B\x7F\xC3\xA9 ok"),
            "r01\\r\\n\\tx\\x01\\x1B\\x7F\xC3\xA9 ok");
  EXPECT_EQ(visibleControls(std::string("\0", 1)), "\\x00");
}

}  // namespace
}  // namespace qv
