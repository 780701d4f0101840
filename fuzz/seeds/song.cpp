// Seeds of fuzz_song: small songs with every statement the reader knows
// (profiles and free tempos, samples with a channel, tracks, play lines
// with repeats, mute and solo, drums from numbered rows and from named
// patterns), each with a "#part" line of render's part options; the drum
// sounds are the ones the harness writes beside the song.
#include <string>
#include <vector>

#include "seed_file.h"

namespace {

void Text(const std::string& dir, const char* name, const std::string& text) {
  qpz::seeds::WriteSeed(dir, name, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  Text(dir, "first",
       "#part --bars 2:3\n"
       "profile 0\n"
       "sample kick sounds/kick.wav\nsample bass \"sounds/a bass.wav\" mix\nsample pad pad.qpz\n"
       "track 2 name snare pan -0.25\ntrack 3 name hats pan 0.5 volume 0.8\n"
       "play kick track 1 at 1:1 repeat 16 every 1beat\n"
       "play bass track 2 at 1:5 repeat 8 every 2beats volume -3dB\n"
       "play pad track 3 at 1:3 length 2steps offset 10ms pan right\n"
       "length 4bars\n");
  Text(dir, "loop",
       "#part --loop --bars 1:2 --mute 2 --play\n"
       "tempo 92.5 tracks 48\nsample a a.wav left\nsample b b.wav channel right\n"
       "play a track 40 at 0.5s length 1bar\nplay b track 2 at 1beat repeat 40 every 1step\n"
       "play a track 1 at 2:9 offset 1step volume 2\nsolo 1,2 40\n");
  Text(dir, "drums",
       "#part --from 3 --solo 1\n"
       "profile 10\nsample bass sounds/kick.wav\n"
       "drum kick sounds/kick.wav\ndrum snare sounds/snare.wav level -2dB pitch -3 reverse\n"
       "drum hat hat.wav channel right level 0.7\n"
       "pattern 1-3 kick  x.....x...x.....\npattern 4 kick x.....x...x...xx\n"
       "pattern 1-4 snare ....x.......x...\npattern 1-4 hat x.x.x.x.x.x.x.xx\n"
       "drums swing on volume 0.7 loop 2 restart 9:1 metronome kick.wav cutoff 0.5 echo 0.2\n"
       "play bass track 1 at 1:1 repeat 4 every 4bars volume 0.6\nlength 16bars\n");
  Text(dir, "patterns",
       "#part --bars 3 --loop\n"
       "profile 40\nsample bass kick.wav\n"
       "drum kick sounds/kick.wav\ndrum snare sounds/snare.wav\n"
       "pattern intro kick x............... ................\n"
       "pattern verse kick x.....x...x.....\npattern verse snare ....x.......x...\npattern verse swing on\n"
       "pattern fill kick x.....x...x.x.xx\n"
       "song intro verse*3+fill\nfill 6 fill\n"
       "play bass track 1 at 3:1 repeat 4 every 1bar\nlength 8bars\n");
  Text(dir, "errors",
       "profile 20\nsample x x.wav\nplay x track 49 at 1:1\nplay x track 1 at 1:1\nplay x track 1 at 1:1\n");
  return 0;
}
