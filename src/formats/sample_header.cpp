#include "formats/sample_header.h"

namespace qpz {

void SampleHeader::Reset() { *this = SampleHeader{}; }

void ReadSampleHeader(SampleHeader& header, const char* fileName) {
  header.Reset();
  header.map = std::make_unique<SampleMap>();
  SampleMap& map = *header.map;
  if (!map.OpenRead(fileName)) return;
  const SampleFacts facts = ParseSampleHeader(map.view, static_cast<size_t>(map.size));
  header.unsupported = facts.unsupported;
  header.sampleRate = facts.sampleRate;
  header.channels = facts.channels;
  header.bitsPerSample = facts.bitsPerSample;
  header.dataBytes = facts.dataBytes;
  header.fileBytes = facts.fileBytes;
  header.kind = facts.kind;
  header.outputBytes = facts.outputBytes;
  header.firstValue = facts.firstValue;
  if (facts.kind != kKindNone) header.data = map.view + facts.dataOffset;
}

}  // namespace qpz
