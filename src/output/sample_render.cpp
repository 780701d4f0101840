/*
 * Produces the loaded sample block by block and writes it to a WAV file. The block count is
 * settled first, since the header goes out before the data. Each block is then doubled, faded if
 * last, and written straight from the wet ring.
 */
#include "output/sample_render.h"

#include "engine/engine_state.h"
#include "engine/mix_kernels.h"
#include "engine/mix_export.h"
#include "formats/byte_fields.h"
#include "output/sample_player.h"
#include "platform/files.h"

namespace qpz {
namespace {

constexpr int32_t kTailBytes = 3000;  // the effects' tail behind the sample
constexpr int32_t kFadeSamples = 32;

// The render is twice as loud as the player: doubled, limited to +-32 767.
QPZ_KERNEL_LOOPS void Double(int16_t* samples, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    samples[i] = SaturateSymmetric16(2 * samples[i]);
  }
}

void FadeOut(int16_t* samples, int32_t n) {
  const int32_t from = n > kFadeSamples ? n - kFadeSamples : 0;
  // The factor falls from 32/32 to 1/32; a block of 8 samples starts at 8/32.
  for (int32_t i = from; i < n; ++i) samples[i] = static_cast<int16_t>((samples[i] * (n - i)) >> 5);
}

}  // namespace

void RenderSampleToFile() {
  SamplePlayer& p = gEngine.player;
  // Cleared before the checks, so a request without a wet ring is dropped too.
  p.RenderRequest = 0;
  const int32_t ring = p.WetLength;
  if (ring <= 0 || p.WetRing == nullptr) return;
  int64_t total = static_cast<int64_t>(p.SampleBytes) + kTailBytes;
  if (p.StretchMode == 1) total = StretchedLength(total);
  // Rounds down: 13000 bytes with a 4096-byte ring give 3 blocks, 12288 bytes.
  int64_t blocks = total / ring;
  if (blocks < 1) blocks = 1;
  // The WAV header counts 32-bit bytes: no longer render than it can state.
  const int64_t maxBlocks = (0x7FFFFFFF - 44) / ring;
  if (blocks > maxBlocks) blocks = maxBlocks;

  SoundOutput& s = gEngine.sound;
  ExportState& x = gEngine.exporting;
  s.CaptureFile[kCaptureFileMax - 1] = 0;
  const plat::FileHandle f =
      plat::FileOpen(s.CaptureFile, plat::kAccessWrite, plat::kShareRead, plat::Creation::kCreateAlways);
  x.RenderFile = f;
  // CaptureMode and RenderBytes hold these values only around the header call.
  gEngine.CaptureMode = 2;
  x.RenderBytes = static_cast<int32_t>(blocks * ring);
  if (plat::IsFile(f)) WriteWavHeader();
  gEngine.CaptureMode = 0;
  x.RenderBytes = 0;
  for (int64_t b = 0; b < blocks; ++b) {
    ProduceSampleBlock(ring, 0);
    // The ring length is in bytes, so half of it counts the 16-bit samples.
    Double(p.WetRing, ring / 2);
    if (b == blocks - 1) FadeOut(p.WetRing, ring / 2);
    if (plat::IsFile(f)) plat::FileWrite(f, p.WetRing, ring);
  }
  if (plat::IsFile(f)) plat::FileClose(f);
  x.RenderFile = plat::kNoFile;
}

}  // namespace qpz
