/*
 * Classifies a sample by the first 64 KiB of its file and the file's size. ProbeSample checks the
 * leading tags, has FindChunks walk the RIFF chunks, then tests the fields in turn; the first test
 * that fails decides the kind and the reason. Only a WAV that passes them all gets a time-line
 * length. The byte readers give 0 or false past the end of the image, so a cut-off header ends in
 * a rejection.
 */
#include "sample_probe.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "sample_file.h"

namespace qpz::tool {
namespace {

// The top byte is widened before its shift: as an int, a value of 128 or more shifted by 24 would
// not fit.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 > b.size() ? 0 : b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return at + 2 > b.size() ? 0 : static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
bool Tag(const std::vector<uint8_t>& b, size_t at, const char* tag) {
  return at + 4 <= b.size() && std::memcmp(b.data() + at, tag, 4) == 0;
}

SampleProbe Needs(const std::string& reason) {
  SampleProbe p;
  p.kind = SampleProbe::kNeedsConversion;
  p.reason = reason;
  return p;
}

std::string FormatName(uint16_t tag, uint16_t bits) {
  if (tag == 0xFFFE) return "WAVE_FORMAT_EXTENSIBLE";
  if (tag == 3) return std::to_string(bits) + "-bit float";
  if (tag == 1) return std::to_string(bits) + "-bit";
  return "format code " + std::to_string(tag);
}

// Where the format and the data of a RIFF WAVE image lie (0: not found).
struct Chunks {
  // 0 can mark a missing chunk because no contents start before byte 20: 12 bytes of RIFF header,
  // then 8 of the chunk's own.
  size_t fmtAt = 0, dataAt = 0;
  uint32_t fmtSize = 0, dataSize = 0;
};

Chunks FindChunks(const std::vector<uint8_t>& head) {
  Chunks c;
  size_t at = 12;
  while (at + 8 <= head.size()) {
    const uint32_t n = Le32(head, at + 4);
    // The first format chunk counts. The data chunk ends the walk, so a format chunk that follows
    // it is not seen and the file is reported as having none.
    if (Tag(head, at, "fmt ") && c.fmtAt == 0) {
      c.fmtAt = at + 8;
      c.fmtSize = n;
    } else if (Tag(head, at, "data")) {
      c.dataAt = at + 8;
      c.dataSize = n;
      break;
    }
    // In 64 bits: a size near 2^32 would wrap a 32-bit step to 0 and walk
    // on the spot for ever. A chunk that reaches past the image ends the walk.
    const uint64_t step = 8 + uint64_t{n} + (n & 1);
    // Chunks start on even offsets: one of 17 bytes takes 8 + 17 + 1 = 26.
    if (step > head.size() - at) break;
    at += static_cast<size_t>(step);
  }
  return c;
}

}  // namespace

int WavHeaderRate(const std::vector<uint8_t>& head) {
  if (!Tag(head, 0, "RIFF") || !Tag(head, 8, "WAVE")) return 0;
  const Chunks c = FindChunks(head);
  // The rate fills bytes 4 to 7 of the chunk, so its first 8 bytes must lie in the image.
  if (c.fmtAt == 0 || c.fmtSize < 16 || c.fmtAt + 8 > head.size()) return 0;
  return static_cast<int>(Le32(head, c.fmtAt + 4));
}

SampleProbe ProbeSample(const std::string& path) {
  SampleProbe probe;
  std::error_code ec;
  std::ifstream in;
  if (!std::filesystem::is_directory(path, ec)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    probe.reason = ReadFailure(path);
    return probe;
  }
  in.seekg(0, std::ios::end);
  const int64_t size = in.tellg();
  in.seekg(0);
  std::vector<uint8_t> head(static_cast<size_t>(std::min<int64_t>(size, 1 << 16)));
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  if (!in && !head.empty()) {
    probe.reason = "read error";
    return probe;
  }
  if (size == 0) {
    probe.kind = SampleProbe::kEmpty;
    return probe;
  }
  if (Tag(head, 0, "tQpZ")) {
    probe.kind = SampleProbe::kCompressed;
    return probe;
  }
  if (Tag(head, 0, "fLaC")) return Needs("FLAC");
  if (Tag(head, 0, "OggS")) return Needs("Ogg");
  if (!Tag(head, 0, "RIFF") || !Tag(head, 8, "WAVE")) return Needs("not a WAV file");
  const Chunks c = FindChunks(head);
  const size_t fmtAt = c.fmtAt, dataAt = c.dataAt;
  const uint32_t fmtSize = c.fmtSize, dataSize = c.dataSize;
  if (fmtAt == 0 || fmtSize < 16) return Needs("a WAV file without a format chunk");
  const uint16_t tag = Le16(head, fmtAt), channels = Le16(head, fmtAt + 2), bits = Le16(head, fmtAt + 14);
  const uint32_t rate = Le32(head, fmtAt + 4);
  if (tag != 1 || (bits != 8 && bits != 16)) return Needs(FormatName(tag, bits));
  if (channels != 1 && channels != 2) return Needs(std::to_string(channels) + " channels");
  if (rate != 44100 && rate != 22050 && rate != 11025) return Needs(std::to_string(rate) + " Hz");
  if (dataAt == 0) return Needs("a WAV file whose data chunk was not found");
  // A header with no sound after it counts as empty rather than as cut short, so this comes before
  // the length checks.
  if (dataSize == 0 || dataAt >= static_cast<size_t>(size)) {
    probe.kind = SampleProbe::kEmpty;
    return probe;
  }
  // The engine takes its fields at the canonical offsets of a 44-byte header
  // and reads to the end of the file.
  const int64_t dataEnd = static_cast<int64_t>(dataAt) + dataSize;
  // The offsets follow from the layout: 12 + 8 = 20 for the format fields, 20 + 16 + 8 = 44 for
  // the data.
  if (fmtAt != 20 || fmtSize != 16 || dataAt != 44) return Needs("a WAV layout the engine does not read");
  if (dataEnd > size) return Needs("a WAV file shorter than its header says");
  // A single spare byte passes, as the padding of an odd data size.
  if (size - dataEnd > 1) return Needs("a WAV file with chunks after its data");
  probe.kind = SampleProbe::kEngineWav;
  // Scales the data to 16-bit stereo at 44.1 kHz: 1000 bytes of 16-bit mono at 22050 Hz become
  // 2000 and then 4000. The final rounding drops a part of a frame.
  int64_t len = dataSize;
  if (channels == 1) len *= 2;
  if (bits == 8) len *= 2;
  if (rate == 22050) len *= 2;
  if (rate == 11025) len *= 4;
  probe.lengthBytes = len / 4 * 4;
  return probe;
}

}  // namespace qpz::tool
