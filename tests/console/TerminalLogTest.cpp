#include "console/TerminalLog.h"

#include <gtest/gtest.h>

#include <random>

using qv::LogColour;

TEST(TerminalLog, CommandsRedAnswersBlueAtTheTabStop) {
  qv::TerminalLog log;
  log.Sent("r01");
  log.Received("S/N: 57\r\n");
  log.Sent("r60");
  log.Received("LASER_OFF\r");
  log.Received("\n");
  EXPECT_EQ(log.Text(), "r01\tS/N: 57\r\nr60\tLASER_OFF\r\n");
  ASSERT_EQ(log.Runs().size(), 4u);
  EXPECT_EQ(log.Runs()[0].colour, LogColour::Sent);
  EXPECT_EQ(log.Runs()[1].text, "S/N: 57\r\n");
  EXPECT_EQ(log.Runs()[1].colour, LogColour::Received);
  EXPECT_EQ(log.Runs()[2].text, "r60\t");
}

TEST(TerminalLog, MultiLineAnswerAndNoBlankLines) {
  qv::TerminalLog log;
  log.Received("READY\r\n");  // the first thing in an empty log starts at the tab stop
  log.Sent("r90");
  log.Received("80\r\n1042\r\n");
  log.Sent("r01");
  EXPECT_EQ(log.Text(), "\tREADY\r\nr90\t80\r\n\t1042\r\nr01\t");
}

TEST(TerminalLog, HiddenAndEmptyCommandsLeaveNoTrace) {
  qv::TerminalLog log;
  int edits = 0;
  log.OnEdit = [&](const qv::LogEdit&) { ++edits; };
  log.Sent("w01 secret");
  log.Sent("");
  EXPECT_EQ(edits, 0);
  log.Sent("w011 5");
  log.Clear();
  EXPECT_EQ(edits, 2);
  EXPECT_TRUE(log.Text().empty());
  EXPECT_TRUE(log.Runs().empty());
}

namespace {

// What a view holds after applying every edit: a document in which a line break is one "\n".
struct Document {
  std::string text;
  int removalsAtTop = 0;
  void attach(qv::TerminalLog& log) {
    log.OnEdit = [this](const qv::LogEdit& e) {
      ASSERT_LE(e.position + e.removed, text.size());
      text.replace(e.position, e.removed, e.text);
      if (e.position == 0 && e.text.empty() && e.removed > 0) ++removalsAtTop;
    };
  }
};

// The log's text with its "\r\n" breaks as the document writes them.
std::string asDocument(const std::string& logText) {
  std::string out;
  for (size_t i = 0; i < logText.size(); ++i) {
    if (logText.compare(i, 2, "\r\n") == 0) ++i;
    out += logText[i] == '\r' ? '\n' : logText[i];
  }
  return out;
}

}  // namespace

TEST(TerminalLog, EditsBuildTheSameTextInAView) {
  qv::TerminalLog log;
  Document doc;
  doc.attach(log);
  log.Sent("r60");
  log.Received("LASER_OFF\r");  // a chunk that ends between CR and LF: one break
  log.Received("\n");
  log.Sent("r01");
  log.Received("S/N: 57\n");  // a bare line feed
  log.Received("A\rB\r\n");   // a bare carriage return inside a chunk
  log.Sent("r90\r\nr91");     // a pasted line break inside a command
  log.Received("80\r\n1042\r\n");
  EXPECT_EQ(log.Text(),
            "r60\tLASER_OFF\r\nr01\tS/N: 57\r\nA\r\nB\r\nr90\r\nr91\t80\r\n\t1042\r\n\t");
  EXPECT_EQ(doc.text, asDocument(log.Text()));
  EXPECT_EQ(log.Length(), doc.text.size());
  std::string runs;
  for (const qv::LogRun& r : log.Runs()) runs += r.text;
  EXPECT_EQ(runs, log.Text());
  log.Clear();
  EXPECT_EQ(doc.text, "");
}

TEST(TerminalLog, KeepsTheNewestLinesAndDropsWholeOnesAtTheTop) {
  qv::TerminalLog log;
  Document doc;
  doc.attach(log);
  const int commands = 3 * static_cast<int>(qv::TerminalLog::kMaxLines);
  for (int i = 0; i < commands; ++i) {
    log.Sent("r" + std::to_string(i));
    log.Received("12.50 A\r\n");
  }
  EXPECT_LE(log.LineCount(), qv::TerminalLog::kMaxLines);
  EXPECT_GT(log.LineCount(), qv::TerminalLog::kMaxLines / 2);
  const std::string text = log.Text();
  EXPECT_TRUE(text.ends_with("r" + std::to_string(commands - 1) + "\t12.50 A\r\n\t"));
  EXPECT_EQ(text[0], 'r');  // a whole line heads the log
  EXPECT_EQ(doc.text, asDocument(text));
  EXPECT_GT(doc.removalsAtTop, 0);
  EXPECT_LT(doc.removalsAtTop, commands / 100);  // many lines go at once
}

// The log's lines, split at its "\r\n" breaks.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t br; (br = text.find("\r\n", at)) != std::string::npos; at = br + 2)
    lines.push_back(text.substr(at, br - at));
  lines.push_back(text.substr(at));
  return lines;
}

// Bytes without a line end: the log goes on in new lines at the tab stop, none longer than
// kMaxLineChars (in hex, a byte's digits are never parted), keeps its bound and the newest bytes.
TEST(TerminalLog, AnEndlessLineGoesOnInBoundedLinesAtTheTabStop) {
  for (const bool hex : {false, true}) {
    SCOPED_TRACE(hex ? "hex" : "plain");
    qv::TerminalLog log;
    Document doc;
    doc.attach(log);
    log.SetHexView(hex);
    log.Sent("r01");
    std::string newest;
    for (int i = 0; i < 600; ++i) {
      const std::string chunk = std::string(hex ? 1365 : 4096, 'x') + std::to_string(i % 10);
      log.Received(chunk);
      newest = chunk;
    }
    EXPECT_LE(log.Length(), qv::TerminalLog::kMaxChars);
    EXPECT_TRUE(doc.text == asDocument(log.Text()));
    const std::vector<std::string> lines = linesOf(log.Text());
    ASSERT_GT(lines.size(), 100u);
    for (size_t i = 0; i < lines.size(); ++i) {
      ASSERT_LE(lines[i].size(), qv::TerminalLog::kMaxLineChars) << i;
      if (i == 0) continue;
      ASSERT_EQ(lines[i][0], '\t') << i;
      ASSERT_TRUE(!hex || (lines[i].size() - 1) % 3 == 0) << i;
    }
    // Without the breaks the log made, its end is what came last.
    std::string joined;
    for (const std::string& line : lines) joined += line.substr(line[0] == '\t' ? 1 : 0);
    const std::string want = hex ? qv::hexBytes(newest) : newest;
    EXPECT_TRUE(joined.ends_with(want));
  }
}

// A view that takes the merged edits once a tick holds the newest part of the log: all of it
// while the traffic is small, only the newest kMaxInsert positions right after a flood, and
// never more new text at once than that.
TEST(LogEditBatch, MergedEditsGiveTheViewTheNewestPartOfTheLog) {
  qv::TerminalLog log;
  qv::LogEditBatch batch;
  std::string whole;  // every edit applied as it came
  log.OnEdit = [&](const qv::LogEdit& e) {
    whole.replace(e.position, e.removed, e.text);
    batch.Add(e);
  };
  std::string view;
  size_t edits = 0;
  auto tick = [&] {
    size_t inserted = 0;
    for (const qv::LogEdit& e : batch.Take()) {
      ASSERT_LE(e.position + e.removed, view.size());
      view.replace(e.position, e.removed, e.text);
      inserted += e.text.size();
      ++edits;
    }
    ASSERT_LE(inserted, qv::LogEditBatch::kMaxInsert);
    ASSERT_EQ(view.size() + batch.Hidden(), whole.size());
    ASSERT_TRUE(whole.ends_with(view));
  };
  std::mt19937 random(5);
  auto traffic = [&](int rounds, size_t maxChunk) {
    for (int i = 0; i < rounds; ++i) {
      if (random() % 3 == 0) log.Sent("r" + std::to_string(random() % 100));
      std::string chunk(1 + random() % maxChunk, 'a');
      for (char& c : chunk) c = "ab\r\n0123456789"[random() % (random() % 4 ? 2 : 14)];
      log.Received(chunk);
      if (random() % 5 == 0) tick();
    }
    tick();
  };
  traffic(3000, 40);  // dialogue: the view holds the whole log, in few edits
  EXPECT_EQ(batch.Hidden(), 0u);
  EXPECT_TRUE(view == whole);
  EXPECT_LT(edits, 3000u);
  for (int i = 0; i < 40; ++i) log.Received(std::string(100'000, 'f'));  // a flood in one tick
  tick();
  EXPECT_EQ(view.size(), qv::LogEditBatch::kMaxInsert);
  EXPECT_GT(batch.Hidden(), 0u);
  traffic(3000, 4000);  // old lines drop out of the log while the view lacks them
  log.Clear();
  tick();
  EXPECT_EQ(view, "");
  EXPECT_EQ(batch.Hidden(), 0u);
  traffic(300, 40);
  EXPECT_TRUE(view == whole);
}

TEST(CommandHistory, OnceWithoutRegardToCase) {
  qv::CommandHistory h;
  h.Add("r01|r60");
  h.Add("R01|R60");
  h.Add("");
  h.Add("r02");
  EXPECT_EQ(h.Entries(), (std::vector<std::string>{"r01|r60", "r02"}));
}

// The forms a service engineer switches on: local times and hex bytes.
class TerminalForms : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    oldTz_ = tz ? tz : "";
    hadTz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
    log_.Now = [this] { return now_; };
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  qv::TerminalLog log_;
  int64_t now_ = 1796996497123;  // 13:41:37.123 UTC
  std::string oldTz_;
  bool hadTz_ = false;
};

TEST_F(TerminalForms, TimestampOnEveryLineTheLogBegins) {
  EXPECT_EQ(qv::terminalTimestamp(now_), "13:41:37.123 ");
  log_.SetTimestamps(true);
  log_.Sent("r01");
  now_ += 12;
  log_.Received("S/N: 57\r\n");
  now_ += 1000;
  log_.Sent("r90");
  log_.Received("80\r\n");
  log_.Received("1042\r\n");
  EXPECT_EQ(log_.Text(),
            "13:41:37.123 r01\tS/N: 57\r\n"
            "13:41:38.135 r90\t80\r\n"
            "13:41:38.135 \t1042\r\n"
            "13:41:38.135 \t");
  // Switched off, new lines come without; what was logged stays as it was.
  log_.SetTimestamps(false);
  log_.Sent("r60");
  EXPECT_EQ(log_.Text().substr(log_.Text().size() - 4), "r60\t");
}

TEST_F(TerminalForms, HexShowsControlAndHighBytesAndKeepsTheLines) {
  EXPECT_EQ(qv::hexBytes(std::string("A\x01\xB0", 3)), "41 01 B0 ");
  log_.SetHexView(true);
  log_.Sent("r86");  // what was sent stays readable
  log_.Received(
      std::string("T=25\xB0"
                  "C\r",
                  7));
  log_.Received("\nOK\x07\r\n");
  EXPECT_EQ(log_.Text(),
            "r86\t54 3D 32 35 B0 43 0D \r\n"
            "0A 4F 4B 07 0D 0A \r\n"
            "\t");
}

// The command line sends on an Enter that went down and up in it, once, whatever else happens.
TEST(CommandLineEnter, OnlyAnEnterPressedInTheLineSends) {
  enum Step { Down, RepeatDown, RepeatUp, Up, FocusLost };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int sends;
  };
  const Case cases[] = {
      {"pressed and released in the line", {Down, Up}, 1},
      {"released after a dialog took the press", {Up}, 0},
      {"the line lost the focus while held", {Down, FocusLost, Up}, 0},
      {"held down: the repeats send nothing", {Down, RepeatUp, RepeatDown, RepeatUp, RepeatDown, Up}, 1},
      {"a second release is no second Enter", {Down, Up, Up}, 1},
  };
  for (const Case& c : cases) {
    qv::CommandLineEnter enter;
    int sends = 0;
    for (Step s : c.steps) {
      switch (s) {
        case Down: enter.Pressed(false); break;
        case RepeatDown: enter.Pressed(true); break;
        case RepeatUp: sends += enter.Released(true); break;
        case Up: sends += enter.Released(false); break;
        case FocusLost: enter.FocusLost(); break;
      }
    }
    EXPECT_EQ(sends, c.sends) << c.what;
  }
}
