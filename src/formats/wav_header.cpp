/*
 * Lays out a complete WAV header field by field at fixed offsets.
 */
#include "formats/wav_header.h"

#include <cstring>

#include "formats/byte_fields.h"

namespace qpz {

void MakeWavHeader(uint8_t (&out)[kWavHeaderBytes], int channels, int32_t dataBytes) {
  // Every count other than 1 is written as stereo.
  const uint16_t ch = channels == 1 ? 1 : 2;
  const uint16_t blockAlign = static_cast<uint16_t>(2 * ch);
  std::memcpy(out + 0, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36.
  StoreLe32(out + 4, static_cast<uint32_t>(dataBytes) + 36u);
  std::memcpy(out + 8, "WAVE", 4);
  std::memcpy(out + 12, "fmt ", 4);
  StoreLe32(out + 16, 16);
  StoreLe16(out + 20, 1);
  StoreLe16(out + 22, ch);
  StoreLe32(out + 24, 44100);
  // Bytes per second: 176400 for stereo, 88200 for mono.
  StoreLe32(out + 28, 44100u * blockAlign);
  StoreLe16(out + 32, blockAlign);
  StoreLe16(out + 34, 16);
  std::memcpy(out + 36, "data", 4);
  StoreLe32(out + 40, static_cast<uint32_t>(dataBytes));
}

}  // namespace qpz
