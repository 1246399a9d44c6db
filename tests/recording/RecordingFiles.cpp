/*
 * Test helpers that move whole files in and out of byte vectors and assemble recording files
 * straight from the codec. buildRecording writes the signature, the encoded header and then one
 * chunk per entry of chunkSizes, filled from the samples in order. chunkOf frames any plain bytes
 * the same way but without the recorder's limits, so tests can craft oversized or odd chunks.
 */
#include "RecordingFiles.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

#include "recording/ParamCodec.h"

namespace qvtest {

// A path that cannot be opened gives an empty vector, because the stream buffer reports end of
// file at once.
Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const Bytes& bytes) {
  // Truncation makes the file exactly as long as the bytes, so a shorter write replaces a longer
  // earlier one.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes buildRecording(const TParamFileHeader& header, const std::vector<TLaserParams>& samples,
                     const std::vector<size_t>& chunkSizes) {
  Bytes file(qv::kParamFileSignature.begin(), qv::kParamFileSignature.end());
  // Sizing to the prologue reserves the header's bytes right after the signature before
  // encodeHeader fills them.
  file.resize(qv::kFilePrologueSize);
  qv::encodeHeader(header, file.data() + qv::kSignatureSize);
  size_t next = 0;
  Bytes plain, pack;
  for (size_t n : chunkSizes) {
    // samples.at throws if the chunk sizes add up to more than the samples given.
    plain.assign(n * qv::kSampleSize, 0);
    for (size_t i = 0; i < n; ++i)
      qv::encodeSample(samples.at(next++), plain.data() + i * qv::kSampleSize);
    // packChunk appends the framed chunk to file; a failure fails the test but the file is still
    // returned.
    EXPECT_TRUE(qv::packChunk(plain, pack, file));
  }
  return file;
}

Bytes chunkOf(const Bytes& plain) {
  uLongf packed = compressBound(static_cast<uLong>(plain.size()));
  Bytes pack(packed);
  EXPECT_EQ(compress2(pack.data(), &packed, plain.data(), static_cast<uLong>(plain.size()),
                      Z_DEFAULT_COMPRESSION),
            Z_OK);
  // Padded with zeros to whole 8-byte DES blocks, for example 2053 packed bytes become 2056.
  pack.resize((packed + 7) / 8 * 8, 0);
  Bytes chunk(2 + pack.size());
  qv::putLe16(chunk.data(), static_cast<uint16_t>(pack.size()));
  qv::desEcbEncrypt(pack, chunk.data() + 2);
  return chunk;
}

TLaserParams sampleAt(int32_t offset, int16_t code, double value) {
  TLaserParams s;
  s.TimeOffset = offset;
  s.Code = code;
  s.Value = qv::paramValue(value);
  return s;
}

}  // namespace qvtest
