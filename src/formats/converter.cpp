#include "formats/converter.h"

#include <cstring>

#include "formats/compressed_layout.h"
#include "formats/encoder.h"
#include "formats/sample_header.h"
#include "platform/guarded_copy.h"

namespace qpz {
namespace {

SampleConverter gConverter;
EncoderState gEncoder;
// The output buffer, kept from one conversion to the next so that a run of
// conversions maps and fills its pages once; a block larger than this is
// given back after its conversion.
SampleMap gOutput;
constexpr int64_t kKeptOutputBytes = int64_t{16} << 20;

struct EncodeJob {
  EncoderState* state;
  EncodeSource source;
  uint8_t* out;
  size_t written;
};

void RunEncode(void* arg) {
  auto* job = static_cast<EncodeJob*>(arg);
  job->written = EncodeCompressedFast(*job->state, job->source, job->out);
}

// Copies a name of at most `limit` characters; false when it is longer.
bool StoreName(char (&buffer)[kConverterNameBytes], const char* name, size_t limit) {
  const size_t length = strnlen(name, limit + 1);
  if (length > limit) return false;
  std::memcpy(buffer, name, length);
  buffer[length] = 0;
  return true;
}

}  // namespace

SampleConverter& TheSampleConverter() { return gConverter; }
EncoderState& TheEncoderState() { return gEncoder; }

size_t EncodeSampleData(EncoderState& state, const SampleHeader& header, const char* text, SampleMap& output) {
  // Only PCM WAV input with at least one sample is coded; a compressed file
  // given as input would have its code bytes coded as samples.
  if (header.kind != kKindWav || header.unsupported || header.dataBytes < 2 || header.data == nullptr) return 0;
  EncodeJob job{&state, {}, nullptr, 0};
  job.source.samples = header.data;
  job.source.count = header.dataBytes / 2;
  job.source.sampleRate = header.sampleRate;
  job.source.text = text;
  // The encoder writes every byte it counts, so a block left from an
  // earlier conversion serves as well as a fresh one.
  const int64_t bound = static_cast<int64_t>(CompressedBound(job.source));
  if ((!output.IsAnonymous() || output.size < bound) && !output.CreateAnonymous(bound)) return 0;
  job.out = output.view;
  // The input is a mapped file: if it shrinks under the mapping, the read
  // faults and the conversion gives nothing.
  if (!plat::GuardedRun(RunEncode, &job)) return 0;
  return job.written;
}

void SampleConverter::EncodeToCompressed() {
  gEncoder.Clear();
  SampleHeader header;
  ReadSampleHeader(header, wavName);
  const size_t written = EncodeSampleData(gEncoder, header, Textinfo, gOutput);
  // W2P reports nothing: a failed write leaves no file rather than a cut one.
  if (written > 0) gOutput.WriteTo(compressedName, static_cast<int32_t>(written));
  if (gOutput.size > kKeptOutputBytes) gOutput.Close();
}

int32_t ConvertWavToCompressed(const char* wavName, const char* compressedName) {
  SampleConverter& c = gConverter;
  if (wavName == nullptr || compressedName == nullptr) return 1;
  if (!StoreName(c.wavName, wavName, kConverterNameBytes - 1) ||
      !StoreName(c.compressedName, compressedName, kConverterNameBytes - 1)) {
    c.wavName[0] = c.compressedName[0] = 0;
    return 1;
  }
  // The compressed format's readers take at most 126 characters of text.
  const size_t textLength = strnlen(compressedName, kTextinfoMax);
  std::memcpy(c.Textinfo, compressedName, textLength);
  c.Textinfo[textLength] = 0;
  c.EncodeToCompressed();
  return 1;
}

}  // namespace qpz
