// Commands that write a file leave either the complete new file or what was
// there before: interrupted renders, failed commands and inputs that are not
// files, run through the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "interrupt_script.h"
#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace {

namespace fs = std::filesystem;
using qpz::test::ReadBytes;
using qpz::test::RunQpz;
using qpz::test::ToolRun;

// Adds no line end of its own, so each song text below carries its own '\n'.
void WriteText(const std::string& path, const std::string& text) {
  qpz::test::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Files of `dir` whose names start with a dot: the temporary files.
std::vector<std::string> HiddenFiles(const std::string& dir) {
  // One level only: files in subfolders need a call of their own. The iterator skips "." and "..",
  // so a folder without temporary files gives an empty list.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

std::vector<int16_t> Tone(size_t n) {
  std::vector<int16_t> v(n);
  // A ramp repeated every 100 samples, from -4000 at i = 0 to 99 * 80 - 4000 = 3920 at i = 99. The
  // sum is unsigned, so the first half of each ramp wraps around and the cast to 16 bits brings
  // back the negative value.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>((i % 100) * 80 - 4000);
  return v;
}

TEST(QpzSafeOutput, AnInterruptedRenderLeavesNoPartialFileUnderTheOutputName) {
  QPZ_NEEDS_POSIX("signals sent to qpz (a shell script, timeout -s)");
  const std::string dir = qpz::test::TempDir("safe-interrupt");
  // Exactly one second, so the 600 repeats, one per second, follow each other without a gap.
  qpz::test::WriteWav(dir + "tone.wav", 44100, 1, 16, Tone(44100));
  // Ten minutes: long enough to be stopped at several points of its export.
  WriteText(dir + "long.song", "sample t tone.wav\nplay t track 1 at 0s repeat 600 every 1s\n");
  WriteText(dir + "interrupt.sh", qpz::test::kInterruptScript);
  // A 44-byte header, then 600 seconds of 44100 stereo 16-bit frames (44100 * 4 = 176400 bytes
  // each): 105840044 bytes.
  const uintmax_t complete = 44 + 600ull * 176400;
  const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  struct Case {
    const char* signal;
    int sizeKb;  // how far the export has gone when the signal comes
    bool hadOutput;
  };
  // Each size comes once with each signal, and each signal meets both an existing and an absent
  // output. The largest size is a little over half of the complete file, which leaves the signal
  // time to arrive before the end.
  const Case cases[] = {
      {"INT", 0, true},      {"TERM", 0, false},     {"INT", 2000, false},
      {"TERM", 2000, true},  {"INT", 60000, true},   {"TERM", 60000, false},
  };
  int interrupted = 0;
  for (const Case& c : cases) {
    const std::string label = std::string(c.signal) + " at " + std::to_string(c.sizeKb) + " kB";
    std::error_code ec;
    // An earlier case may have left its output, even a complete render, which would spoil a case
    // that must start without one. With the error code, a file that is not there does not throw.
    fs::remove(dir + "long.wav", ec);
    if (c.hadOutput) qpz::test::WriteBytes(dir + "long.wav", earlier);
    // WATCH is the name pattern of the temporary file that the render writes beside its output.
    // Its leading dot is what HiddenFiles looks for, so a change of that naming has to be made in
    // both places.
    const ToolRun r = RunQpz("render long.song -o long.wav", dir,
                             "QPZ_AUDIO=null WATCH=.long.wav.*.part SIG=" + std::string(c.signal) +
                                 " SIZE=" + std::to_string(c.sizeKb) + " sh interrupt.sh");
    // Checked before the status, as it must hold whether the render was stopped or ran to its end.
    EXPECT_EQ(HiddenFiles(dir), std::vector<std::string>()) << label;
    if (r.status == 0) {  // the render ended before the signal came
      EXPECT_EQ(fs::file_size(dir + "long.wav"), complete) << label;
      continue;
    }
    ++interrupted;
    // Both signals give 130, the shell's 128 + 2 for SIGINT; TERM does not get a 143 of its own.
    EXPECT_EQ(r.status, 130) << label << ": " << r.err;
    if (c.hadOutput) {
      EXPECT_EQ(r.err, "qpz: interrupted: long.wav keeps what it held before\n") << label;
      EXPECT_EQ(ReadBytes(dir + "long.wav"), earlier) << label;
    } else {
      EXPECT_EQ(r.err, "qpz: interrupted: long.wav was not written\n") << label;
      EXPECT_FALSE(fs::exists(dir + "long.wav")) << label;
    }
    EXPECT_EQ(r.out, "") << label;
  }
  // The signal comes while the temporary file grows, so most renders stop.
  EXPECT_GT(interrupted, 0);
  // Not interrupted, the same render replaces the earlier file whole.
  qpz::test::WriteBytes(dir + "long.wav", earlier);
  // No script in front this time, so nothing sends a signal.
  const ToolRun whole = RunQpz("render long.song -o long.wav", dir, "QPZ_AUDIO=null");
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(fs::file_size(dir + "long.wav"), complete);
  EXPECT_EQ(HiddenFiles(dir), std::vector<std::string>());
  // A hundred megabytes per run: not left behind.
  std::error_code ec;
  // The error code keeps a failed cleanup from throwing and failing the test.
  fs::remove_all(dir, ec);
}

TEST(QpzSafeOutput, FailedCommandsKeepTheEarlierOutputAndGiveTheReason) {
  const std::string dir = qpz::test::TempDir("safe-fail");
  qpz::test::WriteWav(dir + "mono.wav", 44100, 1, 16, Tone(4410));
  // The compressed input of the later "decode mono.qpz" case, so the test stops here if it cannot
  // be made.
  ASSERT_EQ(RunQpz("convert mono.wav mono.qpz", dir).status, 0);
  WriteText(dir + "gone.song", "sample g gone.wav\nplay g track 1 at 0s\n");
  WriteText(dir + "ok.song", "sample m mono.wav\nplay m track 1 at 0s\n");
  // Serves twice: as an input that is neither a WAV nor a compressed sample, and as a file
  // standing where a path needs a folder.
  WriteText(dir + "notes.txt", std::string(100, 'x'));
  fs::create_directories(dir + "folder");
  // A folder that bears the name of an output file.
  fs::create_directories(dir + "folder.wav");
  const std::vector<uint8_t> earlier = {'k', 'e', 'e', 'p'};
  struct Case {
    std::string args;
    // Empty where the output cannot exist as a file, because its name is a folder's or its parent
    // is no folder; the comparison with `earlier` is then left out.
    std::string output;  // holds `earlier` before and after
    std::string message;
  };
  // The first seven cases fail on their input while a good output file exists; the other six have
  // a readable input and fail on creating the output.
  const Case cases[] = {
      {"render gone.song -o out.wav", "out.wav",
       "qpz: gone.song:1: sample 'g': gone.wav: cannot open it: no such file\n"},
      {"decode notes.txt out.wav", "out.wav", "qpz: 'notes.txt' is not a compressed sample\n"},
      {"decode folder folder/out.wav", "folder/out.wav", "qpz: cannot read 'folder': it is a folder\n"},
      {"decode gone.qpz out.wav", "out.wav", "qpz: cannot read 'gone.qpz': no such file\n"},
      {"convert folder out.qpz", "out.qpz", "qpz: cannot read 'folder': it is a folder\n"},
      {"stretch gone.wav out.wav 2", "out.wav", "qpz: cannot read 'gone.wav': no such file\n"},
      {"stretch notes.txt out.wav 2", "out.wav",
       "qpz: cannot stretch: 'notes.txt' is not a 16-bit mono PCM WAV file (it is not a WAV file); convert it "
       "first, for example with 'sox notes.txt -b 16 -c 1 mono.wav'\n"},
      {"render ok.song -o folder.wav", "", "qpz: folder.wav: cannot create it: it is a folder\n"},
      {"render ok.song -o none/out.wav", "", "qpz: none/out.wav: cannot create it: no such folder\n"},
      {"convert mono.wav none/out.qpz", "", "qpz: none/out.qpz: cannot create it: no such folder\n"},
      {"decode mono.qpz none/out.wav", "", "qpz: none/out.wav: cannot create it: no such folder\n"},
      {"stretch mono.wav none/out.wav 2", "", "qpz: none/out.wav: cannot create it: no such folder\n"},
      // Windows says a path through a file names no folder.
      {"convert mono.wav notes.txt/out.qpz", "",
       qpz::test::kWindows ? "qpz: notes.txt/out.qpz: cannot create it: no such folder\n"
                           : "qpz: notes.txt/out.qpz: cannot create it: a part of the path is not a folder\n"},
  };
  for (const Case& c : cases) {
    // Written anew for each case, since many share out.wav and a file spoiled by one must not fail
    // the next.
    if (!c.output.empty()) qpz::test::WriteBytes(dir + c.output, earlier);
    const ToolRun r = RunQpz(c.args, dir, "QPZ_AUDIO=null");
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.err, c.message) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    if (!c.output.empty()) {
      EXPECT_EQ(ReadBytes(dir + c.output), earlier) << c.args;
    }
    EXPECT_EQ(HiddenFiles(dir), std::vector<std::string>()) << c.args;
    // The case that writes folder/out.wav would leave its temporary file there, where the listing
    // of `dir` does not reach.
    EXPECT_EQ(HiddenFiles(dir + "folder"), std::vector<std::string>()) << c.args;
  }
  // Placed after the table so that the cases above run on Windows too, for which one of them has
  // its own message.
  QPZ_NEEDS_POSIX("file permission bits");
  if (!qpz::test::IsSuperUser()) {  // root writes into any folder
    fs::create_directories(dir + "locked");
    // Read and execute let the folder be listed and entered, but without the write bit no file can
    // be created in it.
    fs::permissions(dir + "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const ToolRun r = RunQpz("render ok.song -o locked/out.wav", dir, "QPZ_AUDIO=null");
    EXPECT_EQ(r.err, "qpz: locked/out.wav: cannot create it: permission denied\n");
    // Gives the write permission back, so that the folder can be changed or cleared later.
    fs::permissions(dir + "locked", fs::perms::owner_all);
  }
}

TEST(QpzSafeOutput, WrittenFilesReplaceTheOutputWholeAndRecordTheirOwnName) {
  const std::string dir = qpz::test::TempDir("safe-written");
  qpz::test::WriteWav(dir + "mono.wav", 44100, 1, 16, Tone(4410));
  fs::create_directories(dir + "out");
  struct Case {
    std::string args;
    std::string output;
  };
  // The order matters: the decode case reads the out/mono.qpz that the convert case has just
  // written.
  const Case cases[] = {
      {"convert mono.wav out/mono.qpz", "out/mono.qpz"},
      {"decode out/mono.qpz out/decoded.wav", "out/decoded.wav"},
      {"stretch mono.wav out/long.wav 2", "out/long.wav"},
  };
  for (const Case& c : cases) {
    // If the new bytes were written over the old without cutting the file, a tail of sevens would
    // remain; for the compressed file the last comparison of this test would show it.
    qpz::test::WriteBytes(dir + c.output, std::vector<uint8_t>(100000, 7));  // an older, larger file
    const ToolRun r = RunQpz(c.args, dir);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    // rfind from position 0 tests for a prefix: the report must begin with the output name as
    // given, not the temporary name.
    EXPECT_EQ(r.out.rfind(c.output + ": ", 0), 0u) << c.args << ": " << r.out;
    EXPECT_NE(ReadBytes(dir + c.output)[0], 7) << c.args;
    EXPECT_EQ(HiddenFiles(dir + "out"), std::vector<std::string>()) << c.args;
  }
  // The compressed file records the name it was given, not the temporary one.
  const std::vector<uint8_t> compressed = ReadBytes(dir + "out/mono.qpz");
  const std::string name = "out/mono.qpz";
  // The highest index read below is 5 + 12 = 17, the zero after the name, so the file must be
  // longer than that.
  ASSERT_GT(compressed.size(), 5 + name.size());
  // Byte 4 counts the name with its closing zero: 12 characters give 13, the name fills bytes 5 to
  // 16, and byte 17 is the zero.
  EXPECT_EQ(compressed[4], name.size() + 1);
  EXPECT_EQ(std::string(compressed.begin() + 5, compressed.begin() + 5 + static_cast<long>(name.size())), name);
  EXPECT_EQ(compressed[5 + name.size()], 0);
  // Past the name, the file is the one the converter made for any other name.
  ASSERT_EQ(RunQpz("convert mono.wav a.qpz", dir).status, 0);
  const std::vector<uint8_t> other = ReadBytes(dir + "a.qpz");
  ASSERT_GT(other.size(), 11u);
  // The data after the name starts at 6 + 12 = 18 here and at 6 + 5 = 11 for "a.qpz"; from there
  // on both files must be equal.
  EXPECT_EQ(std::vector<uint8_t>(compressed.begin() + 6 + static_cast<long>(name.size()), compressed.end()),
            std::vector<uint8_t>(other.begin() + 11, other.end()));
}

}  // namespace
