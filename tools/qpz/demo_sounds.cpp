/*
 * Computes drum, bass and chord samples from sine sums and noise, shaped by envelopes. Each Synth
 * function fills a buffer of doubles and passes it to ToSound, which scales the loudest value to a
 * given peak and rounds to 16 bits. Levels inside one function therefore matter only relative to
 * each other. Nothing carries over between calls, so equal arguments give equal sounds.
 */
#include "demo_sounds.h"

#include <cmath>

namespace qpz::tool {
namespace {

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// A small deterministic noise source, so that every demo is the same.
class Noise {
 public:
  // One xorshift step on 32 bits. Dividing by 2^31 and subtracting 1 maps the state to the range
  // from just above -1 to just below 1.
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }

 private:
  // Must not be zero: shifts and xors of zero stay zero, and the noise would be a constant -1.
  uint32_t state_ = 0x2545F491u;
};

Sound ToSound(const std::vector<double>& v, double peak) {
  // The tiny start value keeps the division below defined when the buffer is silent or empty.
  double max = 1e-9;
  for (double x : v) max = std::fmax(max, std::fabs(x));
  Sound s(v.size());
  // With peak 30000, the loudest value becomes 30000 or -30000 and one half as loud 15000. The
  // peak has to stay within 32767 for the cast to hold.
  for (size_t i = 0; i < v.size(); ++i) s[i] = static_cast<int16_t>(std::lround(v[i] / max * peak));
  return s;
}

// Note 69 is 440 Hz and 12 notes make an octave, so note 45, two octaves lower, is 110 Hz.
double MidiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A bright tone: the first harmonics of a sawtooth.
double Saw(double phase, int harmonics) {
  double v = 0;
  for (int h = 1; h <= harmonics; ++h) v += std::sin(phase * h) / h;
  return v;
}

}  // namespace

Sound SynthKick() {
  const int n = static_cast<int>(0.45 * kRate);
  std::vector<double> v(n);
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    const double hz = 45 + 110 * std::exp(-t * 28);  // the pitch falls fast, then holds
    // The phase is summed step by step because the pitch changes with each sample; multiplying the
    // current pitch by the elapsed time would give a different sweep. The pitch starts at 155 Hz
    // and nears 45 Hz.
    phase += 2 * kPi * hz / kRate;
    // An offset that falls from 0.4 to 0 over 90 samples, about 2 ms, and sharpens the attack.
    const double click = i < 90 ? (1 - i / 90.0) * 0.4 : 0;
    // The last factor rises from 0 over 20 samples, so the sound does not start with a jump.
    v[i] = (std::sin(phase) + click) * std::exp(-t * 7.5) * std::fmin(1.0, i / 20.0);
  }
  return ToSound(v, 30000);
}

Sound SynthSnare() {
  const int n = static_cast<int>(0.25 * kRate);
  std::vector<double> v(n);
  Noise noise;
  double phase = 0, prev = 0;
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    phase += 2 * kPi * 185 / kRate;
    const double white = noise.Next();
    const double bright = white - 0.6 * prev;  // tilt the noise towards the highs
    prev = white;
    v[i] = 0.55 * std::sin(phase) * std::exp(-t * 30) + bright * std::exp(-t * 16);
  }
  // Kept below half scale: the demo stores it in the compressed format too.
  return ToSound(v, 15000);
}

Sound SynthHat() {
  const int n = static_cast<int>(0.07 * kRate);
  std::vector<double> v(n);
  Noise noise;
  double a = 0, b = 0;
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    const double x = noise.Next();
    // A constant input gives 0, while one that alternates between 1 and -1 comes out four times as
    // large.
    const double high = x - 2 * a + b;  // second difference: only the highs stay
    b = a;
    a = x;
    v[i] = high * std::exp(-t * 60);
  }
  return ToSound(v, 20000);
}

Sound SynthBassLine(int stepFrames) {
  // One note per eighth (two steps), four bars: A, F, C, G roots with octaves.
  static const int kRoots[4] = {45, 41, 48, 43};
  // Semitones above the bar's root: 12 on root 45 gives note 57, or 220 Hz.
  static const int kShape[8] = {0, 0, 12, 0, 0, 12, 0, 7};
  const int noteFrames = 2 * stepFrames;
  std::vector<double> v(static_cast<size_t>(32) * noteFrames);
  for (int k = 0; k < 32; ++k) {
    const double hz = MidiHz(kRoots[k / 8] + kShape[k % 8]);
    double phase = 0;
    for (int i = 0; i < noteFrames; ++i) {
      const double t = i / kRate;
      phase += 2 * kPi * hz / kRate;
      // Fades in over 60 samples, decays, and fades out over the last 200. As every note starts
      // its phase at zero again, these ramps keep the joins free of clicks.
      const double env = std::fmin(1.0, i / 60.0) * std::exp(-t * 5) * std::fmin(1.0, (noteFrames - i) / 200.0);
      v[static_cast<size_t>(k) * noteFrames + i] = Saw(phase, 6) * env;
    }
  }
  return ToSound(v, 22000);
}

Sound SynthChords(int stepFrames) {
  static const int kChords[4][4] = {{57, 60, 64, 69}, {53, 57, 60, 65}, {55, 60, 64, 67}, {55, 59, 62, 67}};
  const int barFrames = 16 * stepFrames;
  std::vector<double> v(static_cast<size_t>(4) * barFrames);
  for (int c = 0; c < 4; ++c) {
    for (int note : kChords[c]) {
      const double hz = MidiHz(note);
      for (int voice = 0; voice < 2; ++voice) {
        // Around 440 Hz the two voices lie at 439.12 and 440.88 Hz and beat about 1.8 times a
        // second.
        const double detune = voice == 0 ? 0.998 : 1.002;  // two voices beat slowly: a wide pad
        double phase = voice * 1.3;
        for (int i = 0; i < barFrames; ++i) {
          phase += 2 * kPi * hz * detune / kRate;
          const double env = std::fmin(1.0, i / 2500.0) * std::fmin(1.0, (barFrames - i) / 3000.0);
          // Added, not assigned: four notes of two voices each share the same bar of the buffer.
          v[static_cast<size_t>(c) * barFrames + i] += Saw(phase, 4) * env;
        }
      }
    }
  }
  return ToSound(v, 15000);
}

const std::vector<std::string>& DemoSoundNames() {
  static const std::vector<std::string> names{"kick.wav",   "snare.wav", "hat.wav",   "bass.wav",
                                              "chords.wav", "snare.qpz", "chords.qpz"};
  return names;
}

}  // namespace qpz::tool
