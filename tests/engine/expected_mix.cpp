/*
 * Builds a reference mix from play requests in plain arithmetic. ExpectedMix starts two zeroed
 * 32-bit sums and hands them to AddExpected once for each request; AddExpected turns pan and
 * volume into two factors and the source into one value per output frame, then adds the scaled
 * values from the start frame on. Saturation comes once, after the last request, so the order of
 * the requests does not matter.
 */
#include "engine/expected_mix.h"

#include <algorithm>
#include <climits>

#include "engine/engine_harness.h"

namespace qpz::test {

// The contribution of one request, per the mixing rules, added to L and R.
void AddExpected(const Request& r, std::vector<int32_t>& left, std::vector<int32_t>& right) {
  // Codes 0, 1 and 2 stand for centre, left only and right only; the pans kept as they are start
  // at 15 and cannot collide with them.
  const int32_t storedPan = r.pan >= 117 && r.pan <= 139 ? 0 : r.pan < 15 ? 1 : r.pan > 240 ? 2 : r.pan;
  const int32_t eventVol = r.volume;
  // Comes to gain * volume, with 65536 as unity: pan 60 at volume 200 gives 256 * 200 = 51200 left
  // and 120 * 200 = 24000 right.
  auto vol = [&](int32_t gain) { return static_cast<int32_t>(((65536 * gain >> 8) * static_cast<int64_t>(eventVol)) >> 8); };
  int32_t gl = 256, gr = 256;
  if (storedPan > 2) {
    gl = storedPan < 128 ? 256 : 2 * (256 - storedPan);
    gr = storedPan < 128 ? 2 * storedPan : 256;
  }
  const int32_t volL = vol(gl), volR = vol(gr);
  // A length under one 4-byte frame means up to the source's end.
  const int64_t lengthFrames = r.length / 4 * 4 > 0 ? r.length / 4 : INT32_MAX;
  std::vector<int32_t> values;  // one per destination frame, before volume
  if (!r.source->compressed.empty()) {
    const DecodedStream d = DecodeReference(r.source->compressed);
    // The offset is decoded silently up to the first code end at or past it.
    size_t from = 0;
    if (r.offset > 0) from = static_cast<size_t>(*std::lower_bound(d.boundaries.begin(), d.boundaries.end(), r.offset / 4));
    size_t to = d.values.size();
    if (lengthFrames != INT32_MAX) {
      // The end, counted from the rounded start, also moves up to a code end.
      auto it = std::lower_bound(d.boundaries.begin(), d.boundaries.end(), static_cast<int32_t>(from + lengthFrames));
      if (it != d.boundaries.end()) to = static_cast<size_t>(*it);
    }
    for (size_t i = from; i < to; ++i) values.push_back(d.values[i]);
  } else {
    const Source& s = *r.source;
    const int32_t repeat = s.rate == 11025 ? 4 : s.rate == 22050 ? 2 : 1;
    const int32_t bytesPerSample = s.bits / 8;
    const int32_t frameBytes = bytesPerSample * s.channels;
    int32_t factor = repeat * (s.channels == 2 ? 1 : 2) * (s.bits == 8 ? 2 : 1);
    // Offset 1000 into 11025 Hz mono 8-bit has factor 16: 62 bytes, rounded down to 48, so frame
    // 48.
    const int32_t skipBytes = (r.offset / factor) & ~15;
    const size_t firstFrame = static_cast<size_t>(skipBytes / frameBytes);
    const size_t frames = s.samples.size() / static_cast<size_t>(s.channels);
    // Rounds up to whole source samples: 5 frames at repeat 4 take 2 samples and give 8 frames.
    const int64_t maxSamples = lengthFrames == INT32_MAX ? INT64_MAX : (lengthFrames + repeat - 1) / repeat;
    for (size_t i = firstFrame; i < frames && static_cast<int64_t>(i - firstFrame) < maxSamples; ++i) {
      // Only the first channel of a stereo file enters the mix.
      int32_t v = s.samples[i * static_cast<size_t>(s.channels)];
      if (s.bits == 8) v = ((v >> 8) + 128 - 128) * 256;
      for (int k = 0; k < repeat; ++k) values.push_back(v >> 1);
    }
  }
  const size_t start = static_cast<size_t>(r.start / 4);
  for (size_t j = 0; j < values.size() && start + j < left.size(); ++j) {
    const int32_t v = values[j];
    // The shift rounds down: 1000 at 51200 gives 781, -1000 gives -782.
    const int32_t outL = static_cast<int32_t>((static_cast<int64_t>(v) * volL) >> 16);
    const int32_t outR = static_cast<int32_t>((static_cast<int64_t>(v) * volR) >> 16);
    if (storedPan == 0) {
      left[start + j] += outL;
      right[start + j] += outL;
    } else if (storedPan == 1) {
      left[start + j] += outL;
    } else if (storedPan == 2) {
      right[start + j] += outR;
    } else {
      left[start + j] += outL;
      right[start + j] += outR;
    }
  }
}

std::vector<int16_t> Tone(size_t n, int32_t period, int32_t amplitude, int channels) {
  std::vector<int16_t> s(n * static_cast<size_t>(channels));
  for (size_t i = 0; i < n; ++i) {
    const int32_t phase = static_cast<int32_t>(i % static_cast<size_t>(period));
    // Rises from -amplitude at phase 0 to the middle and falls back: period 100 and amplitude 1000
    // give -1000, 0 and 1000 at phases 0, 25 and 50.
    const int32_t v = (phase < period / 2 ? phase : period - phase) * 4 * amplitude / period - amplitude;
    for (int c = 0; c < channels; ++c) s[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = static_cast<int16_t>(c == 0 ? v : -v / 3);
  }
  return s;
}

void ExpectedMix(const std::vector<Request>& requests, int64_t frames, std::vector<int16_t>& left,
                 std::vector<int16_t>& right) {
  std::vector<int32_t> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
  for (const Request& q : requests) AddExpected(q, l, r);
  left.resize(l.size());
  right.resize(r.size());
  for (size_t f = 0; f < l.size(); ++f) {
    left[f] = static_cast<int16_t>(std::clamp(l[f], -32768, 32767));
    right[f] = static_cast<int16_t>(std::clamp(r[f], -32768, 32767));
  }
}

}  // namespace qpz::test
