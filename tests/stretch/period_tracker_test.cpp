/*
 * Holds the fast period search to the plain one, then checks the results on signals whose answer
 * is known. Samples become a padded float signal; a search takes the previous period and a start
 * position and returns a lag, negative when no minimum qualifies. The period list chains such
 * searches: each entry moves the position by its absolute value, and only a positive one becomes
 * the previous period of the next search. The fast sums must match bit for bit, since lags that
 * compete closely could otherwise be chosen differently.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>

#include "stretch/period_sums.h"
#include "stretch/stretch_core.h"
#include "stretch/test_signals.h"

namespace qpz::stretch {
namespace {

using testing::PeriodSignal;

std::vector<int16_t> Sine(size_t n, double period, double amplitude = 12000, double phase = 0) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * i / period + phase));
  return v;
}

// Fixes the amplitude at 30000 for the signals of this file.
std::vector<int16_t> Noise(size_t n, uint32_t seed) { return testing::Noise(n, seed, 30000); }

std::vector<int16_t> Voice(size_t n, uint32_t seed) {
  // A gliding harmonic tone with noise: lags compete closely.
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 800);
  std::vector<int16_t> v(n);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const double f = 110 + 300 * i / double(n);
    // The phase is summed step by step so that the glide has no jumps. The tone rises from 110 to
    // 410 Hz, a period of about 401 samples shrinking to about 108.
    phase += 2 * M_PI * f / 44100;
    const double s = 8000 * std::sin(phase) + 4000 * std::sin(2 * phase + 0.3) + 2500 * std::sin(3 * phase + 1) + noise(rng);
    // The harmonics alone can reach 14500 and the noise has no bound, so the sum is clamped before
    // the cast.
    v[i] = static_cast<int16_t>(std::clamp(s, -32768.0, 32767.0));
  }
  return v;
}

TEST(PeriodTracker, FastFormsGiveThePlainResults) {
  struct Signal {
    const char* what;
    std::vector<int16_t> samples;
  } signals[] = {{"noise", Noise(30000, 1)},        {"sine 100", Sine(30000, 100.3)},
                 {"voice", Voice(30000, 2)},        {"silence", std::vector<int16_t>(30000, 0)},
                 {"quiet noise", [] { auto v = Noise(30000, 3); for (auto& s : v) s /= 4096; return v; }()},
                 // Exactly periodic: equal minima at every multiple, the first must win.
                 {"period 120", [] { auto v = Noise(30000, 4); for (size_t i = 120; i < v.size(); ++i) v[i] = v[i - 120]; return v; }()}};
  const int32_t previous[] = {0, 47, 93, 100, 201, 240, 400, 480, 577, 720, 901, 1798};
  // The last start is the final sample, so the sums there read into the padding behind the signal.
  const int32_t starts[] = {0, 1, 7, 1000, 12345, 29999};
  for (const Signal& s : signals) {
    const std::vector<float> x = PeriodSignal(s.samples);
    for (int32_t p : previous) {
      for (int32_t i0 : starts) {
        // The window is 0.4 of the previous period, rounded: 93 gives 377 / 10 = 37, and 0 gives
        // an empty window.
        const int32_t w = (4 * p + 5) / 10;
        // The smallest lag is half the previous period, rounded up, but at least 46: 93 gives 47,
        // 1798 gives 899, and 0 gives 46.
        const int32_t m = std::max(46, (p + 1) / 2);
        // The sums are indexed by the lag itself, hence the extra slot; those below m are not
        // compared.
        float plain[kMaxLag + 1] = {};
        float fast[kMaxLag + 1] = {};
        DifferenceSumsPlain(x.data() + i0, w, m, plain);
        DifferenceSumsFast(x.data() + i0, w, m, fast);
        // Compares the bits, so a fast form that rounds differently fails even when the values are
        // nearly equal.
        ASSERT_EQ(std::memcmp(plain + m, fast + m, sizeof(float) * (kMaxLag + 1 - m)), 0)
            << s.what << " P " << p << " i0 " << i0;
        const int32_t reference = EstimatePeriodWith(DifferenceSumsPlain, p, i0, x.data());
        ASSERT_EQ(EstimatePeriodWith(DifferenceSumsFast, p, i0, x.data()), reference)
            << s.what << " P " << p << " i0 " << i0;
        // The pruned search the stretcher uses gives the same period.
        ASSERT_EQ(EstimatePeriodFast(p, i0, x.data()), reference) << s.what << " P " << p << " i0 " << i0;
        ASSERT_EQ(StretchCore::EstimatePeriod(p, i0, x.data()), reference);
      }
    }
    // The whole period list too.
    StretchCore core;
    core.SetInput(s.samples.data(), static_cast<int32_t>(s.samples.size() * 2));
    std::vector<int16_t> plainList;
    int32_t i = 0, p = 400;
    while (i < core.inputSamples()) {
      int32_t q = EstimatePeriodWith(DifferenceSumsPlain, p, i, x.data());
      const int32_t left = core.inputSamples() - i;
      // The last entry is cut to what is left and keeps its sign: with 50 samples left, -200
      // becomes -50. The position therefore ends exactly on the input's length.
      if (std::abs(q) >= left) q = q < 0 ? -left : left;
      plainList.push_back(static_cast<int16_t>(q));
      i += std::abs(q);
      // An entry without a period moves the position but leaves the previous period as it was.
      if (q > 0) p = q;
    }
    EXPECT_EQ(core.BuildPeriods(x.data()), plainList) << s.what;
  }
}

TEST(PeriodTracker, FindsThePeriodOfATone) {
  struct Case {
    double period;
    int32_t previous;
  } cases[] = {{100.0, 400}, {150.0, 150}, {200.45, 200}, {333.0, 300}, {80.0, 80}, {600.0, 600}};
  for (const Case& c : cases) {
    const std::vector<float> x = PeriodSignal(Sine(20000, c.period));
    const int32_t p = StretchCore::EstimatePeriod(c.previous, 5000, x.data());
    ASSERT_GT(p, 0) << c.period;
    // The deepest minimum lies at a whole number of periods.
    const double periods = p / c.period;
    // The result may be a multiple of the period, and the tolerance grows with it, 1.5 samples for
    // each period: a lag near 300 for a period of 100 may be off by 4.5 samples.
    EXPECT_NEAR(periods, std::round(periods), 1.5 / c.period * std::round(periods)) << c.period << " -> " << p;
    // The smallest lag itself is never chosen, so after a previous period of 400 the result is at
    // least 201.
    EXPECT_GE(p, std::max(46, (c.previous + 1) / 2) + 1) << c.period;
  }
}

TEST(PeriodTracker, NoQualifyingMinimumGivesMinusTheSmallestLag) {
  // A ramp differs more from itself the farther it is shifted: no minimum.
  std::vector<float> x(20000 + kPeriodPadding, 0.0f);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i) * 1e-4f;
  struct Case {
    int32_t previous;
    // Minus the larger of 46 and half the previous period: 400 gives -200, while 60 would give 30
    // and so ends at -46.
    int32_t result;
  } cases[] = {{400, -200}, {100, -50}, {60, -46}, {0, -46}, {1798, -899}};
  for (const Case& c : cases) EXPECT_EQ(StretchCore::EstimatePeriod(c.previous, 100, x.data()), c.result) << c.previous;
}

TEST(PeriodTracker, PeriodListOfAToneCoversTheInput) {
  // 10037 is no multiple of 150, so the list can only cover the input exactly if its last entry is
  // cut.
  const std::vector<int16_t> tone = Sine(10037, 150.0);
  StretchCore core;
  core.SetInput(tone.data(), static_cast<int32_t>(tone.size() * 2));
  const std::vector<float> x = PeriodSignal(tone);
  const std::vector<int16_t> list = core.BuildPeriods(x.data());
  ASSERT_GT(list.size(), 2u);
  int64_t total = 0;
  for (int16_t p : list) total += std::abs(p);
  EXPECT_EQ(total, 10037);
  for (size_t i = 0; i < list.size(); ++i) {
    ASSERT_GT(list[i], 0) << i;
    // A lag one sample short of a multiple leaves 149 and one sample over leaves 1, so both ends
    // of the range pass. The last entry is left out because it may be cut.
    const int32_t off = list[i] % 150;
    if (i + 1 < list.size()) {
      EXPECT_TRUE(off <= 1 || off >= 149) << list[i];
    }
  }
}

TEST(PeriodTracker, EntriesWithoutAPeriodAreNegativeAndTheLastIsCutWithItsSign) {
  // A period signal that rises everywhere (also where the padding would be)
  // has no minimum at all: every entry is -200, the last is the remainder.
  StretchCore core;
  // The samples stay zero; only their number counts here, as the period signal is made by hand
  // below.
  std::vector<int16_t> samples(1050);
  core.SetInput(samples.data(), 2100);
  std::vector<float> x(samples.size() + kPeriodPadding);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i) * 1e-4f;
  // Five entries of 200 and one of 50 make 1050. They stay at -200 because the previous period
  // remains 400; had an entry replaced it, the next smallest lag would be 100.
  EXPECT_EQ(core.BuildPeriods(x.data()), (std::vector<int16_t>{-200, -200, -200, -200, -200, -50}));
}

}  // namespace
}  // namespace qpz::stretch
