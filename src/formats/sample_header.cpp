/*
 * Maps a sample file, parses its header under a guard and copies the facts into a SampleHeader
 * that owns the mapping. The data pointer leads into that mapping, so it dies with the next reset
 * or read.
 */
#include "formats/sample_header.h"

#include "platform/guarded_copy.h"

namespace qpz {
namespace {

struct ParseJob {
  const SampleMap* map;
  SampleFacts facts;
};

void RunParse(void* arg) {
  auto* job = static_cast<ParseJob*>(arg);
  job->facts = ParseSampleHeader(job->map->view, static_cast<size_t>(job->map->size));
}

}  // namespace

// Assigning a fresh header destroys the old map, which closes it.
void SampleHeader::Reset() { *this = SampleHeader{}; }

void ReadSampleHeader(SampleHeader& header, const char* fileName) {
  header.Reset();
  header.map = std::make_unique<SampleMap>();
  SampleMap& map = *header.map;
  if (!map.OpenRead(fileName)) return;
  // The header is read from the mapping: a file cut short under it faults,
  // and then nothing is recognised.
  ParseJob job{&map, {}};
  // On a fault the fields keep their reset values, but the map stays open.
  if (!plat::GuardedRun(RunParse, &job)) return;
  const SampleFacts& facts = job.facts;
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
