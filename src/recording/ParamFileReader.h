// Reads recording files back: checks the signature, reads the header, then yields the samples
// chunk by chunk with their absolute times. A truncated or damaged file never crashes the reader
// and never costs more memory than its good chunks: a damaged chunk is skipped up to the next
// chunk that decodes, every sample that can be read is kept, and the reader says which bytes it
// skipped and where and why it stopped.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "recording/QVLaserParam_Bin.h"

namespace qv {

struct RecordedSample {
  TLaserParams params;
  int64_t time = 0;  // Unix ms: the header's start time plus the offset taken modulo 2^32
};

// Bytes of the file that gave no samples: [from, to), and what was wrong at `from`.
struct SkippedBytes {
  uint64_t from = 0;
  uint64_t to = 0;
  std::string why;
  size_t samplesBefore = 0;  // samples read before them
  bool samplesLost = true;   // false for a damaged length word whose chunk was read all the same
};

class ParamFileReader {
 public:
  // Opens the file, checks the signature and reads the header; false (with error()) otherwise.
  // Only a regular file is opened: a folder or a device is reported as what it is.
  bool open(const std::string& path);
  const TParamFileHeader& header() const { return header_; }

  // Replaces out with the samples of the next good chunk. A chunk is good when its length word
  // is a multiple of 8 from 8 to kMaxChunkBytes and its bytes decipher to one complete zlib
  // stream, checksum verified, ending in their last 8-byte block, that inflates to 1 to 147
  // whole samples. Bytes that hold no good chunk are skipped up to the next good one (or the end
  // of the file) and listed in skipped(). One exception keeps samples a damaged length word
  // would hide: a good stream that ends blocks before its length word says is taken, the length
  // word is listed as skipped, and the next chunk is looked for right after the stream.
  // False at the end of the file, or when the file ends inside a chunk: that last chunk still
  // yields the samples that could be inflated (the call returns true with error() already set,
  // and the next one false).
  bool nextChunk(std::vector<RecordedSample>& out);

  bool failed() const { return !error_.empty(); }
  // Why reading stopped before the end of the file; empty when it reached the end.
  const std::string& error() const { return error_; }
  const std::vector<SkippedBytes>& skipped() const { return skipped_; }
  uint64_t offset() const { return offset_; }  // start of the chunk being read, or where it stopped
  size_t chunks() const { return chunks_; }    // chunks read so far (a salvaged one included)

 private:
  bool fail(std::string why);
  // Makes [at, at + n) available in buf_ as far as the file holds it; returns how many bytes of
  // it there are.
  size_t fill(uint64_t at, size_t n);
  const uint8_t* bytesAt(uint64_t at) const { return buf_.data() + (at - bufStart_); }
  // The chunk at `at`: true when it is good (see nextChunk), with its samples in plain and its
  // length in the file (length word included) in length. When it is not, why says what is wrong.
  enum class Chunk { kGood, kRepaired, kEnd, kCut, kDamaged };
  Chunk chunkAt(uint64_t at, std::vector<uint8_t>& plain, uint64_t& length, std::string& why);

  std::ifstream in_;
  bool eof_ = false;
  std::vector<uint8_t> buf_;  // file bytes from bufStart_ on
  uint64_t bufStart_ = 0;
  TParamFileHeader header_;
  std::string error_;
  std::vector<SkippedBytes> skipped_;
  size_t samples_ = 0;  // samples yielded so far
  uint64_t offset_ = 0;
  size_t chunks_ = 0;
  bool done_ = true;
};

// The whole file at once, for tests and the export tool.
struct ParamFileContents {
  bool opened = false;  // signature and header were read
  TParamFileHeader header;
  std::vector<RecordedSample> samples;
  size_t chunks = 0;
  // Empty only when the file was read to its end and nothing was skipped; otherwise it says
  // what went wrong: why reading stopped, then what was skipped.
  std::string error;
  std::string stopReason;  // why reading stopped before the end; empty when it reached it
  std::vector<SkippedBytes> skipped;
  uint64_t stoppedAt = 0;  // where reading stopped: the file's size when it reached the end
};
ParamFileContents readParamFile(const std::string& path);

// "bytes 2104 to 4170 (corrupt chunk: incorrect data check)": one skipped range as an operator
// reads it; and all of them, the first ten named and the rest counted.
std::string skippedText(const SkippedBytes& s);
std::string skippedText(const std::vector<SkippedBytes>& all);

}  // namespace qv
