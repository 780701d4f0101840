// qpz record: plays a song after a one-bar click count-in and records the
// input into a take that lines up with the song's time line.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "os_calls.h"
#include "output_file.h"
#include "play_file.h"
#include "qpz32d5.h"
#include "sample_file.h"
#include "song_clock.h"
#include "song_load.h"
#include "song_session.h"

namespace qpz::tool {
namespace {

// Records a take in step with a song. RunRecord checks the arguments and turns exceptions into a
// failure status, while RecordSong does the work: it plans the song, opens the input, prepares a
// bar of clicks and starts the session. Collect then polls the engine twice, first until one bar
// of input has arrived and then until the song has ended. The engine records into a temporary
// file, which becomes the take only after recording has stopped and the checks have passed.
int RunRecord(const std::vector<std::string>& args);

const char kUsage[] =
    "Usage: qpz record SONG -o TAKE.wav [--audio SINK] [--input SOURCE]\n"
    "\n"
    "Arms a take, plays one bar of clicks, then plays SONG from its start to its\n"
    "end while recording the sound input, and writes TAKE.wav: 16-bit mono\n"
    "44.1 kHz, shifted by the measured distance between output and input so that\n"
    "its first sample lines up with the song's start. Ctrl-C ends the take early\n"
    "and keeps what was recorded. The take is written under a temporary name\n"
    "beside TAKE.wav and renamed when complete: a failed take leaves an earlier\n"
    "TAKE.wav as it was.\n"
    "\n"
    "Options:\n"
    "  -o TAKE.wav         the take (never the song or one of its samples)\n"
    "  --audio SINK        where the sound goes (sets QPZ_AUDIO): alsa,\n"
    "                      alsa:DEVICE, wav:PATH, null\n"
    "  --input SOURCE      what is recorded (sets QPZ_AUDIO_IN): alsa,\n"
    "                      alsa:DEVICE, wav:PATH (that file is the microphone)\n"
    "  -h, --help          show this help\n"
    "\n"
    "Exit status: 0 recorded, 1 usage error, 2 the song could not be played or\n"
    "there is no sound input or output, or the take could not be written.\n";

const Command kRecord = {"record", "play a song after a click count-in and record a take in step with it", kUsage,
                         RunRecord};
const CommandRegistrar kRegister(kRecord);

// One bar of clicks, a short decaying tone on each beat, for the engine's
// click file.
std::vector<int16_t> ClickBar(int64_t barFrames) {
  // One 16-bit mono sample per frame, zeroed so that the gaps between the clicks are silent.
  std::vector<int16_t> bar(static_cast<size_t>(barFrames), 0);
  for (int beat = 0; beat < 4; ++beat) {
    // Multiplying before dividing keeps the rounding error from growing with each beat: for 88203
    // frames beat 3 starts at 264609 / 4 = 66152, where three rounded quarters would give 66150.
    const size_t at = static_cast<size_t>(barFrames * beat / 4);
    // The first beat sounds an octave above the others, which marks the start of the bar.
    const double pitch = beat == 0 ? 1760.0 : 880.0;
    // 1500 samples are about 34 ms, by which time the decay has brought the level from 12000 down
    // to about 13, so the cut is hardly audible. The second condition keeps a very short bar from
    // being written past its end.
    for (size_t i = 0; i < 1500 && at + i < bar.size(); ++i) {
      const double t = static_cast<double>(i) / 44100.0;
      bar[at + i] = static_cast<int16_t>(12000.0 * std::exp(-t * 200.0) * std::sin(2 * M_PI * pitch * t));
    }
  }
  return bar;
}

// The engine's click file (RecordNameC) from one bar of clicks.
void PrepareClick(int64_t barBytes, const std::string& scratch) {
  char clickName[220] = {};
  AGetString(clickName, 2);
  // ClickBar counts frames and barBytes counts bytes at four per frame: a two-second bar of 352800
  // bytes gives 88200 frames.
  if (!WriteMonoWav(scratch, ClickBar(barBytes / 4))) throw std::runtime_error("cannot write " + scratch);
  const int32_t failed = RWavToTemp(scratch.c_str(), clickName, 0, 0, 0, 0, 0);
  // Removed before the result is tested, so the scratch file goes away whether or not the
  // conversion worked.
  std::remove(scratch.c_str());
  if (failed != 0) throw std::runtime_error("the click could not be prepared");
}

// Collects the input while `until` is false; false when the clock stalls.
template <typename Until>
bool Collect(Until until) {
  auto last = std::chrono::steady_clock::now();
  // Starts at -1 so that a first position of 0 counts as a change and restarts the stall timer.
  int32_t lastTake = -1;
  // A stop request ends the loop just as a met condition does, and both return true. Only a take
  // position that stands still for longer than kStallLimit gives false.
  while (!until() && !StopRequested()) {
    ARecTimer();
    const int32_t take = ARecPlay();
    if (take != lastTake) {
      lastTake = take;
      last = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - last > kStallLimit) {
      return false;
    }
    // Limits the loop to about 100 passes a second. The song is fed from inside the until
    // condition, so this pause also sets how often the session gets new data.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int RecordSong(const std::string& songPath, const std::string& takePath) {
  const LoadedSong loaded = LoadAndPlanSong(songPath);
  // Comes before the OutputFile is made and the engine is given a path to record to.
  RefuseOwnFile(loaded, songPath, takePath);
  const SongPlan& plan = loaded.plan;
  // Sixteen steps of the song's grid are the one bar of the count-in.
  const int64_t barBytes = TimeBytes(SongTime{16, 0}, loaded.song.grid);
  SongSession session(plan);
  // The engine records into a temporary file beside the take, which becomes
  // the take once it is complete: a failed recording leaves an earlier take
  // of that name as it was.
  OutputFile take(takePath);
  const int32_t duplex = ARecTest(take.temp().c_str());
  if (duplex == 0) throw std::runtime_error("no sound input: the input device could not be opened (see QPZ_AUDIO_IN)");
  if (duplex == 1) {
    throw std::runtime_error("the sound card records only with the output closed: no take in step with the song");
  }
  PrepareClick(barBytes, takePath + ".click.wav");
  InstallStopHandler();
  // Switched on before the session starts and off again after ARecStop, so the whole take lies
  // between the two calls.
  REffekt("RecMode", 1);
  session.Start(plan.lengthBytes);
  // The mix step starts the take after its pre-roll and plays the click; the
  // song starts once a bar of input is in the take.
  if (!Collect([&] { return ARecPlay() >= barBytes || (session.Status() & QPZ_STATUS_OUTPUT_FAILED) != 0; })) {
    throw std::runtime_error("the take does not grow: the input does not record (see QPZ_AUDIO_IN)");
  }
  if ((session.Status() & QPZ_STATUS_OUTPUT_FAILED) != 0) {
    throw std::runtime_error("no sound output: the sound device could not be opened (see QPZ_AUDIO)");
  }
  REffekt("PlayStart", 0);
  ClockBar progress("recording", BytesToMs(plan.lengthBytes));
  // The condition does the work of playing: each pass reads the clock, feeds the session to match
  // and redraws the progress. Feeding comes before the end test, so the last pass feeds too.
  const bool played = Collect([&] {
    const int32_t ms = session.Milliseconds();
    session.Feed(SongSession::BytesBehind(ms));
    progress.Show(ms);
    return ms >= BytesToMs(plan.lengthBytes);
  });
  // Read while the recording is still running, before ARecStop ends it.
  const auto offset = static_cast<int32_t>(REffekt("GetVersatz", 0));
  const int32_t status = ARecStop();
  REffekt("RecMode", 0);
  // Thrown only after ARecStop and the RecMode reset, so a stalled clock still leaves the
  // recording ended. Ctrl-C gives played == true and goes on to the commit, which keeps the
  // shortened take.
  if (!played) throw std::runtime_error("the play clock stands still: the sound device does not play (see QPZ_AUDIO)");
  if ((status & QPZ_STATUS_RECORD_WRITE_FAILED) != 0) {
    throw std::runtime_error("the take could not be written completely: " + takePath);
  }
  take.Commit();
  // 44.1 kHz 16-bit mono is 88.2 bytes per millisecond, so an offset of -882 is shown as 10.0 ms.
  std::fprintf(stderr, "qpz: recorded %s (input %.1f ms behind the output)\n", takePath.c_str(), -offset / 88.2);
  return kExitOk;
}

int RunRecord(const std::vector<std::string>& args) {
  if (WantsHelp(args)) {
    std::fputs(kRecord.usage, stdout);
    return kExitOk;
  }
  std::string song;
  std::string take;
  for (size_t i = 0; i < args.size(); ++i) {
    // The reference stays bound to the option's own element when ++i moves on to its value, so the
    // tests below still compare the option name.
    const std::string& a = args[i];
    if (a == "-o" || a == "--audio" || a == "--input") {
      if (i + 1 >= args.size()) return UsageError(kRecord, a + " needs a value");
      // The next argument is taken as it stands, even when it starts with a dash. When -o is
      // repeated, the last value wins.
      const std::string& value = args[++i];
      if (a == "-o") take = value;
      if (a == "--audio") SetEnvironment("QPZ_AUDIO", value, true);
      if (a == "--input") SetEnvironment("QPZ_AUDIO_IN", value, true);
    } else if (!a.empty() && a[0] == '-') {
      return UsageError(kRecord, "unknown option '" + a + "'");
    } else if (song.empty()) {
      song = a;
    } else {
      return UsageError(kRecord, "one SONG only");
    }
  }
  if (song.empty()) return UsageError(kRecord, "SONG is missing");
  if (take.empty()) return UsageError(kRecord, "-o TAKE.wav is missing");
  if (IsSameFile(song, take)) return OutputIsInput(take);
  try {
    return RecordSong(song, take);
  } catch (const std::exception& e) {
    return Failure(e.what());
  }
}

}  // namespace
}  // namespace qpz::tool
