/*
 * Pins down the exact texts the console shows and parses: numbers with unit prefixes, typed
 * frequencies and currents, serial labels and window captions, port and code-list messages, and
 * recording file names. Other tests cover which commands reach the terminal, how command lists are
 * split, and how the frequency field reacts key by key. Each test feeds fixed inputs and compares
 * whole strings, including the "\r\n" breaks of multi-line messages.
 */
#include "console/ConsoleTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

// The prefix is chosen from the unrounded value: 999.999 rounds to "1000.00" with no k, while 1000
// gives "1.00k". The sign is kept, so -1500 gives "-1.50k".
TEST(ShowValue, PrefixesAndTwoDecimals) {
  const std::pair<double, const char*> cases[] = {
      {12.5, "12.50"},      {20000, "20.00k"},  {2500000, "2.50M"}, {-1500, "-1.50k"},
      {999.999, "1000.00"}, {1000, "1.00k"},    {0, "0.00"},        {100000, "100.00k"},
      {NAN, "NAN"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(ShowValue(value), text) << value;
}

TEST(ParseFrequencyText, SuffixesBlanksAndErrors) {
  struct Case {
    const char* text;
    TFrequencyText::Kind kind;
    double value;
  };
  // Only a lowercase k or an uppercase M is accepted as a suffix, so "1.5K" is Invalid.
  // Surrounding blanks are trimmed, blanks alone give Empty, and a leading or trailing point is
  // allowed.
  const Case cases[] = {
      {"1.5k", TFrequencyText::Value, 1500},  {"20M", TFrequencyText::Value, 20000000},
      {" 50 ", TFrequencyText::Value, 50},    {"", TFrequencyText::Empty, 0},
      {"   ", TFrequencyText::Empty, 0},      {"k", TFrequencyText::Invalid, 0},
      {"1,5", TFrequencyText::Invalid, 0},    {"1.5K", TFrequencyText::Invalid, 0},
      {"0x10", TFrequencyText::Invalid, 0},   {"inf", TFrequencyText::Invalid, 0},
      {"20.", TFrequencyText::Value, 20},     {".5k", TFrequencyText::Value, 500},
  };
  for (const Case& c : cases) {
    const TFrequencyText r = ParseFrequencyText(c.text);
    EXPECT_EQ(r.kind, c.kind) << c.text;
    // The value is compared only for Value results; Empty and Invalid results are checked by kind
    // alone.
    if (c.kind == TFrequencyText::Value) {
      EXPECT_DOUBLE_EQ(r.value, c.value) << c.text;
    }
  }
}

TEST(SerialTexts, LabelsAndCaptions) {
  // AdjustSerial adds 100 to values from 1 to 99 (57 becomes 157, 99 becomes 199) and leaves 0 and
  // 100 unchanged. With two serials the head number is padded to four places.
  EXPECT_EQ(SerialLabel(AdjustSerial(57)), "SN 157");
  EXPECT_EQ(SerialLabel(1234, AdjustSerial(57)), "SN1234 (PS 157)");
  EXPECT_EQ(SerialLabel(0, 157), "SN   0 (PS 157)");
  EXPECT_EQ(AdjustSerial(0), 0);
  EXPECT_EQ(AdjustSerial(99), 199);
  EXPECT_EQ(AdjustSerial(100), 100);

  // Serial 0 adds a prefix to the caption but not to the application title.
  EXPECT_EQ(CaptionText(0), "TESSARIX - Quorvane Laser Control");
  EXPECT_EQ(ApplicationTitle(0), "Quorvane Laser Control");
  EXPECT_EQ(CaptionText(157), "SN 157 - Quorvane Laser Control");
  EXPECT_EQ(ApplicationTitle(1234), "SN1234 - Quorvane Laser Control");
  // Generation 3 shows the head serial (0 when none), others the power-supply serial.
  EXPECT_EQ(CaptionSerial(3, 57, 12), 157);
  EXPECT_EQ(CaptionSerial(3, 0, 57), 0);
  // In generation 3, -32767 counts as no head serial and gives 0. Generation 2 ignores the head
  // and adjusts the supply serial 57 to 157.
  EXPECT_EQ(CaptionSerial(3, -32767, 57), 0);
  EXPECT_EQ(CaptionSerial(2, -32767, 57), 157);
  // 0x12345 comes back as 0x2345, its low 16 bits.
  EXPECT_EQ(CaptionSerial(3, 0x12345, 1), 0x2345);
}

TEST(PortMessage, ExactTextAndPermissionLine) {
  EXPECT_EQ(PortMessage(3),
            "Cannot open port: COM3. \r\n\r\nPlease check:\r\n1) if the port number is correct, "
            "\r\n2) if another program is using this port.");
  // The optional line is appended after one more "\r\n".
  EXPECT_EQ(PortMessage(3, "3) if you may use it."), PortMessage(3) + "\r\n3) if you may use it.");
}

TEST(CodeLists, ExplainedAndBareCodes) {
  const std::map<int, std::string> table = {{80, "Temperature of Laser 1 is too high."}};
  const TExplainFn explain = [&](int code) -> std::optional<std::string> {
    auto it = table.find(code);
    if (it == table.end()) return std::nullopt;
    return it->second;
  };
  // The explained code is followed by two spaces and its text. The unexplained 1042 ends as
  // "[1042] ".
  EXPECT_EQ(ErrorListText({80, 1042}, explain),
            "Laser error list\r\n-----------------\r\n[80]  Temperature of Laser 1 is too "
            "high.\r\n[1042] ");
  // An empty list gives only the heading and its dashes, with no trailing break.
  EXPECT_EQ(WarningListText({}, explain), "Laser warning list\r\n-----------------");
}

TEST(RecordingFileName, HeadSerialZeroFilled) {
  std::tm t{};
  t.tm_year = 2014 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  // std::tm counts years from 1900 and months from 0, so these fields print as 2014-03-05. The
  // serial is zero-filled to four digits, and 12345 keeps all five.
  EXPECT_EQ(RecordingFileName(157, t), "SN0157_2014-03-05_140709_LT.qlp");
  EXPECT_EQ(RecordingFileName(23, t), "SN0023_2014-03-05_140709_LT.qlp");
  EXPECT_EQ(RecordingFileName(12345, t), "SN12345_2014-03-05_140709_LT.qlp");
}

TEST(ShowsInTerminal, PasswordCommandIsHidden) {
  const std::pair<const char*, bool> cases[] = {
      {"w01 secret", false}, {"w1 x", false},   {"W01 1.5", false}, {"w$1 x", false},
      {"w011 5", true},      {"w01", true},     {"w 1 x", true},    {"r01", true},
      {"w60 1", true},       {"w1", true},      {"w01x 3", true},   {"w02 1", true},
  };
  // Hidden only when a w or W command in the forms "01", "1" or "$1" has an argument after a
  // space. The bare command, "w011", "w01x" and other command numbers stay shown.
  for (const auto& [text, shown] : cases) EXPECT_EQ(ShowsInTerminal(text), shown) << text;
}

TEST(CommandLists, PasswordAndSplitting) {
  // Commas in the password become points. Splitting trims blanks and drops empty pieces.
  EXPECT_EQ(PasswordCommand("1,2,3"), "w01 1.2.3");
  EXPECT_EQ(SplitCommandList(" r01 | r60 "), (std::vector<std::string>{"r01", "r60"}));
  EXPECT_EQ(SplitCommandList("|| r01 ||"), (std::vector<std::string>{"r01"}));
  EXPECT_TRUE(SplitCommandList("  ").empty());
}

TEST(CommandLists, TypedLettersBecomeLowerCase) {
  EXPECT_EQ(TypedCommandText("R01|W60 1"), "r01|w60 1");
  // Windows-1252 letters: \xC4 and \xDE have lower forms, the multiplication sign \xD7 has none.
  EXPECT_EQ(TypedCommandText("\xC4\xDE\xD7\x8A\x9F\xB0"), "\xE4\xFE\xD7\x9A\xFF\xB0");
}

TEST(FrequencyKeyPress, DigitsPointAndSuffix) {
  TEditField f;
  const auto type = [&](const std::string& keys) {
    for (char k : keys) FrequencyKeyPress(f, k);
  };
  // A typed m becomes the M suffix, and the caret is left before it at position 2.
  type("20m");
  EXPECT_EQ(f.text, "20M");
  EXPECT_EQ(f.selStart, 2u);  // the caret before the suffix
  f.selStart = 3;             // even with the caret after it, digits go in front
  type("5");
  EXPECT_EQ(f.text, "205M");
  type("k");
  EXPECT_EQ(f.text, "205k");
  type("x");
  EXPECT_EQ(f.text, "205k");
  // Of the comma and point typed, only one point ends up before the suffix.
  type(",.");
  EXPECT_EQ(f.text, "205.k");
  type("M");  // a trailing point or suffix is replaced, not added to
  EXPECT_EQ(f.text, "205.M");

  TEditField sel{"1.5k", 0, 4};  // a selection is deleted before the suffix goes in
  FrequencyKeyPress(sel, 'm');
  EXPECT_EQ(sel.text, "M");
  // Enter (13) asks for the value to be applied; backspace (8) is passed through to the field.
  EXPECT_TRUE(FrequencyKeyPress(sel, 13).apply);
  EXPECT_TRUE(FrequencyKeyPress(sel, 8).passed);
}

// Typed text replaces a selection first; then the suffix rule applies to what is left.
TEST(FrequencyKeyPress, TypingOverASelection) {
  struct Case {
    TEditField field;
    const char* keys;
    const char* text;
  };
  const Case cases[] = {
      {{"1k", 0, 2}, "1.5M", "1.5M"},   // the tab or a click on the read-out selects it all
      {{"1k", 0, 2}, "5k", "5k"},
      {{"1M", 0, 2}, "150k", "150k"},   // the pulse-rate field
      {{"20k", 1, 2}, "5", "25"},       // "0k" selected: the suffix went with it
      {{"20k", 0, 2}, "5", "5k"},       // the caret is left before the suffix
      {{"1.5k", 1, 2}, ".7", "1.7k"},   // the point selected may be typed again
      {{"1.5k", 3, 1}, ".", "1.5k"},    // another point is still swallowed, selection kept
  };
  for (const Case& c : cases) {
    TEditField f = c.field;
    for (const char* k = c.keys; *k; ++k) FrequencyKeyPress(f, *k);
    EXPECT_EQ(f.text, c.text) << c.field.text << " + " << c.keys;
  }
}

TEST(ParseCurrentText, NegativeIsRefusedNotZero) {
  EXPECT_EQ(ParseCurrentText("12.5").kind, TCurrentText::Value);
  EXPECT_EQ(ParseCurrentText("12.5").value, 12.5);
  EXPECT_EQ(ParseCurrentText("abc").kind, TCurrentText::Unreadable);
  EXPECT_EQ(ParseCurrentText("").kind, TCurrentText::Unreadable);
  EXPECT_EQ(ParseCurrentText("-5").kind, TCurrentText::Negative);
  // -0.004 counts as negative even though it would round to -0.00.
  EXPECT_EQ(ParseCurrentText("-0.004").kind, TCurrentText::Negative);  // not "-0.00"
  const TCurrentText zero = ParseCurrentText("-0");
  EXPECT_EQ(zero.kind, TCurrentText::Value);
  EXPECT_FALSE(std::signbit(zero.value));  // goes out as "0.00"
  // The quoted text is trimmed of surrounding blanks.
  EXPECT_EQ(NegativeCurrentText(" -5 "),
            "'-5' is not a valid current: a nominal current cannot be negative");
}
