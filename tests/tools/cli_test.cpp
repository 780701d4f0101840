// qpz run as a user runs it: --help of every subcommand, exit statuses, and
// the messages for songs that cannot be used.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace {

using qpz::test::RunQpz;
using qpz::test::ToolRun;

// Goes through WriteBytes, which opens the file in binary mode, so a byte order mark or \r\n in
// the text reaches the disk unchanged on every platform. Throws when the file cannot be opened,
// which usually means its folder has not been made yet.
void WriteText(const std::string& path, const std::string& text) {
  qpz::test::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The command names of the overview's "Commands:" list.
std::vector<std::string> CommandNames(const std::string& overview) {
  // Reads the overview line by line: the heading switches collecting on, and the first line after
  // it without a two-space indent ends it. A text without the heading gives an empty list.
  std::vector<std::string> names;
  std::istringstream in(overview);
  std::string line;
  bool inList = false;
  while (std::getline(in, line)) {
    if (line == "Commands:") {
      inList = true;
    } else if (inList && line.rfind("  ", 0) == 0) {
      // The name runs from column 2 to the next space: for "  play  ..." the space is found at 6,
      // so 6 - 2 = 4 characters are taken. A line with no further space gives npos, and substr
      // then stops at the end of the line. A deeper-indented line would yield an empty name, so
      // the list has to keep one command per line.
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    } else if (inList) {
      // A blank line ends the list too, so indented lines of later sections are not taken for
      // commands.
      break;
    }
  }
  return names;
}

// The commands to check come from the tool's own overview, so a command added there is covered
// without a change here.
TEST(QpzCli, EverySubcommandHasHelpOnStdoutAndExitsZero) {
  // TempDir empties the folder it returns, and its name is built from this tag and the process id.
  // Each test therefore needs a tag of its own, or it would wipe the files of another test in the
  // same process.
  const std::string dir = qpz::test::TempDir("cli-help");
  const ToolRun overview = RunQpz("--help", dir);
  ASSERT_EQ(overview.status, 0);
  const std::vector<std::string> names = CommandNames(overview.out);
  // Guards the loop below: if the overview's layout changed and CommandNames found nothing, the
  // loop would run zero times and the test would pass without checking anything.
  for (const char* mine : {"render", "demo"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), mine), names.end()) << mine;
  }
  for (const std::string& name : names) {
    for (const char* flag : {"--help", "-h"}) {
      const ToolRun r = RunQpz(name + " " + flag, dir);
      EXPECT_EQ(r.status, 0) << name;
      // rfind with position 0 can match only at the very start, so this is a prefix test: the
      // usage line has to come first, with nothing printed ahead of it.
      EXPECT_EQ(r.out.rfind("Usage: qpz " + name, 0), 0u) << name << ": " << r.out;
      EXPECT_EQ(r.err, "") << name;
    }
  }
  EXPECT_EQ(RunQpz("", dir).status, 1);
  EXPECT_EQ(RunQpz("nosuchcommand", dir).status, 1);
}

// Status 1 stands for a wrong command line, 2 for files or devices that cannot be used (the tests
// below). None of the songs named here exist in the fresh folder, so these cases also show that
// the arguments are judged before a song is opened.
TEST(QpzCli, UsageErrorsExitOneWithAHint) {
  const std::string dir = qpz::test::TempDir("cli-usage");
  struct Case {
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"render", "qpz render: name the song to render\nTry 'qpz render --help'.\n"},
      {"render a.song b.song", "qpz render: one song at a time ('b.song' is one too many)\nTry 'qpz render --help'.\n"},
      {"render a.song -o", "qpz render: '-o' needs a file name\nTry 'qpz render --help'.\n"},
      {"render a.song --fast", "qpz render: unknown option '--fast'\nTry 'qpz render --help'.\n"},
      {"demo --loud", "qpz demo: unknown argument '--loud'\nTry 'qpz demo --help'.\n"},
      {"demo -o", "qpz demo: '-o' needs a file name\nTry 'qpz demo --help'.\n"},
      {"play --audio loud a.song",
       "qpz play: unknown sound output 'loud' (expected alsa, alsa:DEVICE, wav:PATH, null or none)\nTry 'qpz play "
       "--help'.\n"},
      {"play --audio wav: a.song",
       "qpz play: unknown sound output 'wav:' (expected alsa, alsa:DEVICE, wav:PATH, null or none)\nTry 'qpz play "
       "--help'.\n"},
  };
  for (const Case& c : cases) {
    const ToolRun r = RunQpz(c.args, dir);
    EXPECT_EQ(r.status, 1) << c.args;
    // The whole of stderr is compared, so an extra warning fails the case as well. RunQpz turns
    // \r\n into \n on Windows, which lets one expected text serve both systems.
    EXPECT_EQ(r.err, c.message) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

TEST(QpzCli, SongsThatCannotBeUsedExitTwoWithTheReason) {
  const std::string dir = qpz::test::TempDir("cli-songs");
  // A valid sample, so that the songs using it fail only for their own fault. Its 2000 samples are
  // counted again near the end to see that no run replaced it.
  qpz::test::WriteWav(dir + "kick.wav", 44100, 1, 16, std::vector<int16_t>(2000, 100));
  WriteText(dir + "empty.song", "# nothing to play\nsample kick kick.wav\n");
  // Step 99 is outside 1 to 16, and it stands on the second line, hence the ":2:" in the expected
  // message.
  WriteText(dir + "bad.song", "sample kick kick.wav\nplay kick track 1 at 1:99\n");
  WriteText(dir + "lost.song", "sample gone gone.wav\nplay gone track 1 at 0s\n");
  qpz::test::WriteBytes(dir + "binary.song", {'R', 'I', 'F', 'F', 0, 0, 1, 2});
  std::filesystem::create_directories(dir + "folder.song");
  // The only play line starts at 2 s, past the 1 s length, so nothing is left to play although the
  // song does have a play line.
  WriteText(dir + "short.song", "sample kick kick.wav\nlength 1s\nplay kick track 1 at 2s\n");
  WriteText(dir + "dir.song", "sample kick sounds\nplay kick track 1 at 0s\n");
  std::filesystem::create_directories(dir + "sounds");
  struct Case {
    std::string song;
    std::string message;
  };
  const Case cases[] = {
      {"missing.song", "qpz: missing.song: no such file\n"},
      {"folder.song", "qpz: folder.song: is a folder, not a song file\n"},
      {"empty.song", "qpz: empty.song: the song has no play lines, so there is nothing to play\n"},
      {"binary.song", "qpz: binary.song: is not a song: it holds binary data (a sound file?)\n"},
      {"bad.song",
       "qpz: bad.song:2: bad position '1:99': write BAR:STEP (bar from 1, step 1 to 16) or a time such as 12.5s or "
       "8bars\n"},
      {"lost.song", "qpz: lost.song:1: sample 'gone': gone.wav: cannot open it: no such file\n"},
      {"short.song",
       "qpz: short.song:2: nothing starts before the end of the song (length 1.000 s), so there is nothing to "
       "play\n"},
      {"dir.song", "qpz: dir.song:1: sample 'kick': sounds: cannot open it: it is a folder\n"},
  };
  for (const Case& c : cases) {
    // The tool runs inside `dir`, so songs are named by relative paths and the messages repeat
    // them without the temporary folder, whose name changes with the process id.
    const ToolRun r = RunQpz("render " + c.song + " -o out.wav", dir, "QPZ_AUDIO=null");
    EXPECT_EQ(r.status, 2) << c.song;
    EXPECT_EQ(r.err, c.message) << c.song;
    EXPECT_EQ(r.out, "") << c.song;
  }
  // A song saved with a byte order mark and CRLF line ends reads as any other.
  WriteText(dir + "windows.song", "\xEF\xBB\xBFsample kick kick.wav\r\nplay kick track 1 at 0s\r\n");
  const ToolRun windows = RunQpz("render windows.song -o windows.wav", dir, "QPZ_AUDIO=null");
  EXPECT_EQ(windows.status, 0);
  // 2000 samples at 44100 Hz last about 0.045 s, which is shown as 0:00.0. The report goes to
  // stderr and only the output's name to stdout.
  EXPECT_EQ(windows.err, "qpz: done: windows.wav (0:00.0, 1 request, 0 clipped samples)\n");
  EXPECT_EQ(windows.out, "windows.wav\n");
  // A mix that saturates is counted, with what to do about it.
  qpz::test::WriteWav(dir + "dc.wav", 44100, 1, 16, std::vector<int16_t>(4410, 20000));
  WriteText(dir + "loud.song", "sample dc dc.wav\nplay dc track 1 at 0s volume 8\n");
  const ToolRun loud = RunQpz("render loud.song -o loud.wav", dir, "QPZ_AUDIO=null");
  EXPECT_EQ(loud.status, 0);
  // 4410 mono samples give 8820 clipped ones because both output channels count. The level follows
  // from 20000 * 8 = 160000, halved by the engine's WAV level to 80000: against a full scale of
  // 32768 that is a factor of 2.44, or about 7.8 dB. The suggested gain goes slightly further than
  // that, to -7.9.
  EXPECT_EQ(loud.err,
            "qpz: done: loud.wav (0:00.1, 1 request, 8820 clipped samples): lower some volumes\n"
            "qpz: clipping in bar 1, where track 1 plays\n"
            "qpz: the mix would peak about 7.8 dB over full scale; --gain -7.9 (or lower volumes) keeps it below\n");
  // The output here is an existing file that lost.song does not use, so the refusal has to come
  // from the missing sample and not from the check on the song's own files.
  const ToolRun own = RunQpz("render lost.song -o kick.wav", dir, "QPZ_AUDIO=null");
  EXPECT_EQ(own.status, 2);  // the sample is missing: reported before anything is written
  WriteText(dir + "kick.song", "sample kick kick.wav\nplay kick track 1 at 0s\n");
  const ToolRun self = RunQpz("render kick.song -o kick.wav", dir, "QPZ_AUDIO=null");
  EXPECT_EQ(self.status, 2);
  EXPECT_EQ(self.err, "qpz: kick.wav: is one of the song's own files; choose another output file\n");
  EXPECT_EQ(qpz::test::ReadWavSamples16(dir + "kick.wav").size(), 2000u);  // left as it was
  // Only the parent folder is missing: render does not create it, unlike demo, which makes the
  // folder of its output.
  const ToolRun nowhere = RunQpz("render kick.song -o nowhere/out.wav", dir, "QPZ_AUDIO=null");
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_EQ(nowhere.err, "qpz: nowhere/out.wav: cannot create it: no such folder\n");
  // Stands after the checks that need no permission bits, so those have already run by the time
  // this condition is met.
  QPZ_NEEDS_POSIX("file permission bits");
  if (!qpz::test::IsSuperUser()) {  // root reads files whatever their mode
    WriteText(dir + "locked.song", "sample kick kick.wav\nplay kick track 1 at 0s\n");
    // Takes all access from the file alone. Its folder stays writable, so the file can still be
    // deleted when the test folders are cleaned up.
    std::filesystem::permissions(dir + "locked.song", std::filesystem::perms::none);
    const ToolRun r = RunQpz("render locked.song", dir, "QPZ_AUDIO=null");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "qpz: locked.song: cannot be read: permission denied\n");
  }
}

}  // namespace

namespace {

TEST(QpzCli, PlayTakesSongsToo) {
  QPZ_NEEDS_SOFT_SOUND();  // QPZ_AUDIO / --audio sinks, QPZ_AUDIO_IN
  const std::string dir = qpz::test::TempDir("cli-play");
  std::vector<int16_t> tone(22050);
  // A square wave of 100 samples a period, 441 Hz at this rate. Apart from its sign every sample
  // has the same size, so loud samples can simply be counted. 22050 of them last 0.5 s, the time
  // the tool reports.
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(i % 100 < 50 ? 8000 : -8000);
  qpz::test::WriteWav(dir + "tone.wav", 44100, 1, 16, tone);
  WriteText(dir + "short.song", "sample t tone.wav\nplay t track 1 at 0s\n");
  WriteText(dir + "lost.song", "sample t gone.wav\nplay t track 1 at 0s\n");

  const ToolRun played = RunQpz("play --audio wav:heard.wav short.song", dir);
  ASSERT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(played.err, "qpz: played 0:00.5\n");
  const std::vector<uint8_t> heard = qpz::test::ReadBytes(dir + "heard.wav");
  int64_t loud = 0;
  // The engine plays a WAV at half level, so 8000 arrives as about 4000 and passes the limit of
  // 3000, while silence does not. The cast restores the sign that Le16 drops: 57536 becomes -8000.
  for (size_t i = 44; i + 1 < heard.size(); i += 2) loud += std::abs(static_cast<int16_t>(qpz::test::Le16(heard, i))) >= 3000;
  // 20000 lies a little below the 22050 samples of one channel, which leaves room for losses at
  // the edges of the tone.
  EXPECT_GT(loud, 20000) << "the tone was not heard";

  // What cannot be played: no device, a lost sample, a WAV sound output that
  // would replace the file played or a file of the song, empty files (a song
  // only by its name).
  const std::vector<uint8_t> toneBytes = qpz::test::ReadBytes(dir + "tone.wav");
  WriteText(dir + "empty.wav", "");
  WriteText(dir + "empty.song", "");
  struct Case {
    const char* args;
    const char* env;
    const char* message;
  };
  // The sink is chosen both by --audio and by QPZ_AUDIO, since either could name a file that is
  // being played. "./tone.wav" differs in spelling from the song's "tone.wav", so comparing the
  // names as text would not be enough to refuse it.
  const Case cases[] = {
      {"play --audio none short.song", "", "qpz: no sound output: the sound device could not be opened (see QPZ_AUDIO)\n"},
      {"play lost.song", "QPZ_AUDIO=null", "qpz: lost.song:1: sample 't': gone.wav: cannot open it: no such file\n"},
      {"play --audio wav:./tone.wav short.song", "", "qpz: ./tone.wav: is one of the song's own files; choose another output file\n"},
      {"play tone.wav", "QPZ_AUDIO=wav:tone.wav", "qpz: 'tone.wav' is the input; choose another output file\n"},
      {"play empty.wav", "QPZ_AUDIO=null", "qpz: cannot play empty.wav: it holds no sound\n"},
      {"play empty.song", "QPZ_AUDIO=null", "qpz: empty.song: the song has no play lines, so there is nothing to play\n"},
  };
  for (const Case& c : cases) {
    const ToolRun r = RunQpz(c.args, dir, c.env);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.err, c.message) << c.args;
  }
  // Compares every byte, so a sink that had opened tone.wav for writing before refusing would show
  // up here.
  EXPECT_EQ(qpz::test::ReadBytes(dir + "tone.wav"), toneBytes);
}

}  // namespace

namespace {

// Peaks near 8000 and advances 0.05 radians a sample, about 126 samples a period or 351 Hz at
// 44100 Hz.
std::vector<int16_t> Sine(size_t n) {
  std::vector<int16_t> tone(n);
  for (size_t i = 0; i < n; ++i) tone[i] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
  return tone;
}

TEST(QpzCli, StretchSaysWhatItWroteAndWhyItRefuses) {
  const std::string dir = qpz::test::TempDir("cli-stretch");
  const std::vector<int16_t> tone = Sine(22050);
  qpz::test::WriteWav(dir + "mono.wav", 44100, 1, 16, tone);
  // The same 22050 values read as interleaved pairs, so this file holds 11025 stereo frames.
  qpz::test::WriteWav(dir + "stereo.wav", 44100, 2, 16, tone);
  qpz::test::WriteWav(dir + "bytes.wav", 44100, 1, 8, tone);
  WriteText(dir + "notes.txt", std::string(100, 'x'));

  const ToolRun done = RunQpz("stretch mono.wav long.wav 2", dir);
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.out, "long.wav: 44100 samples, 1.000 s at 44100 Hz\n");
  EXPECT_EQ(done.err, "");
  // Files at rates the engine does not play are described at their own rate.
  for (const int rate : {48000, 22050, 96000}) {
    qpz::test::WriteWav(dir + "rate.wav", rate, 1, 16, tone);
    const ToolRun r = RunQpz("stretch rate.wav slow.wav 1.5", dir);
    ASSERT_EQ(r.status, 0) << rate << ": " << r.err;
    char expected[96];
    // 22050 samples * 1.5 = 33075 at every rate; only the duration changes, for example 33075 /
    // 48000 = 0.689 s and 33075 / 22050 = 1.500 s.
    std::snprintf(expected, sizeof expected, "slow.wav: 33075 samples, %.3f s at %d Hz\n", 33075.0 / rate, rate);
    EXPECT_EQ(r.out, expected) << rate;
  }

  // Begins with the bracket that closes the "(it has ..." or "(it is ..." of the messages below.
  const std::string hint = "); convert it first, for example with 'sox ";
  // The ratio is passed as text because the tool repeats it as typed: "1e9" must not come back as
  // 1000000000.
  const auto badRatio = [](const std::string& ratio) {
    return "qpz stretch: RATIO must be above 0.1 and at most 1000000 (2 makes it twice as long), not '" + ratio +
           "'; a RATIO from 0 to 0.1 selects the fixed 16/15 mode, which takes --segments FILE\nTry 'qpz stretch "
           "--help'.\n";
  };
  struct Case {
    const char* args;
    int status;
    std::string message;
  };
  // A bad ratio is a usage error (1), a bad file is not (2). The --segments pair shows where the
  // line runs: 0 is accepted once a segment file is named, so the run fails on reading hold.seg,
  // while -1 is still refused for its value and a.seg is never mentioned.
  const Case cases[] = {
      {"stretch mono.wav out.wav 1e9", 1, badRatio("1e9")},
      {"stretch mono.wav out.wav 0", 1, badRatio("0")},
      {"stretch mono.wav out.wav -1", 1, badRatio("-1")},
      {"stretch mono.wav out.wav 0.05", 1, badRatio("0.05")},
      {"stretch mono.wav out.wav -1 --segments a.seg", 1, badRatio("-1")},
      {"stretch mono.wav out.wav 0 --segments hold.seg", 2,
       "qpz: cannot read the segment file 'hold.seg': no such file\n"},
      {"stretch mono.wav ./mono.wav 2", 2, "qpz: './mono.wav' is the input; choose another output file\n"},
      {"stretch stereo.wav out.wav 2", 2,
       "qpz: cannot stretch: 'stereo.wav' is not a 16-bit mono PCM WAV file (it has 2 channel(s) of 16 bits" + hint +
           "stereo.wav -b 16 -c 1 mono.wav'\n"},
      {"stretch bytes.wav out.wav 2", 2,
       "qpz: cannot stretch: 'bytes.wav' is not a 16-bit mono PCM WAV file (it has 1 channel(s) of 8 bits" + hint +
           "bytes.wav -b 16 -c 1 mono.wav'\n"},
      {"stretch notes.txt out.wav 2", 2,
       "qpz: cannot stretch: 'notes.txt' is not a 16-bit mono PCM WAV file (it is not a WAV file" + hint +
           "notes.txt -b 16 -c 1 mono.wav'\n"},
      {"stretch mono.wav nowhere/out.wav 2", 2, "qpz: nowhere/out.wav: cannot create it: no such folder\n"},
  };
  for (const Case& c : cases) {
    const ToolRun r = RunQpz(c.args, dir);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.err, c.message) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
  EXPECT_EQ(qpz::test::ReadWavSamples16(dir + "mono.wav").size(), tone.size());  // the input is left as it was
  // Every refused run above that could have written out.wav must leave none behind, not even a
  // partial one.
  EXPECT_FALSE(std::filesystem::exists(dir + "out.wav"));
}

// convert, decode and stretch never write over their input, and convert says
// how to make a file it takes from one it does not.
TEST(QpzCli, SampleCommandsKeepTheirInput) {
  const std::string dir = qpz::test::TempDir("cli-same");
  qpz::test::WriteWav(dir + "mono.wav", 44100, 1, 16, Sine(4410));
  // Also makes the input of the decode case below, so the test cannot go on without it.
  ASSERT_EQ(RunQpz("convert mono.wav mono.qpz", dir).status, 0);
  const std::vector<uint8_t> wav = qpz::test::ReadBytes(dir + "mono.wav");
  const std::vector<uint8_t> compressed = qpz::test::ReadBytes(dir + "mono.qpz");
  struct Case {
    const char* args;
    const char* output;
  };
  // The message has to name the output as it was typed, "./" included, though the file is
  // recognised as the input under either spelling.
  const Case cases[] = {{"convert mono.wav ./mono.wav", "./mono.wav"},
                        {"decode mono.qpz ./mono.qpz", "./mono.qpz"},
                        {"stretch mono.wav mono.wav 2", "mono.wav"}};
  for (const Case& c : cases) {
    const ToolRun r = RunQpz(c.args, dir);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.err, std::string("qpz: '") + c.output + "' is the input; choose another output file\n") << c.args;
  }
  EXPECT_EQ(qpz::test::ReadBytes(dir + "mono.wav"), wav);
  EXPECT_EQ(qpz::test::ReadBytes(dir + "mono.qpz"), compressed);

  WriteText(dir + "notes.txt", std::string(100, 'x'));
  const ToolRun text = RunQpz("convert notes.txt notes.qpz", dir);
  EXPECT_EQ(text.status, 2);
  // Asks for -r 44100, which the hint of stretch leaves out: stretch takes other rates, as the
  // 48000 and 96000 Hz files above show.
  EXPECT_EQ(text.err,
            "qpz: 'notes.txt' is not a WAV file; make a 16-bit mono 44.1 kHz WAV of it first, for example with 'sox "
            "notes.txt -b 16 -c 1 -r 44100 mono.wav'\n");
}

}  // namespace

namespace {

// Largest absolute sample after a 44-byte header, over all channels. Working in int keeps
// abs(-32768) in range, and a file with no samples gives 0.
int Peak(const std::vector<uint8_t>& wav) {
  int peak = 0;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) peak = std::max(peak, std::abs(static_cast<int16_t>(qpz::test::Le16(wav, i))));
  return peak;
}

TEST(QpzCli, PlayGivesAWavAndItsCompressedCopyOneLevel) {
  QPZ_NEEDS_SOFT_SOUND();  // QPZ_AUDIO / --audio sinks, QPZ_AUDIO_IN
  const std::string dir = qpz::test::TempDir("cli-play-level");
  qpz::test::WriteWav(dir + "tone.wav", 44100, 1, 16, Sine(8820));
  ASSERT_EQ(RunQpz("convert tone.wav tone.qpz", dir).status, 0);
  ASSERT_EQ(RunQpz("play --audio wav:wav-heard.wav tone.wav", dir).status, 0);
  ASSERT_EQ(RunQpz("play --audio wav:qpz-heard.wav tone.qpz", dir).status, 0);
  const int wavPeak = Peak(qpz::test::ReadBytes(dir + "wav-heard.wav"));
  EXPECT_NEAR(wavPeak, 4000, 40);  // the engine mixes a WAV at half its level
  // Measured against the WAV's own peak and not against 4000, since what matters is that both
  // sound equally loud. The 40 allows about 1% for what compression changes.
  EXPECT_NEAR(Peak(qpz::test::ReadBytes(dir + "qpz-heard.wav")), wavPeak, 40);
}

}  // namespace

namespace {

// The demo replaces the files of an earlier demo, never someone else's.
TEST(QpzCli, DemoKeepsFilesItDidNotWrite) {
  const std::string dir = qpz::test::TempDir("cli-demo-files");
  // Each folder holds one conflict only, a song in "mine" and a sample in "kit", so each refusal
  // is tested by itself.
  std::filesystem::create_directories(dir + "mine/sounds");
  const std::string mine = "sample k sounds/kick.wav\nplay k track 1 at 0s\n";
  WriteText(dir + "mine/demo.song", mine);
  std::filesystem::create_directories(dir + "kit/sounds");
  WriteText(dir + "kit/sounds/kick.wav", "my kick");
  const ToolRun song = RunQpz("demo --no-play -o mine/demo.wav", dir);
  EXPECT_EQ(song.status, 2);
  EXPECT_EQ(qpz::test::ForwardSlashes(song.err),
            "qpz: mine/demo.song: is not the demo song, and the demo would replace it; choose another folder for "
            "OUT.wav\n");
  const ToolRun kick = RunQpz("demo --no-play -o kit/demo.wav", dir);
  EXPECT_EQ(kick.status, 2);
  EXPECT_EQ(qpz::test::ForwardSlashes(kick.err), "qpz: kit/sounds/kick.wav: exists, and the demo would replace it; choose another folder for OUT.wav\n");
  EXPECT_EQ(qpz::test::ReadBytes(dir + "mine/demo.song"), std::vector<uint8_t>(mine.begin(), mine.end()));
  // The 7 bytes of "my kick".
  EXPECT_EQ(qpz::test::ReadBytes(dir + "kit/sounds/kick.wav").size(), 7u);
  // The refusal has to come before the mix is written, or a demo.wav would remain beside the
  // user's files.
  EXPECT_FALSE(std::filesystem::exists(dir + "kit/demo.wav"));
  // A second demo in the same folder replaces the first.
  ASSERT_EQ(RunQpz("demo --no-play -o new/demo.wav", dir).status, 0);
  // The first run made the folder and filled it, so this one meets the same file names as the
  // refused runs and has to recognise them as the demo's own.
  const ToolRun again = RunQpz("demo --no-play -o new/demo.wav", dir);
  EXPECT_EQ(again.status, 0) << again.err;
}

}  // namespace
