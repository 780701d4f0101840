// The parsed header of a sample file together with its mapped view.
#pragma once
#include <cstdint>
#include <memory>

#include "formats/header_rules.h"
#include "formats/sample_map.h"

namespace qpz {

struct SampleHeader {
  std::unique_ptr<SampleMap> map;  // absent before the first read and after a reset
  const uint8_t* data = nullptr;   // first sample byte (WAV) or code byte (compressed)
  int32_t unsupported = 0;
  int32_t sampleRate = 0;
  int32_t channels = 0;
  int32_t bitsPerSample = 0;
  int32_t dataBytes = 0;
  int32_t fileBytes = 0;
  int32_t kind = kKindNone;
  int32_t outputBytes = 0;
  int32_t firstValue = 0;

  // Closes and frees the map and sets every field to zero.
  void Reset();
};

// Resets `header` and fills it from the named file by the reading rules.
void ReadSampleHeader(SampleHeader& header, const char* fileName);

}  // namespace qpz
