// The software mixer: every playing buffer, with its volume, pan and
// frequency, summed into one 44.1 kHz 16-bit stereo stream.
#include <cmath>
#include <cstring>

#include "platform/soft_sound/sound_internal.h"
#include "platform/soft_sound/output_gain.h"

namespace qpz::plat {
namespace {

constexpr int32_t kUnity = 32768;  // Q15 gain of 0 dB

int32_t GainOf(int32_t hundredthsDb) {
  if (hundredthsDb <= kVolumeMin) return 0;
  if (hundredthsDb >= 0) return kUnity;
  return static_cast<int32_t>(std::lround(kUnity * std::pow(10.0, hundredthsDb / 2000.0)));
}

int16_t Saturate(int32_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

// The buffer's sample of channel c at frame f (mono buffers have one).
inline int32_t Sample(const int16_t* ring, int32_t channels, int32_t f, int32_t c) {
  return ring[f * channels + (channels == 2 ? c : 0)];
}

// Adds `frames` frames of buffer s into acc (stereo int32), starting at its
// play cursor; returns false when a non-looping buffer reached its end.
bool MixBuffer(SoundBuffer::State* s, int32_t* acc, int32_t frames) {
  const auto* ring = reinterpret_cast<const int16_t*>(s->data.data());
  const int32_t channels = s->format.channels;
  const int32_t count = s->frameCount;
  const int32_t gl = s->gainLeft;
  const int32_t gr = s->gainRight;
  const uint64_t wrap = static_cast<uint64_t>(count) << 32;
  uint64_t pos = s->position;
  if (s->frequency == kMixRate && (pos & 0xFFFFFFFFu) == 0) {
    // The common case: one source frame per output frame.
    int32_t f = static_cast<int32_t>(pos >> 32);
    for (int32_t i = 0; i < frames;) {
      const int32_t run = frames - i < count - f ? frames - i : count - f;
      const int16_t* src = ring + static_cast<ptrdiff_t>(f) * channels;
      int32_t* out = acc + 2 * i;
      if (channels == 2) {
        for (int32_t k = 0; k < run; ++k) {
          out[2 * k] += (src[2 * k] * gl) >> 15;
          out[2 * k + 1] += (src[2 * k + 1] * gr) >> 15;
        }
      } else {
        for (int32_t k = 0; k < run; ++k) {
          out[2 * k] += (src[k] * gl) >> 15;
          out[2 * k + 1] += (src[k] * gr) >> 15;
        }
      }
      i += run;
      f += run;
      if (f >= count) {
        f = 0;
        if (!s->looping) {
          s->position = 0;
          return false;
        }
      }
    }
    s->position = static_cast<uint64_t>(f) << 32;
    return true;
  }
  // Resampling: linear interpolation between neighbouring frames.
  const uint64_t step = (static_cast<uint64_t>(s->frequency) << 32) / kMixRate;
  for (int32_t i = 0; i < frames; ++i) {
    const int32_t f = static_cast<int32_t>(pos >> 32);
    const int32_t next = f + 1 < count ? f + 1 : (s->looping ? 0 : f);
    const int64_t frac = static_cast<int64_t>((pos >> 16) & 0xFFFF);
    for (int32_t c = 0; c < 2; ++c) {
      const int32_t a = Sample(ring, channels, f, c);
      const int32_t b = Sample(ring, channels, next, c);
      const int32_t v = a + static_cast<int32_t>(((b - a) * frac) >> 16);
      acc[2 * i + c] += (v * (c == 0 ? gl : gr)) >> 15;
    }
    pos += step;
    if (pos >= wrap) {
      if (!s->looping) {
        s->position = 0;
        return false;
      }
      pos -= wrap;
    }
  }
  s->position = pos;
  return true;
}

}  // namespace

void ComputeGains(SoundBuffer::State* s) {
  const int32_t left = s->volume - (s->pan > 0 ? s->pan : 0);
  const int32_t right = s->volume + (s->pan < 0 ? s->pan : 0);
  s->gainLeft = GainOf(left);
  s->gainRight = GainOf(right);
}

void RenderMix(SoundDevice::State* device, int16_t* out, int32_t frames) {
  std::lock_guard<std::mutex> g(device->lock);
  std::vector<int32_t>& acc = device->mixScratch;
  // Rendered in pieces of the scratch size so that a long manual advance
  // needs no larger scratch.
  const int32_t piece = acc.empty() ? 0 : static_cast<int32_t>(acc.size() / kMixChannels);
  if (piece == 0) {
    std::memset(out, 0, static_cast<size_t>(frames) * kMixChannels * sizeof(int16_t));
    return;
  }
  // The output volume (mixer or wave output) scales the whole stream.
  int32_t gainLeft = kUnityGain;
  int32_t gainRight = kUnityGain;
  OutputGain(&gainLeft, &gainRight);
  for (int32_t done = 0; done < frames;) {
    const int32_t n = frames - done < piece ? frames - done : piece;
    std::memset(acc.data(), 0, static_cast<size_t>(n) * kMixChannels * sizeof(int32_t));
    for (SoundBuffer::State* s : device->buffers) {
      if (!s->playing || s->frameCount == 0) continue;
      if (!MixBuffer(s, acc.data(), n)) s->playing = false;
    }
    int16_t* dst = out + static_cast<ptrdiff_t>(done) * kMixChannels;
    if (gainLeft != kUnityGain || gainRight != kUnityGain) {
      for (int32_t i = 0; i < n; ++i) {
        acc[2 * i] = static_cast<int32_t>(static_cast<int64_t>(acc[2 * i]) * gainLeft >> 16);
        acc[2 * i + 1] = static_cast<int32_t>(static_cast<int64_t>(acc[2 * i + 1]) * gainRight >> 16);
      }
    }
    for (int32_t i = 0; i < n * kMixChannels; ++i) dst[i] = Saturate(acc[i]);
    done += n;
  }
  CountFrames(frames);
}

}  // namespace qpz::plat
