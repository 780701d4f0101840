// Drums in a mix export: the drum machine started for the export renders
// through the drum bus, and the file equals the arrangement's independent
// mix plus the drum model, sample for sample; over ten minutes the bar hits
// stay on the arrangement's bars.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/expected_mix.h"
#include "qpz32d5.h"
#include "support/drum_model.h"
#include "support/le_bytes.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace qpz::test {
namespace {

constexpr int32_t kStepFrames = 4725;  // profile 0
constexpr int32_t kBarBytes = 302400;

std::vector<int16_t> DrumSound(int32_t samples, int32_t amplitude, int32_t period) {
  std::vector<int16_t> s(static_cast<size_t>(samples));
  for (int32_t i = 0; i < samples; ++i) {
    const int32_t phase = i % period;
    s[static_cast<size_t>(i)] = static_cast<int16_t>((phase < period / 2 ? phase : period - phase) * amplitude / period -
                                                     amplitude / 4);
  }
  return s;
}

void WriteDrumFiles(const std::vector<ModelDrum>& drums) {
  for (size_t d = 0; d < drums.size(); ++d) {
    char name[220] = {};
    AGetString(name, static_cast<int32_t>(d) + 3);
    WriteBytes(name, Le16Bytes(drums[d].sound));
  }
}

// A careful host's copy of an export: the worker's own mix step stays off
// and the host asks for one step at a time (RTimer), copying from the ring
// up to what is final after each step. A step clears at most the ring's
// length ahead of the export clock it starts from, and the host has copied
// up to that clock, so nothing it still needs is cleared under it.
// Returns the bytes copied (up to `length`) and counts the steps asked.
std::vector<uint8_t> HostCopiesTheRing(int32_t length, int& steps) {
  const auto* ring = reinterpret_cast<const uint8_t*>(REffekt("GetPlayBuffer", 0));
  const auto ringBytes = static_cast<int32_t>(REffekt("GetPlayBufferBreite", 0));
  std::vector<uint8_t> copy;
  if (ring == nullptr || ringBytes <= 0) return copy;
  copy.reserve(static_cast<size_t>(length));
  int32_t copied = 0;
  for (steps = 0; steps < 20000 && copied < length; ++steps) {
    RTimer();
    auto final = static_cast<int32_t>(REffekt("GetPlayFertig", 0));
    if (final > length) final = length;
    EXPECT_LE(final - copied, ringBytes);
    for (; copied < final; ++copied) copy.push_back(ring[copied % ringBytes]);
  }
  return copy;
}

// Runs an export of `length` bytes with the drums and the requests; returns
// the file. With `hostCopy`, the host drives the mix steps and copies the
// ring into it (HostCopiesTheRing); else the worker mixes on its own.
std::vector<uint8_t> ExportWithDrums(const std::vector<ModelDrum>& drums, const std::vector<Request>& requests,
                                     const std::vector<std::string>& paths, int32_t dvolume, int32_t length,
                                     const std::string& dir, const std::string& out,
                                     std::vector<uint8_t>* hostCopy = nullptr) {
  // The drum files live in the engine's temporary folder: this test's own,
  // apart from the engines of tests that run beside it.
  qpz::test::SetTempBase(dir);
  EXPECT_EQ(AInit(0) & 0x01, 0);
  WriteDrumFiles(drums);
  const std::vector<uint16_t> rows = PatternRows(drums, length / kBarBytes + 3);
  RDrum("ADrum", reinterpret_cast<intptr_t>(rows.data()), 0);
  RDrum("DVolume", dvolume, 0);
  for (size_t d = 0; d < drums.size(); ++d) RDrum("LautSprecher", drums[d].speaker, static_cast<int32_t>(d));
  static const int16_t named = 99;
  for (size_t i = 0; i < requests.size(); ++i) {
    const Request& r = requests[i];
    AMitte(r.track, r.pan);
    APlay(0, 0, 0, 0, 0, reinterpret_cast<intptr_t>(&named), paths[i].c_str(), r.track, r.start, r.length, r.offset,
          r.volume);
  }
  AExport(out.c_str(), length);
  EXPECT_EQ(RDrum("DrumPlayStart", 0, 0), 1);
  AStart(length);
  if (hostCopy != nullptr) {
    RWaveParam(50, 0);
    int steps = 0;
    *hostCopy = HostCopiesTheRing(length, steps);
    // Many steps, each a small part of the ring: the copy really followed
    // the mixing instead of taking a ring that held everything at once.
    EXPECT_GT(steps, length / kBarBytes);
  } else {
    RWaveParam(50, 1);
    const int32_t endMs = length / 882 * 5;
    for (int i = 0; i < 120000 && AGetTime(1) < endMs; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  AExport("", 0);
  RDrum("DrumPlayStop", 0, 0);
  for (const Request& r : requests) AMitte(r.track, 128);
  AEnd();
  qpz::test::ClearTempBase();
  return ReadBytes(out);
}

// Compares frames [from, to) of the file with the arrangement's mix plus the
// drums; returns the mismatches (the first few reported).
int CompareFrames(const std::vector<uint8_t>& file, const std::vector<int16_t>& arrL,
                  const std::vector<int16_t>& arrR, const std::vector<int16_t>& drumL,
                  const std::vector<int16_t>& drumR, int32_t dvolume, int64_t from, int64_t to) {
  int mismatches = 0;
  for (int64_t f = from; f < to; ++f) {
    const auto i = static_cast<size_t>(f);
    const int16_t wantL = DrumBusSum(arrL[i], drumL[i], dvolume);
    const int16_t wantR = DrumBusSum(arrR[i], drumR[i], dvolume);
    const auto gotL = static_cast<int16_t>(Le16(file, 44 + 4 * i));
    const auto gotR = static_cast<int16_t>(Le16(file, 46 + 4 * i));
    if ((gotL != wantL || gotR != wantR) && ++mismatches <= 8) {
      ADD_FAILURE() << "frame " << f << " (step " << f / kStepFrames << "): got " << gotL << "/" << gotR
                    << ", expected " << wantL << "/" << wantR;
    }
  }
  return mismatches;
}

TEST(DrumExport, FileEqualsTheArrangementPlusTheDrumModel) {
  const std::string dir = TempDir("drum-export");
  std::vector<ModelDrum> drums(5);
  drums[0] = {DrumSound(3 * kStepFrames, 9000, 97), 128, {0x0103, 0x1103}};   // centre, consecutive hits
  drums[1] = {DrumSound(2 * kStepFrames + 10, 7000, 61), 40, {0x0030}};       // left, cut by its next hit
  drums[2] = {DrumSound(5 * kStepFrames, 8000, 45), 200, {0x1000, 0x9000}};   // right, into the next bar
  drums[3] = {DrumSound(kStepFrames - 1, 20000, 33), 128, {0x0004}};          // shorter than a step: silent
  drums[4] = {DrumSound(4 * kStepFrames, 30000, 120), 121, {0x0101}};         // loud: the sums saturate
  Source tone{44100, 1, 16, Tone(44100 * 5, 300, 12000), {}};
  WriteWav(dir + "tone.wav", 44100, 1, 16, tone.samples);
  const std::vector<Request> requests = {{0, 0, 0, 0, 256, 128, &tone}, {1, 400000, 0, 0, 200, 60, &tone}};
  const std::vector<std::string> paths = {dir + "tone.wav", dir + "tone.wav"};
  const int32_t length = 5 * kBarBytes;
  const int32_t dvolume = 20000;
  const std::vector<uint8_t> file = ExportWithDrums(drums, requests, paths, dvolume, length, dir, dir + "out.wav");
  ASSERT_EQ(file.size(), 44u + length);

  std::vector<int16_t> arrL, arrR, drumL, drumR;
  ExpectedMix(requests, length / 4, arrL, arrR);
  DrumModel(drums, kStepFrames, length / 4, drumL, drumR);
  EXPECT_EQ(CompareFrames(file, arrL, arrR, drumL, drumR, dvolume, 0, length / 4), 0);
  // The drums are really there.
  EXPECT_NE(drumL[10], 0);
  EXPECT_NE(drumR[12 * kStepFrames + 10], drumL[12 * kStepFrames + 10]);
}

// A host that drives the mix steps itself and copies the ring through
// "GetPlayBuffer", "GetPlayBufferBreite" and "GetPlayFertig" gets exactly
// the export file's audio, over several ring lengths, with drums, a
// centre and a panned track and a silent span between them.
TEST(DrumExport, HostCopyOfTheRingEqualsTheExportFile) {
  const std::string dir = TempDir("drum-host-copy");
  std::vector<ModelDrum> drums(3);
  drums[0] = {DrumSound(3 * kStepFrames, 9000, 97), 128, {0x0103, 0x1103}};
  drums[1] = {DrumSound(2 * kStepFrames + 10, 7000, 61), 40, {0x0030}};
  drums[2] = {DrumSound(4 * kStepFrames, 30000, 120), 200, {0x0101}};  // loud: the sums saturate
  Source tone{44100, 1, 16, Tone(44100 * 3, 300, 12000), {}};
  WriteWav(dir + "tone.wav", 44100, 1, 16, tone.samples);
  // The second request starts after a span without tracks, where the mix
  // runs ahead on the cleared ring alone.
  const int32_t length = 12 * kBarBytes;  // four ring lengths
  const std::vector<Request> requests = {{0, 0, 0, 0, 256, 128, &tone}, {1, 6 * kBarBytes, 0, 0, 200, 60, &tone}};
  const std::vector<std::string> paths = {dir + "tone.wav", dir + "tone.wav"};
  const int32_t dvolume = 20000;
  std::vector<uint8_t> copy;
  const std::vector<uint8_t> file =
      ExportWithDrums(drums, requests, paths, dvolume, length, dir, dir + "host.wav", &copy);
  ASSERT_EQ(file.size(), 44u + length);
  ASSERT_EQ(copy.size(), static_cast<size_t>(length));
  size_t differing = 0;
  for (size_t i = 0; i < copy.size(); ++i) {
    if (copy[i] != file[44 + i] && ++differing <= 8) ADD_FAILURE() << "byte " << i << " (step " << i / 4 / kStepFrames << ")";
  }
  EXPECT_EQ(differing, 0u);
  // And that file is the arrangement plus the drums, not a ring both read wrong.
  std::vector<int16_t> arrL, arrR, drumL, drumR;
  ExpectedMix(requests, length / 4, arrL, arrR);
  DrumModel(drums, kStepFrames, length / 4, drumL, drumR);
  EXPECT_EQ(CompareFrames(file, arrL, arrR, drumL, drumR, dvolume, 0, length / 4), 0);
  EXPECT_NE(drumL[10], 0);
  std::filesystem::remove_all(dir);
}

TEST(DrumExport, TenMinutesKeepTheBarHitsOnTheArrangementsBars) {
  const std::string dir = TempDir("drum-long");
  // One bar-long click sample, repeated on 16 tracks so that every bar of
  // the arrangement has its click at the bar's first frame.
  Source click{44100, 1, 16, std::vector<int16_t>(kBarBytes / 4, 0), {}};
  for (int i = 0; i < 200; ++i) click.samples[static_cast<size_t>(i)] = static_cast<int16_t>(8000 - 30 * i);
  WriteWav(dir + "click.wav", 44100, 1, 16, click.samples);
  const int32_t bars = 10 * 60 * 176400 / kBarBytes + 1;  // 350 bars: 10 minutes
  const int32_t length = bars * kBarBytes;
  std::vector<Request> requests;
  std::vector<std::string> paths;
  for (int32_t b = 0; b < bars; ++b) {
    requests.push_back({b % 16, b * kBarBytes, kBarBytes, 0, 256, 128, &click});
    paths.push_back(dir + "click.wav");
  }
  std::vector<ModelDrum> drums(1);
  drums[0] = {DrumSound(2 * kStepFrames, 6000, 50), 128, {0x0001}};
  const int32_t dvolume = 32767;
  const std::vector<uint8_t> file = ExportWithDrums(drums, requests, paths, dvolume, length, dir, dir + "long.wav");
  ASSERT_EQ(file.size(), 44u + length);
  std::vector<int16_t> arrL, arrR, drumL, drumR;
  ExpectedMix(requests, length / 4, arrL, arrR);
  DrumModel(drums, kStepFrames, length / 4, drumL, drumR);
  const int64_t minute = 60 * 44100;
  EXPECT_EQ(CompareFrames(file, arrL, arrR, drumL, drumR, dvolume, 0, minute), 0);
  EXPECT_EQ(CompareFrames(file, arrL, arrR, drumL, drumR, dvolume, length / 4 - minute, length / 4), 0);
  // The last bar's first frame: the click and the drum's first sample.
  const auto last = static_cast<size_t>(bars - 1) * kBarBytes / 4;
  EXPECT_EQ(static_cast<int16_t>(Le16(file, 44 + 4 * last)), DrumBusSum(4000, drums[0].sound[0], dvolume));
  // Ten minutes of WAV: not left behind.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qpz::test

namespace qpz::test {
namespace {

// Stopped drums leave the export clock running over silence and read the
// host's table no more (it may be gone: here it holds one row only).
TEST(DrumExport, StoppedDrumsAreSilentAndReadNoTable) {
  const std::string dir = TempDir("drum-stopped");
  qpz::test::SetTempBase(dir);
  ASSERT_EQ(AInit(0) & 0x01, 0);
  WriteDrumFiles({{DrumSound(2 * kStepFrames, 9000, 50), 128, {0xFFFF}}});
  std::vector<uint16_t> oneRow(17, 0xFFFF);
  RDrum("ADrum", reinterpret_cast<intptr_t>(oneRow.data()), 0);
  RDrum("DVolume", 32767, 0);
  const int32_t length = 3 * kBarBytes;
  const std::string out = dir + "stopped.wav";
  AExport(out.c_str(), length);
  RDrum("DrumPlayStart", 0, 0);
  RDrum("DrumPlayStop", 0, 0);
  AStart(length);
  RWaveParam(50, 1);
  for (int i = 0; i < 20000 && AGetTime(1) < length / 882 * 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  AExport("", 0);
  AEnd();
  qpz::test::ClearTempBase();
  const std::vector<uint8_t> file = ReadBytes(out);
  ASSERT_EQ(file.size(), 44u + length);
  for (size_t i = 44; i < file.size(); ++i) ASSERT_EQ(file[i], 0) << i;
}

}  // namespace
}  // namespace qpz::test
