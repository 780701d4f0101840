/*
 * Runs SampleStretcher and the Stretcher function on WAV files written to a temporary folder, then
 * checks return codes, segment lists, output bytes and leftover files. OpenInput reads the header
 * and supplies either a stored segment table or a default list; the analysis stages, periods and
 * then onsets, replace a default list before the stretch and finish stages write the output. A
 * stored table or the fixed-ratio mode skips the analysis. StageLog listens through the stage
 * hook, records the order of the stages and can throw at a chosen one. Its state is static and
 * shared, so the fixture resets it before each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <stdexcept>

#include "qpz32d5.h"
#include "stretch/sample_stretcher.h"
#include "stretch/stretch_input.h"
#include "support/wav_fixture.h"
#include "stretch/test_signals.h"

namespace qpz::stretch {
namespace {

namespace fs = std::filesystem;

// The default of 220 Hz has a period of about 200.45 samples, which the analysis test relies on.
// The peak of 9000 stays well inside 16 bits.
std::vector<int16_t> Tone(size_t n, double hz = 220.0) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * hz * i / 44100.0));
  return v;
}

// Writes the low byte first, as RIFF sizes require: 0x12345678 becomes 78 56 34 12.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Chunk names have exactly four characters and no terminator, so t must supply at least four.
void PutText(std::vector<uint8_t>& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
}

// A mono 16-bit WAV whose samples are followed by a stored segment table.
std::vector<uint8_t> WavWithTable(const std::vector<int16_t>& samples, const std::vector<int16_t>& table,
                                  const char* tag = "Vuro") {
  std::vector<uint8_t> b = test::MakeWav(44100, 1, 16, samples);
  // The comment holds a 4-byte tag, 16 spaces and 2 bytes per entry: 20 entries give 60. The
  // enclosing list adds 12 for INFO, ICMT and the comment's size field, so it becomes 72.
  const uint32_t s = 20 + 2 * static_cast<uint32_t>(table.size());
  PutText(b, "LIST");
  Put32(b, 12 + s);
  PutText(b, "INFO");
  PutText(b, "ICMT");
  Put32(b, s);
  PutText(b, tag);
  b.insert(b.end(), 16, ' ');
  for (int16_t e : table) {
    b.push_back(static_cast<uint8_t>(e));
    // Going through the unsigned type makes the shift independent of the sign: -250 is 0xFF06 and
    // is stored as 06 FF.
    b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(e) >> 8));
  }
  // The RIFF size has to be rewritten because the appended chunk made the file longer. It counts
  // everything after the first 8 bytes.
  const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  std::memcpy(b.data() + 4, &riff, 4);
  return b;
}

// Lets the tests write plain integers where a braced list of 16-bit values would be needed. The
// values must fit in 16 bits.
std::vector<int16_t> Entries(std::initializer_list<int> v) { return std::vector<int16_t>(v.begin(), v.end()); }

// Records which stages a job reached and which scratch files existed then.
struct StageLog {
  // Must be the path of the job's input, because the scratch names that Hook looks for are derived
  // from it.
  static inline std::string input;
  static inline std::vector<std::string> seen;
  // Null means that no stage throws.
  static inline const char* throwAt = nullptr;
  // Builds one line per stage, such as "onsets .env1 .env2", so one comparison covers both the
  // order of the stages and the lifetime of the scratch files.
  static void Hook(const char* stage) {
    std::string line = stage;
    for (const char* ext : {".flt", ".env1", ".env2"}) {
      if (fs::exists(ScratchName(input, ext))) line += std::string(" ") + ext;
    }
    // Recorded before the throw, so the log also holds the stage that failed.
    seen.push_back(line);
    if (throwAt != nullptr && std::strcmp(stage, throwAt) == 0) throw std::runtime_error("injected");
  }
};

class StretcherTest : public ::testing::Test {
 protected:
  // Declared first because the two paths below are built from it, and members are initialised in
  // order of declaration.
  std::string dir_ = test::TempDir("stretcher");
  std::string in_ = dir_ + "in.wav";
  std::string out_ = dir_ + "out.wav";
  void SetUp() override {
    StageLog::input = in_;
    StageLog::seen.clear();
    StageLog::throwAt = nullptr;
    // Installed last, once the shared log has been cleared and points at this test's input.
    SetStageHook(&StageLog::Hook);
  }
  void TearDown() override {
    // The hook is global, so it is removed here to keep later code from logging into StageLog.
    SetStageHook(nullptr);
    fs::remove_all(dir_);
  }
  bool NoScratchLeft() const {
    return !fs::exists(dir_ + "in.flt") && !fs::exists(dir_ + "in.env1") && !fs::exists(dir_ + "in.env2");
  }
};

TEST_F(StretcherTest, StoredTableIsTheSegmentListAndNoAnalysisRuns) {
  std::vector<int16_t> table;
  // Twenty entries of 250 samples cover the 5000 input samples exactly, and every third one is
  // marked, so the signs must survive the loading as well.
  for (int i = 0; i < 20; ++i) table.push_back(static_cast<int16_t>(i % 3 == 0 ? -250 : 250));
  test::WriteBytes(in_, WavWithTable(Tone(5000), table));
  SampleStretcher s;
  // OpenInput returns 1 when the list came from a stored table and 0 when the default list was
  // made.
  EXPECT_EQ(s.OpenInput(in_), 1);
  EXPECT_EQ(s.segmentTable(), table);
  // 5000 samples of 2 bytes; the table chunk after the samples is not counted.
  EXPECT_EQ(s.inputDataBytes(), 10000);
  s.CloseInput();
  ASSERT_EQ(s.Run(in_.c_str(), out_.c_str(), 1.5f, ""), 0);
  EXPECT_EQ(s.segmentTable(), table);
  EXPECT_EQ(StageLog::seen, (std::vector<std::string>{"stretch", "finish"}));
  EXPECT_TRUE(NoScratchLeft());
  // The table chunk is not carried over.
  EXPECT_EQ(fs::file_size(out_), 44u + 15000u);
}

// A table is taken when its comment carries the expected tag and has at least one entry. Otherwise
// opening still succeeds, with 0 and the default list.
TEST_F(StretcherTest, TablesThatDoNotQualifyGiveTheDefaultList) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {{"other comment", WavWithTable(Tone(5000), std::vector<int16_t>(20, 250), "Note")},
               {"no entries (S = 20)", WavWithTable(Tone(5000), {})},
               {"no chunk", test::MakeWav(44100, 1, 16, Tone(5000))}};
  for (const Case& c : cases) {
    test::WriteBytes(in_, c.file);
    SampleStretcher s;
    EXPECT_EQ(s.OpenInput(in_), 0) << c.what;
    // 5000 samples: five entries, the last 5000 mod 1000.
    EXPECT_EQ(s.segmentTable(), Entries({1000, 1000, 1000, 1000, 0})) << c.what;
  }
}

// The number of entries is the sample count divided by 1000, rounded up, and the last entry is the
// remainder: 2500 gives three entries ending in 500, 1001 ends in 1, and an exact multiple such as
// 2000 ends in 0.
TEST_F(StretcherTest, DefaultListHasThousandSampleEntries) {
  struct Case {
    size_t samples;
    std::vector<int16_t> list;
  } cases[] = {{2000, Entries({1000, 0})}, {2500, Entries({1000, 1000, 500})}, {999, Entries({999})},
               {1001, Entries({1000, 1})}};
  for (const Case& c : cases) {
    test::WriteWav(in_, 44100, 1, 16, Tone(c.samples));
    SampleStretcher s;
    EXPECT_EQ(s.OpenInput(in_), 0) << c.samples;
    EXPECT_EQ(s.segmentTable(), c.list) << c.samples;
  }
}

TEST_F(StretcherTest, AnalysisCreatesAndDeletesItsScratchFiles) {
  test::WriteWav(in_, 44100, 1, 16, Tone(30000));
  SampleStretcher s;
  // A null segment file name is accepted just like an empty one.
  ASSERT_EQ(s.Run(in_.c_str(), out_.c_str(), 1.5f, nullptr), 0);
  // Each analysis stage sees only its own scratch files: .flt is gone before onsets is reported,
  // and both envelope files are gone before the stretch starts.
  EXPECT_EQ(StageLog::seen, (std::vector<std::string>{"periods .flt", "onsets .env1 .env2", "stretch", "finish"}));
  EXPECT_TRUE(NoScratchLeft());
  // The periods of the tone replaced the default list.
  ASSERT_GT(s.segmentTable().size(), 30u);
  // The last entry is left out of the check, as the end of the input can cut it at a point that is
  // no whole period.
  for (size_t i = 0; i + 1 < s.segmentTable().size(); ++i) {
    const int32_t len = std::abs(s.segmentTable()[i]);
    const double periods = len / (44100.0 / 220.0);
    // Each length must be a whole number of periods within 2 %: 401 samples are 2.0005 periods. A
    // length that rounds to 0 periods gets a tolerance of 0 and fails.
    EXPECT_NEAR(periods, std::round(periods), 0.02 * std::round(periods)) << i << ": " << len;
  }
}

// The last extension is replaced, but a dot counts only in the file name itself: the one in
// /a.b/song belongs to a folder, so .flt is appended. Both slash styles separate folders, and a
// bare trailing dot is dropped.
TEST_F(StretcherTest, ScratchFileNames) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {{"/a/song.wav", "/a/song.flt"},   {"/a/song", "/a/song.flt"},       {"/a.b/song", "/a.b/song.flt"},
               {"c:\\x.y\\z", "c:\\x.y\\z.flt"}, {"song.take.wav", "song.take.flt"}, {"s.", "s.flt"}};
  for (const Case& c : cases) EXPECT_EQ(ScratchName(c.input, ".flt"), c.expected) << c.input;
}

// Folders are ignored and so is case. The cases show that a backslash takes precedence over a
// slash: for a\hold/bass the part after the backslash, hold/bass, decides and matches, while
// hold/bass.seg has no backslash and is judged by bass.seg.
TEST_F(StretcherTest, FixedRatioFileNameRule) {
  struct Case {
    const char* name;
    bool resample;
  } cases[] = {{"hold.seg", true},     {"HOLD.SEG", true},  {"hid.seg", true},      {"HaD", true},
               {"/x/y/hold.seg", true}, {"c:\\s\\hold", true}, {"a/b\\hold", true},  {"a\\hold/bass", true},
               {"bass.seg", false},    {"h.seg", false},    {"hl", false},          {"hold/bass.seg", false},
               {"", false},            {"shold", false},    {"c:\\hold\\bass", false}};
  for (const Case& c : cases) EXPECT_EQ(IsResampleName(c.name), c.resample) << c.name;
}

TEST_F(StretcherTest, FixedRatioResamplesForAHoldNameAndReadsNoSegmentFile) {
  const std::vector<int16_t> input = Tone(3000, 500);
  test::WriteWav(in_, 44100, 1, 16, input);
  const std::string hold = dir_ + "hold.seg";
  // Read as a segment list these bytes would be 16 and 32, which makes it visible whether the file
  // was used.
  test::WriteBytes(hold, {0x10, 0x00, 0x20, 0x00});
  SampleStretcher s;
  ASSERT_EQ(s.Run(in_.c_str(), out_.c_str(), 0.0f, hold.c_str()), 0);
  // The ratio of 0 passed to Run is replaced by the fixed one, as it is for other finite ratios of
  // 0.1 or less.
  EXPECT_EQ(s.ratio(), kFixedRatio);
  EXPECT_EQ(s.segmentTable(), Entries({1000, 1000, 0}));  // the file was not read
  const std::vector<int16_t> out = test::ReadWavSamples16(out_);
  ASSERT_EQ(out.size(), 3200u);  // trunc(6000 x 1.0666667 + 0.5) = 6400 bytes
  // A bare core resampling the same samples gives the reference, so this checks how the file job
  // feeds the core, not the interpolation itself.
  StretchCore ref;
  ref.SetRatio(kFixedRatio);
  ref.SetInput(input.data(), 6000);
  std::vector<int16_t> expected(3200);
  ref.SetOutput(expected.data(), 3200);
  ref.Resample(3200);
  EXPECT_EQ(out, expected);
}

TEST_F(StretcherTest, FixedRatioReadsTheSegmentFile) {
  test::WriteWav(in_, 44100, 1, 16, Tone(3000, 300));
  const std::string bass = dir_ + "bass.seg";
  test::WriteBytes(bass, {0xF4, 0x01, 0x0C, 0xFE, 0xE8, 0x03, 0x77});  // 500, -500, 1000 and a stray byte
  SampleStretcher s;
  // A ratio of 0.05 also selects the fixed mode, but the name does not ask for resampling, so here
  // the file supplies the segments.
  ASSERT_EQ(s.Run(in_.c_str(), out_.c_str(), 0.05f, bass.c_str()), 0);
  EXPECT_EQ(s.segmentTable(), Entries({500, -500, 1000}));
  // A failed load must leave the current list as it was, which is why the list is compared again
  // afterwards.
  EXPECT_EQ(s.LoadSegmentFile(dir_ + "missing.seg"), -1);
  EXPECT_EQ(s.segmentTable(), Entries({500, -500, 1000}));
  EXPECT_EQ(s.LoadSegmentFile(""), -1);
}

TEST_F(StretcherTest, FixedRatioWithAMissingSegmentFileUsesTheInputsSegments) {
  test::WriteWav(in_, 44100, 1, 16, Tone(2000));
  SampleStretcher s;
  // A negative ratio selects the fixed mode too. The missing file is no error: the list from
  // OpenInput is used, and no analysis runs to improve it.
  ASSERT_EQ(s.Run(in_.c_str(), out_.c_str(), -3.0f, (dir_ + "missing.seg").c_str()), 0);
  EXPECT_EQ(s.segmentTable(), Entries({1000, 0}));
  EXPECT_EQ(s.outputDataBytes(), 4266);  // trunc(4000 x 1.0666667 + 0.5) = 4267, made even
  EXPECT_TRUE(NoScratchLeft());
  EXPECT_EQ(StageLog::seen, (std::vector<std::string>{"stretch", "finish"}));
}

// Output sizes are kept even because a sample takes two bytes: 100002 bytes by 1.5 is 150003 and
// becomes 150002, and 2468 by 2.25 is 5553 and becomes 5552.
TEST_F(StretcherTest, OutputSizesAndHeaderFields) {
  struct Case {
    const char* what;
    size_t samples;
    float ratio;
    int32_t outputDataBytes;
  } cases[] = {{"100 000 bytes by 1.5", 50000, 1.5f, 150000}, {"by 0.5", 50000, 0.5f, 50000},
               {"odd product made even", 50001, 1.5f, 150002}, {"by 2.25", 1234, 2.25f, 5552}};
  for (const Case& c : cases) {
    // A rate other than 44100 shows that the rate is copied from the input and not assumed.
    test::WriteWav(in_, 22050, 1, 16, Tone(c.samples));
    SampleStretcher s;
    ASSERT_EQ(s.Run(in_.c_str(), out_.c_str(), c.ratio, ""), 0) << c.what;
    EXPECT_EQ(s.outputDataBytes(), c.outputDataBytes) << c.what;
    const std::vector<uint8_t> in = test::ReadBytes(in_);
    const std::vector<uint8_t> out = test::ReadBytes(out_);
    ASSERT_EQ(out.size(), static_cast<size_t>(c.outputDataBytes) + 44) << c.what;
    // In a 44-byte header the RIFF size is at byte 4 and the data size at byte 40.
    EXPECT_EQ(test::Le32(out, 4), out.size() - 8) << c.what;
    EXPECT_EQ(test::Le32(out, 40), static_cast<uint32_t>(c.outputDataBytes)) << c.what;
    // The rest of the header is the input's, rate included.
    for (size_t i : {0, 1, 2, 3}) EXPECT_EQ(out[i], in[i]);
    // Bytes 8 to 39 are everything between the two size fields.
    EXPECT_TRUE(std::equal(in.begin() + 8, in.begin() + 40, out.begin() + 8)) << c.what;
    EXPECT_EQ(test::Le32(out, 24), 22050u);
  }
}

TEST_F(StretcherTest, AnExtendedHeaderIsCopiedWithOnlyTheTwoSizesChanged) {
  // fmt chunk of 18 bytes and a chunk before the samples.
  std::vector<uint8_t> b = test::MakeWav(44100, 1, 16, Tone(20000));
  std::vector<uint8_t> h;
  PutText(h, "RIFF");
  // A placeholder; the size is filled in further down, once the whole file has been put together.
  Put32(h, 0);
  h.insert(h.end(), b.begin() + 8, b.begin() + 16);  // "WAVEfmt "
  Put32(h, 18);
  h.insert(h.end(), b.begin() + 20, b.begin() + 36);
  // The two bytes that extend the fmt chunk from 16 to 18.
  h.insert(h.end(), {0, 0});
  PutText(h, "fact");
  Put32(h, 4);
  Put32(h, 20000);
  PutText(h, "data");
  Put32(h, static_cast<uint32_t>(b.size() - 44));
  // Comes to 58 here: 12 bytes up to WAVE, 26 for the fmt chunk, 12 for fact and 8 for the data
  // chunk's header.
  const size_t dataOffset = h.size();
  h.insert(h.end(), b.begin() + 44, b.end());
  const uint32_t riff = static_cast<uint32_t>(h.size() - 8);
  for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  test::WriteBytes(in_, h);
  SampleStretcher s;
  ASSERT_EQ(s.Run(in_.c_str(), out_.c_str(), 1.25f, ""), 0);
  EXPECT_EQ(s.dataOffset(), static_cast<int32_t>(dataOffset));
  const std::vector<uint8_t> out = test::ReadBytes(out_);
  ASSERT_EQ(out.size(), dataOffset + 50000);
  EXPECT_EQ(test::Le32(out, 4), out.size() - 8);
  // The data size field is the last 4 bytes before the samples, so its place moves with the header
  // and is not fixed at byte 40.
  EXPECT_EQ(test::Le32(out, dataOffset - 4), 50000u);
  EXPECT_TRUE(std::equal(h.begin() + 8, h.begin() + dataOffset - 4, out.begin() + 8));
}

TEST_F(StretcherTest, StereoOrEightBitInputIsRefusedAndWritesNothing) {
  struct Case {
    const char* what;
    int16_t channels, bits;
  } cases[] = {{"stereo", 2, 16}, {"8-bit", 1, 8}, {"8-bit stereo", 2, 8}};
  for (const Case& c : cases) {
    test::WriteWav(in_, 44100, c.channels, c.bits, Tone(4000));
    SampleStretcher s;
    // OpenInput tells this case apart with -2, while Run and Stretcher report plain -1. The output
    // must not even be created, so the refusal has to come before the output is opened.
    EXPECT_EQ(s.OpenInput(in_), -2) << c.what;
    EXPECT_EQ(s.Run(in_.c_str(), out_.c_str(), 1.5f, ""), -1) << c.what;
    EXPECT_EQ(Stretcher(in_.c_str(), out_.c_str(), 1.5f, ""), -1) << c.what;
    EXPECT_FALSE(fs::exists(out_)) << c.what;
    EXPECT_TRUE(NoScratchLeft()) << c.what;
  }
}

// A ratio that is no number or infinite: -1 and no output (NaN took the
// fixed 16/15 mode, as a ratio of 0.1 or less does).
TEST_F(StretcherTest, NanOrInfiniteRatioGivesMinusOne) {
  test::WriteWav(in_, 44100, 1, 16, Tone(8000));
  // Minus infinity is refused although it lies below 0.1, whereas a finite -3 runs in the fixed
  // mode. The test for a finite ratio therefore has to come before the comparison that selects
  // that mode.
  for (float ratio : {std::nanf(""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(Stretcher(in_.c_str(), out_.c_str(), ratio, ""), -1) << ratio;
    EXPECT_FALSE(fs::exists(out_)) << ratio;
  }
  // Runs last because it creates the output file whose absence the loop checks.
  EXPECT_EQ(Stretcher(in_.c_str(), out_.c_str(), 0.0f, ""), 0);  // the fixed mode stays
}

TEST_F(StretcherTest, UnusableInputsGiveMinusOne) {
  const std::vector<uint8_t> bare = test::MakeWav(44100, 1, 16, {});
  std::vector<uint8_t> tag3 = test::MakeWav(44100, 1, 16, Tone(2000));
  // Byte 20 is the low byte of the format tag.
  tag3[20] = 3;
  std::vector<uint8_t> notRiff = test::MakeWav(44100, 1, 16, Tone(2000));
  notRiff[1] = 'X';
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    // The expected OpenInput result: -3 for a file that opens but has an unusable header. A file
    // that cannot be opened gives -1, as checked further down.
    int32_t open;
  } cases[] = {{"format tag 3", tag3, -3},
               {"not RIFF", notRiff, -3},
               {"43 bytes", std::vector<uint8_t>(bare.begin(), bare.begin() + 43), -3}};
  for (const Case& c : cases) {
    test::WriteBytes(in_, c.file);
    SampleStretcher s;
    EXPECT_EQ(s.OpenInput(in_), c.open) << c.what;
    EXPECT_EQ(s.Run(in_.c_str(), out_.c_str(), 1.5f, ""), -1) << c.what;
    EXPECT_FALSE(fs::exists(out_)) << c.what;
  }
  // A header without samples stretches to a header without samples.
  test::WriteBytes(in_, bare);
  EXPECT_EQ(Stretcher(in_.c_str(), out_.c_str(), 1.5f, ""), 0);
  // With no samples both sizes stay the same, so the output equals the input byte for byte.
  EXPECT_EQ(test::ReadBytes(out_), bare);
  fs::remove(out_);
  SampleStretcher s;
  EXPECT_EQ(s.OpenInput(dir_ + "missing.wav"), -1);
  EXPECT_EQ(s.OpenInput(""), -1);
  EXPECT_EQ(Stretcher(nullptr, out_.c_str(), 1.5f, nullptr), -1);
  EXPECT_EQ(Stretcher("", out_.c_str(), 1.5f, ""), -1);
  // Puts a usable input back, so that the two calls below can fail only because of the output
  // name.
  test::WriteWav(in_, 44100, 1, 16, Tone(2000));
  EXPECT_EQ(Stretcher(in_.c_str(), "", 1.5f, ""), -1);
  EXPECT_EQ(Stretcher(in_.c_str(), nullptr, 1.5f, ""), -1);
  EXPECT_TRUE(NoScratchLeft());
}

TEST_F(StretcherTest, SampleDataIsLimitedToTheFile) {
  std::vector<uint8_t> b = test::MakeWav(44100, 1, 16, Tone(5000));
  // The header claims 100000 bytes while 10000 follow. Both size fields are raised so that they
  // agree with each other and only the file's real length contradicts them.
  const uint32_t claimed = 100000;
  std::memcpy(b.data() + 40, &claimed, 4);
  const uint32_t riff = claimed + 36;
  std::memcpy(b.data() + 4, &riff, 4);
  test::WriteBytes(in_, b);
  SampleStretcher s;
  EXPECT_EQ(s.OpenInput(in_), 0);
  EXPECT_EQ(s.inputDataBytes(), 10000);
  s.CloseInput();
  ASSERT_EQ(s.Run(in_.c_str(), out_.c_str(), 1.5f, ""), 0);
  // The output is sized from the 10000 bytes present, not from the claim.
  EXPECT_EQ(fs::file_size(out_), 44u + 15000u);
}

TEST_F(StretcherTest, OutputOverTheInputIsRefusedAndTheInputKept) {
  test::WriteWav(in_, 44100, 1, 16, Tone(5000));
  const std::vector<uint8_t> before = test::ReadBytes(in_);
  EXPECT_EQ(Stretcher(in_.c_str(), in_.c_str(), 1.5f, ""), -1);
  // Comparing the content shows that the input was not truncated or rewritten before the refusal.
  EXPECT_EQ(test::ReadBytes(in_), before);
  EXPECT_TRUE(NoScratchLeft());
}

TEST_F(StretcherTest, AnExceptionInsideGivesMinusOneAndLeavesNoFile) {
  // A throw at periods or onsets comes while scratch files exist, and one at finish comes after
  // the output was written, so each stage leaves something different to clean up.
  for (const char* stage : {"periods", "onsets", "stretch", "finish"}) {
    test::WriteWav(in_, 44100, 1, 16, Tone(20000));
    StageLog::seen.clear();
    StageLog::throwAt = stage;
    EXPECT_EQ(Stretcher(in_.c_str(), out_.c_str(), 1.5f, ""), -1) << stage;
    // The last log line may carry scratch names after the stage, as in "periods .flt", so it is
    // cut to the stage's length. This shows that the failure came from the intended stage and not
    // from an earlier one.
    EXPECT_EQ(StageLog::seen.empty() ? "" : StageLog::seen.back().substr(0, std::strlen(stage)), stage);
    EXPECT_FALSE(fs::exists(out_)) << stage;
    EXPECT_TRUE(NoScratchLeft()) << stage;
  }
  // The object is usable again afterwards.
  StageLog::throwAt = nullptr;
  EXPECT_EQ(Stretcher(in_.c_str(), out_.c_str(), 1.5f, ""), 0);
  EXPECT_TRUE(fs::exists(out_));
}

TEST_F(StretcherTest, AnalysisOnAnyThreadsGivesTheOneThreadResult) {
  // The inputs range from 132000 to 150003 samples, the latter an odd count that the tested thread
  // counts cannot all divide evenly.
  struct Case {
    const char* what;
    std::vector<int16_t> samples;
  } cases[] = {{"notes", testing::Notes(140000, 1)}, {"other notes", testing::Notes(150003, 2)}, {"tone", Tone(135000)},
               {"silence", std::vector<int16_t>(132000, 0)}};
  for (const Case& c : cases) {
    test::WriteWav(in_, 44100, 1, 16, c.samples);
    SampleStretcher one;
    ASSERT_EQ(one.OpenInput(in_), 0) << c.what;
    // The reference is made by calling the two steps directly, periods first, since the onset step
    // works on the segments that the first one found.
    ASSERT_TRUE(one.FindPeriods());
    ASSERT_TRUE(one.FindOnsets());
    const std::vector<int16_t> expected = one.segmentTable();
    one.CloseInput();
    // 40 threads: more than the input has stretches of the shared passes.
    for (int32_t threads : {1, 2, 3, 8, 40}) {
      // The reference run and earlier thread counts logged stages too, so the log is cleared to
      // hold this analysis alone.
      StageLog::seen.clear();
      SampleStretcher team;
      ASSERT_EQ(team.OpenInput(in_), 0) << c.what;
      ASSERT_TRUE(team.Analyse(threads));
      EXPECT_EQ(team.segmentTable(), expected) << c.what << " on " << threads << " threads";
      team.CloseInput();
      // The scratch files exist at the same stages as on one thread.
      EXPECT_EQ(StageLog::seen, (std::vector<std::string>{"periods .flt", "onsets .env1 .env2"}))
          << c.what << " on " << threads << " threads";
      EXPECT_TRUE(NoScratchLeft()) << c.what;
    }

    // The whole export writes what the one-thread steps write.
    for (float ratio : {0.7f, 2.25f}) {
      const std::string reference = dir_ + "reference.wav";
      // Spells out the job by hand in the order it needs: ratio, input, analysis, output, stretch,
      // finish, close. The byte count passed to StretchRun comes from the stretcher after the
      // ratio and both files are set.
      SampleStretcher steps;
      steps.SetRatio(ratio);
      ASSERT_EQ(steps.OpenInput(in_), 0);
      ASSERT_TRUE(steps.FindPeriods() && steps.FindOnsets());
      ASSERT_TRUE(steps.OpenOutput(reference));
      steps.produced = 0;
      steps.StretchRun(steps.outputDataBytes());
      steps.FinishOutput();
      steps.CloseInput();
      ASSERT_EQ(Stretcher(in_.c_str(), out_.c_str(), ratio, ""), 0);
      EXPECT_EQ(test::ReadBytes(out_), test::ReadBytes(reference)) << c.what << " at " << ratio;
    }
  }
}

// The descriptors of this process that still hold a file of `dir` open,
// deleted or not, where the system lists them (/proc/self/fd); an empty
// list elsewhere.
std::vector<std::string> OpenFilesIn(const std::string& dir) {
  std::vector<std::string> open;
  std::error_code error;
  // The system lists resolved paths, so the folder is resolved too. The trailing slash keeps a
  // folder whose name merely begins the same way from matching.
  const std::string folder = fs::canonical(dir, error).string() + "/";
  // With an error code instead of an exception, a missing /proc/self/fd gives an empty iteration.
  for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd", error)) {
    std::error_code unreadable;
    const std::string target = fs::read_symlink(fd.path(), unreadable).string();
    // A prefix test is used because the link text of a deleted file has a suffix added to its
    // path. A descriptor whose link cannot be read is skipped.
    if (!unreadable && target.rfind(folder, 0) == 0) open.push_back(target);
  }
  return open;
}

TEST_F(StretcherTest, AThreadedAnalysisClosesItsScratchFilesBeforeTheJobEnds) {
  test::WriteWav(in_, 44100, 1, 16, testing::Notes(140000, 1));
  // Ends well, and fails after the scratch files are gone, with an exception
  // at each stage that follows.
  for (const char* stage : {"", "stretch", "finish"}) {
    StageLog::seen.clear();
    // The empty string stands for the run that succeeds, so it is turned into a null throwAt.
    StageLog::throwAt = *stage != 0 ? stage : nullptr;
    EXPECT_EQ(Stretcher(in_.c_str(), out_.c_str(), 1.5f, ""), *stage != 0 ? -1 : 0) << stage;
    // The names go at the same stages as on one thread.
    const std::vector<std::string> full{"periods .flt", "onsets .env1 .env2", "stretch", "finish"};
    // A throw at finish still logs all four stages, as the success does; a throw at stretch ends
    // the log one entry earlier.
    EXPECT_EQ(StageLog::seen, (std::vector<std::string>(full.begin(), *stage == 'f' || *stage == 0 ? full.end() : full.end() - 1)))
        << stage;
    EXPECT_TRUE(NoScratchLeft()) << stage;
    EXPECT_EQ(fs::exists(out_), *stage == 0) << stage;
    // Looks for open descriptors because a deleted file can still be held open, which the check of
    // the names would miss.
    EXPECT_EQ(OpenFilesIn(dir_), std::vector<std::string>{}) << stage;
  }
  // Analyses one after the other on one object: each starts once the files
  // of the one before are closed, and finds the same list.
  SampleStretcher s;
  ASSERT_EQ(s.OpenInput(in_), 0);
  ASSERT_TRUE(s.Analyse(2));
  const std::vector<int16_t> first = s.segmentTable();
  for (int32_t threads : {3, 2}) {
    ASSERT_TRUE(s.Analyse(threads));
    EXPECT_EQ(s.segmentTable(), first) << threads;
    EXPECT_TRUE(NoScratchLeft()) << threads;
  }
  // The input is opened again without closing it first. Since one CloseInput follows and no
  // descriptor may remain, the second open has to release the first.
  ASSERT_EQ(s.OpenInput(in_), 0);
  s.CloseInput();
  EXPECT_EQ(OpenFilesIn(dir_), std::vector<std::string>{});
}

TEST_F(StretcherTest, TheExportWritesTheStretchedFile) {
  const std::vector<int16_t> input = Tone(44100);
  test::WriteWav(in_, 44100, 1, 16, input);
  EXPECT_EQ(Stretcher(in_.c_str(), out_.c_str(), 1.0f, ""), 0);
  // Ratio 1 reproduces the input, through the analysis and onset marking.
  EXPECT_EQ(test::ReadWavSamples16(out_), input);
  // The whole files match, header included, since ratio 1 leaves both size fields unchanged.
  EXPECT_EQ(test::ReadBytes(out_), test::ReadBytes(in_));
}

}  // namespace
}  // namespace qpz::stretch
