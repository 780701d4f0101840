// The converter from WAV files to the compressed sample format. It runs on
// the caller's thread; conversions must not overlap (one process-wide
// converter and encoder dictionary).
#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/pair_codes.h"

namespace qpz {

constexpr int kConverterNameBytes = 260;  // names of at most 259 characters

struct SampleConverter {
  char compressedName[kConverterNameBytes] = {};
  char wavName[kConverterNameBytes] = {};
  char Textinfo[kConverterNameBytes] = {};

  // Converts wavName into compressedName. Writes nothing for input that is
  // not PCM, holds no sample data, is itself compressed, or faults while it
  // is read.
  void EncodeToCompressed();
};

struct SampleHeader;
struct SampleMap;

// Encodes the data of a WAV header into the anonymous block `output`, made
// anew unless it is already open and large enough, and returns the image's
// length; 0 when the input is refused (not PCM, no
// sample data, not a WAV) or its mapping faulted while it was read.
size_t EncodeSampleData(EncoderState& state, const SampleHeader& header, const char* text, SampleMap& output);

SampleConverter& TheSampleConverter();
EncoderState& TheEncoderState();

// Stores the names (the target also as Textinfo, cut at 126 characters) and
// converts. Names longer than 259 characters or missing are refused.
// Returns 1 in every case.
int32_t ConvertWavToCompressed(const char* wavName, const char* compressedName);

}  // namespace qpz
