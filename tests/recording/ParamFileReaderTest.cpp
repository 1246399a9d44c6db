// Reading recording files back, whole, cut short and damaged.
#include "recording/ParamFileReader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "RecordingFiles.h"
#include "recording/ParamCodec.h"
#include "support/TempDir.h"

namespace {

using qvtest::Bytes;

class ParamFileReaderTest : public ::testing::Test {
 protected:
  ParamFileReaderTest() {
    header_.HeadSerial = 157;
    header_.LaserSerial = 4711;
    header_.RunningMinutes = 90061;
    header_.Diode2Minutes = 12;
    // The low 32 bits of the start are 0xFFFFFF00: the recording spans their wrap.
    header_.StartTime = 0x18FFFFFF00;
    for (int i = 0; i < 152; ++i)
      samples_.push_back(qvtest::sampleAt(i * 0x10, static_cast<int16_t>(60 + i % 5), i * 0.5));
    // More than 2^31 ms after the start: the offset counts modulo 2^32, not as a negative.
    samples_.back().TimeOffset = static_cast<int32_t>(0x80000010u);
    file_ = qvtest::buildRecording(header_, samples_, {147, 5});
    path_ = folder_.file("r.qlp");
  }

  qv::ParamFileContents readCut(size_t length) {
    qvtest::writeBytes(path_, Bytes(file_.begin(), file_.begin() + length));
    return qv::readParamFile(path_);
  }

  qv::test::TempDir folder_;
  TParamFileHeader header_;
  std::vector<TLaserParams> samples_;
  Bytes file_;
  std::string path_;
};

TEST_F(ParamFileReaderTest, ReadsHeaderSamplesAndAbsoluteTimes) {
  const auto c = readCut(file_.size());
  ASSERT_TRUE(c.opened);
  EXPECT_EQ(c.error, "");
  EXPECT_EQ(c.chunks, 2u);
  EXPECT_EQ(c.stoppedAt, file_.size());
  EXPECT_EQ(+c.header.HeadSerial, 157);
  EXPECT_EQ(+c.header.LaserSerial, 4711);
  EXPECT_EQ(+c.header.RunningMinutes, 90061u);
  EXPECT_EQ(+c.header.Diode1Minutes, 0xFFFFFFFFu);
  EXPECT_EQ(+c.header.Diode2Minutes, 12u);
  EXPECT_EQ(+c.header.StartTime, 0x18FFFFFF00);
  ASSERT_EQ(c.samples.size(), samples_.size());
  for (size_t i = 0; i < samples_.size(); ++i) {
    EXPECT_EQ(+c.samples[i].params.Code, +samples_[i].Code);
    EXPECT_EQ(c.samples[i].params.Value, samples_[i].Value);
    EXPECT_EQ(+c.samples[i].params.TimeOffset, +samples_[i].TimeOffset);
  }
  EXPECT_EQ(c.samples[16].time, 0x18FFFFFF00 + 0x100);  // past the wrap of the low 32 bits
  EXPECT_EQ(c.samples.back().time, 0x18FFFFFF00 + 0x80000010);
}

// Every possible cut: never a crash, never a sample that was not in the file, every complete
// chunk before the cut read back, and a clean result only at the chunk boundaries.
TEST_F(ParamFileReaderTest, EveryTruncationReturnsWhatWasThere) {
  const size_t firstEnd = 44 + 2 + qv::getLe16(file_.data() + 44);
  for (size_t cut = 0; cut <= file_.size(); ++cut) {
    SCOPED_TRACE(cut);
    const auto c = readCut(cut);
    if (cut < 44) {
      EXPECT_FALSE(c.opened);
      EXPECT_FALSE(c.error.empty());
      EXPECT_TRUE(c.samples.empty());
      continue;
    }
    ASSERT_TRUE(c.opened);
    const bool boundary = cut == 44 || cut == firstEnd || cut == file_.size();
    EXPECT_EQ(c.error.empty(), boundary) << c.error;
    ASSERT_LE(c.samples.size(), samples_.size());
    for (size_t i = 0; i < c.samples.size(); ++i) {
      EXPECT_EQ(c.samples[i].params.Value, samples_[i].Value);
      EXPECT_EQ(+c.samples[i].params.TimeOffset, +samples_[i].TimeOffset);
    }
    if (cut >= firstEnd) {
      EXPECT_GE(c.samples.size(), 147u);
    }
    if (!boundary) {
      EXPECT_EQ(c.stoppedAt, cut < firstEnd ? 44u : firstEnd);
    }
  }
}

// Damage anywhere past the header costs only the bytes it hits: reading goes on at the next
// chunk that decodes, every sample of the good chunks is kept, and the skipped bytes are named.
TEST(ParamFileDamage, SkipsToTheNextGoodChunkAndNamesTheBytes) {
  qv::test::TempDir folder;
  const std::string path = folder.file("d.qlp");
  TParamFileHeader header;
  std::vector<TLaserParams> samples;
  for (int i = 0; i < 300; ++i) samples.push_back(qvtest::sampleAt(i * 10, 60, i));
  const Bytes file = qvtest::buildRecording(header, samples, {147, 147, 6});
  const size_t first = 44, second = first + 2 + qv::getLe16(&file[first]),
               third = second + 2 + qv::getLe16(&file[second]), end = file.size();
  const size_t secondLength = qv::getLe16(&file[second]);

  struct Damage {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::vector<std::pair<size_t, size_t>> kept;     // sample ranges [from, to) read back
    std::vector<std::pair<size_t, size_t>> skipped;  // byte ranges [from, to) reported
  };
  auto flip = [](size_t at, uint8_t bits) { return [=](Bytes& b) { b[at] ^= bits; }; };
  auto setLength = [](size_t at, size_t n) {
    return [=](Bytes& b) { qv::putLe16(&b[at], static_cast<uint16_t>(n)); };
  };
  const Damage cases[] = {
      {"a bit in the first chunk", flip(first + 2 + 40, 1), {{147, 300}}, {{first, second}}},
      {"a bit in the middle chunk", flip(second + 2 + 9, 0x80), {{0, 147}, {294, 300}},
       {{second, third}}},
      {"a bit in the last chunk", flip(third + 5, 4), {{0, 294}}, {{third, end}}},
      {"length word zero", setLength(first, 0), {{147, 300}}, {{first, second}}},
      {"length word not a multiple of 8", flip(second, 3), {{0, 147}, {294, 300}},
       {{second, third}}},
      {"length word too large for a chunk", setLength(second, 4096), {{0, 147}, {294, 300}},
       {{second, third}}},
      {"length word one block short", setLength(second, secondLength - 8), {{0, 147}, {294, 300}},
       {{second, third}}},
      // The stream itself is whole: its samples stay, only the word is named.
      {"length word one block long", setLength(second, secondLength + 8), {{0, 300}},
       {{second, second + 2}}},
      {"garbage between two chunks",
       [&](Bytes& b) { b.insert(b.begin() + second, 100, 0x5A); },
       {{0, 300}},
       {{second, second + 100}}},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    Bytes bad = file;
    d.damage(bad);
    qvtest::writeBytes(path, bad);
    const auto c = qv::readParamFile(path);
    ASSERT_TRUE(c.opened);
    EXPECT_EQ(c.stopReason, "");
    EXPECT_EQ(c.stoppedAt, bad.size());
    std::vector<TLaserParams> want;
    for (const auto& [from, to] : d.kept)
      want.insert(want.end(), samples.begin() + from, samples.begin() + to);
    ASSERT_EQ(c.samples.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(c.samples[i].params.Value, want[i].Value) << i;
      EXPECT_EQ(+c.samples[i].params.TimeOffset, +want[i].TimeOffset) << i;
    }
    ASSERT_EQ(c.skipped.size(), d.skipped.size());
    for (size_t i = 0; i < d.skipped.size(); ++i) {
      EXPECT_EQ(c.skipped[i].from, d.skipped[i].first);
      EXPECT_EQ(c.skipped[i].to, d.skipped[i].second);
      EXPECT_FALSE(c.skipped[i].why.empty());
    }
    // Whoever checks only the error still learns that the file was not whole.
    EXPECT_NE(c.error.find("skipped " + std::to_string(d.skipped[0].second - d.skipped[0].first) +
                           " bytes from offset " + std::to_string(d.skipped[0].first)),
              std::string::npos)
        << c.error;
  }
}

// A chunk bomb: chunks that inflate far beyond what a chunk holds, small and large, between good
// ones. Each is damaged, nothing of it is inflated past one chunk's worth, the good ones are read.
TEST(ParamFileDamage, ChunksThatInflateTooFarAreDamaged) {
  qv::test::TempDir folder;
  const std::string path = folder.file("bomb.qlp");
  TParamFileHeader header;
  std::vector<TLaserParams> samples;
  for (int i = 0; i < 20; ++i) samples.push_back(qvtest::sampleAt(i, 71, i));
  const Bytes good = qvtest::buildRecording(header, samples, {10, 10});
  const size_t split = 44 + 2 + qv::getLe16(&good[44]);
  const Bytes oneTooMany = qvtest::chunkOf(Bytes(148 * 14, 0));     // 148 samples
  const Bytes small = qvtest::chunkOf(Bytes(size_t{2} << 20, 0));   // 2 MB in about 2 KB
  const Bytes large = qvtest::chunkOf(Bytes(size_t{8} << 20, 0));   // 8 MB in 8 KB
  ASSERT_LE(small.size(), 2 + qv::kMaxChunkBytes);
  Bytes file(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(split));
  for (const Bytes* bomb : {&oneTooMany, &small, &large})
    file.insert(file.end(), bomb->begin(), bomb->end());
  file.insert(file.end(), good.begin() + static_cast<std::ptrdiff_t>(split), good.end());
  qvtest::writeBytes(path, file);

  const auto c = qv::readParamFile(path);
  EXPECT_EQ(c.samples.size(), 20u);
  EXPECT_EQ(c.chunks, 2u);
  ASSERT_EQ(c.skipped.size(), 1u);  // the three lie back to back
  EXPECT_EQ(c.skipped[0].from, split);
  EXPECT_EQ(c.skipped[0].to, split + oneTooMany.size() + small.size() + large.size());
  EXPECT_NE(c.skipped[0].why.find("more than 2058 bytes"), std::string::npos) << c.skipped[0].why;
}

// A damaged header may give a start time at the end of the range: the times wrap, the samples
// are all there.
TEST_F(ParamFileReaderTest, StartTimeAtTheEndOfTheRangeWraps) {
  header_.StartTime = INT64_MAX;
  qvtest::writeBytes(path_, qvtest::buildRecording(header_, samples_, {147, 5}));
  const auto c = qv::readParamFile(path_);
  EXPECT_EQ(c.error, "");
  ASSERT_EQ(c.samples.size(), samples_.size());
  EXPECT_EQ(c.samples[0].time, INT64_MAX);
  EXPECT_EQ(c.samples[1].time, INT64_MIN + 0xF);
}

// What is not a recording file is said to be what it is, and a FIFO does not block the open.
TEST_F(ParamFileReaderTest, OnlyRegularFilesAreRead) {
  const std::string fifo = folder_.file("fifo.qlp");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* says;
  } cases[] = {{folder_.file("absent.qlp"), "cannot open"},
               {folder_.path(), "is a folder, not a recording file"},
               {fifo, "is not a regular file"},
               {"/dev/null", "is not a regular file"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    qv::ParamFileReader reader;
    EXPECT_FALSE(reader.open(k.path));
    EXPECT_NE(reader.error().find(k.says), std::string::npos) << reader.error();
    EXPECT_NE(reader.error().find(k.path), std::string::npos) << reader.error();
    std::vector<qv::RecordedSample> out;
    EXPECT_FALSE(reader.nextChunk(out));
  }
}

}  // namespace
