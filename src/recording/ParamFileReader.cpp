#include "recording/ParamFileReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "recording/ParamCodec.h"

namespace qv {

namespace {

// Bytes read from the file at a time, and how much of what lies behind the read position is
// kept before it is dropped.
constexpr size_t kReadBlock = 64 * 1024;

uint64_t roundUpTo8(uint64_t n) { return (n + 7) / 8 * 8; }

bool validLength(size_t n) { return n >= 8 && n % 8 == 0 && n <= kMaxChunkBytes; }

}  // namespace

bool ParamFileReader::fail(std::string why) {
  error_ = std::move(why) + " at offset " + std::to_string(offset_);
  done_ = true;
  return false;
}

size_t ParamFileReader::fill(uint64_t at, size_t n) {
  if (at - bufStart_ > kReadBlock) {  // the reader only moves on: what lies behind can go
    const size_t drop = static_cast<size_t>(std::min<uint64_t>(at - bufStart_, buf_.size()));
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(drop));
    bufStart_ += drop;
  }
  while (!eof_ && bufStart_ + buf_.size() < at + n) {
    const size_t old = buf_.size();
    buf_.resize(old + kReadBlock);
    in_.read(reinterpret_cast<char*>(buf_.data() + old), static_cast<std::streamsize>(kReadBlock));
    const auto got = static_cast<size_t>(in_.gcount());
    buf_.resize(old + got);
    if (got < kReadBlock) eof_ = true;
  }
  const uint64_t end = bufStart_ + buf_.size();
  return at >= end ? 0 : static_cast<size_t>(std::min<uint64_t>(n, end - at));
}

bool ParamFileReader::open(const std::string& path) {
  error_.clear();
  skipped_.clear();
  samples_ = 0;
  offset_ = 0;
  chunks_ = 0;
  header_ = {};
  buf_.clear();
  bufStart_ = 0;
  eof_ = false;
  done_ = true;
  in_.close();
  in_.clear();
  // A folder opens and then reads as nothing, a FIFO would block the open and a device may
  // never end: only a regular file is read.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error_ = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error_ = path + " is a folder, not a recording file";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error_ = path + " is not a regular file";
    return false;
  }
  in_.open(path, std::ios::binary);
  if (!in_) {
    error_ = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  done_ = false;
  const size_t got = fill(0, kFilePrologueSize);
  if (got < kSignatureSize ||
      std::memcmp(bytesAt(0), kParamFileSignature.data(), kSignatureSize) != 0)
    return fail("not a recording file (signature missing)");
  if (got < kFilePrologueSize) {
    offset_ = kSignatureSize;
    return fail("header truncated");
  }
  header_ = decodeHeader(bytesAt(kSignatureSize));
  offset_ = kFilePrologueSize;
  return true;
}

ParamFileReader::Chunk ParamFileReader::chunkAt(uint64_t at, std::vector<uint8_t>& plain,
                                                uint64_t& length, std::string& why) {
  plain.clear();
  const size_t word = fill(at, 2);
  if (word == 0) return Chunk::kEnd;
  if (word == 1) {
    why = "chunk length word truncated";
    return Chunk::kCut;
  }
  const size_t n = getLe16(bytesAt(at));
  if (!validLength(n)) {
    why = "bad chunk length " + std::to_string(n);
    return Chunk::kDamaged;
  }
  const size_t have = fill(at, 2 + n) - 2;
  std::string zerr;
  size_t stream = 0;
  const ChunkStatus status =
      unpackChunk({bytesAt(at + 2), have}, plain, zerr, kMaxChunkContent, &stream);
  if (status == ChunkStatus::kCorrupt) {
    why = "corrupt chunk (" + zerr + ")";
    return Chunk::kDamaged;
  }
  if (status == ChunkStatus::kTruncated) {
    if (have < n) {
      // The file ends inside the chunk (a recording that did not stop): what inflated is kept.
      plain.resize(plain.size() / kSampleSize * kSampleSize);
      why = "chunk truncated (" + std::to_string(have) + " of " + std::to_string(n) + " bytes)";
      return Chunk::kCut;
    }
    plain.clear();
    why = "chunk's compressed stream incomplete";
    return Chunk::kDamaged;
  }
  if (plain.empty() || plain.size() % kSampleSize != 0) {
    why = plain.empty() ? "empty chunk" : "chunk holds a partial sample";
    plain.clear();
    return Chunk::kDamaged;
  }
  const uint64_t used = roundUpTo8(stream);
  length = 2 + used;
  if (used == n) return Chunk::kGood;
  why = "chunk length word damaged (" + std::to_string(n) + " bytes given, the chunk holds " +
        std::to_string(used) + ")";
  return Chunk::kRepaired;
}

bool ParamFileReader::nextChunk(std::vector<RecordedSample>& out) {
  out.clear();
  if (done_) return false;
  std::vector<uint8_t> plain;
  uint64_t length = 0;
  std::string why;
  Chunk chunk = chunkAt(offset_, plain, length, why);
  if (chunk == Chunk::kDamaged) {
    // Look for the next good chunk byte by byte. Most places fail at the length word or at the
    // zlib header of their first block, so only a few are inflated.
    const uint64_t from = offset_;
    uint64_t at = from + 1;
    for (;; ++at) {
      if (fill(at, 2 + 8) < 2 + 8) {
        at = bufStart_ + buf_.size();  // no good chunk before the end of the file
        chunk = Chunk::kEnd;
        break;
      }
      if (!validLength(getLe16(bytesAt(at)))) continue;
      uint8_t first[8];
      desEcbDecrypt({bytesAt(at + 2), 8}, first);
      // RFC 1950: deflate, a window of at most 32 KiB, no preset dictionary, check bits.
      if ((first[0] & 0x0F) != 8 || (first[0] >> 4) > 7 || (first[1] & 0x20) != 0 ||
          (first[0] * 256 + first[1]) % 31 != 0)
        continue;
      std::string found;
      chunk = chunkAt(at, plain, length, found);
      if (chunk == Chunk::kGood || chunk == Chunk::kRepaired) {
        skipped_.push_back({from, at, why, samples_});
        why = found;
        break;
      }
    }
    offset_ = at;
    if (chunk == Chunk::kEnd) {
      skipped_.push_back({from, at, why, samples_});
      done_ = true;
      return false;
    }
  }
  if (chunk == Chunk::kEnd) {
    done_ = true;  // clean end of the file
    return false;
  }
  if (chunk == Chunk::kRepaired) skipped_.push_back({offset_, offset_ + 2, why, samples_, false});

  const int64_t start = header_.StartTime;
  out.reserve(plain.size() / kSampleSize);
  for (size_t at = 0; at + kSampleSize <= plain.size(); at += kSampleSize) {
    RecordedSample s;
    s.params = decodeSample(plain.data() + at);
    // Added without sign: a damaged header's start time near the end of the range wraps
    // instead of overflowing.
    s.time = static_cast<int64_t>(static_cast<uint64_t>(start) +
                                  static_cast<uint32_t>(s.params.TimeOffset));
    out.push_back(s);
  }
  ++chunks_;
  samples_ += out.size();
  if (chunk == Chunk::kCut) {
    fail(why);
    return !out.empty();
  }
  offset_ += length;
  return true;
}

ParamFileContents readParamFile(const std::string& path) {
  ParamFileContents c;
  ParamFileReader reader;
  c.opened = reader.open(path);
  if (c.opened) {
    c.header = reader.header();
    std::vector<RecordedSample> chunk;
    while (reader.nextChunk(chunk)) c.samples.insert(c.samples.end(), chunk.begin(), chunk.end());
  }
  c.chunks = reader.chunks();
  c.stopReason = reader.error();
  c.skipped = reader.skipped();
  c.error = c.stopReason;
  if (!c.skipped.empty())
    c.error += (c.error.empty() ? "" : "; ") + std::string("skipped ") + skippedText(c.skipped);
  c.stoppedAt = reader.offset();
  return c;
}

std::string skippedText(const SkippedBytes& s) {
  return std::to_string(s.to - s.from) + " bytes from offset " + std::to_string(s.from) + " (" +
         s.why + ")";
}

std::string skippedText(const std::vector<SkippedBytes>& all) {
  constexpr size_t kNamed = 10;
  std::string text;
  for (size_t i = 0; i < all.size() && i < kNamed; ++i)
    text += (i ? "; " : "") + skippedText(all[i]);
  if (all.size() > kNamed) text += "; and " + std::to_string(all.size() - kNamed) + " more";
  return text;
}

}  // namespace qv
