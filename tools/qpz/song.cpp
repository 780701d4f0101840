/*
 * Turns song text into a Song, or throws a SongError that names the file and, where one is to
 * blame, the line. Parser::Run splits each line into words and hands them to Statement, whose
 * handlers fill song_ and note the line numbers that later messages need. What depends on the
 * whole text waits for Finish: track numbers against the profile, drum lines, end times, mute and
 * solo. Times stay as steps and seconds until TimeBytes turns them into bytes on the final grid.
 * The first error ends the parse, so no half-read song reaches a caller.
 */
#include "song.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "sample_file.h"
#include "song_drums.h"
#include "song_values.h"

namespace qpz::tool {
namespace {

// The largest track count in kGrids. Lines are checked against this while the profile may still be
// unknown, and against the real count in Finish.
constexpr int kMaxTracks = 48;
// Bounds the memory a song can ask for, since one play line may repeat 10000 times.
constexpr size_t kMaxRequests = 100000;

struct Grids {
  int profile, bpm, tracks;
  int32_t stepFrames;  // StepFramesAt(bpm), a whole number for every profile
};
// No two rows share both tempo and track count, so the search in Tempo matches one profile at
// most. The steps are 44100 * 60 / (4 * bpm): 125 beats give 5292 frames.
constexpr Grids kGrids[] = {
    {0, 140, 32, 4725}, {10, 90, 32, 7350}, {20, 140, 48, 4725}, {40, 125, 48, 5292}, {80, 90, 48, 7350},
};

// Splits a line into words; "#" starts a comment, double quotes keep spaces
// (with \" and \\ inside). Returns false on an unterminated quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    // The carriage return counts as a blank, so files with CRLF line ends read the same.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      std::string word;
      ++i;
      for (;;) {
        if (i >= line.size()) return false;
        if (line[i] == '"') break;
        // A backslash before any other character stays as it is, so "a\b" keeps its backslash
        // while "a\"b" becomes a"b.
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
        word += line[i++];
      }
      ++i;
      // Pushed even when it is empty: "" is a word of its own, and handlers such as Sample have to
      // turn it down.
      words->push_back(word);
    } else {
      // A quote inside a plain word is an ordinary character, but '#' ends the word, so a file
      // name that holds '#' must be quoted.
      const size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') ++i;
      words->push_back(line.substr(start, i - start));
    }
  }
  return true;
}

// A name cannot start with a digit. The casts matter because the ctype functions are undefined for
// negative char values, which bytes from 0x80 up can be.
bool IsName(const std::string& s) {
  if (s.empty() || s.size() > 64 || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
  }
  return true;
}

// A word in quotes for a message, with unprintable bytes as \xNN.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (unsigned char c : s) {
    // Bytes outside ASCII are escaped one by one, so a two-byte UTF-8 letter shows as two \xNN
    // groups.
    if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      q += hex;
    } else {
      q += static_cast<char>(c);
    }
  }
  return q + "'";
}

// Reads one song: line_ and the lists below build up over a single Run and are not reset.
class Parser {
 public:
  Parser(const std::string& fileName) {
    song_.file = fileName;
    // Room for the largest profile, because a track line may come before the profile or tempo
    // line; Finish cuts it to the real count.
    song_.tracks.resize(kMaxTracks);
    // Empty when the song is named without a folder; Sample then leaves relative paths as written.
    base_ = std::filesystem::path(fileName).parent_path();
  }

  Song Run(const std::string& text) {
    // Editors on some systems start a UTF-8 file with a byte order mark.
    const bool bom = text.rfind("\xEF\xBB\xBF", 0) == 0;
    std::istringstream in(bom ? text.substr(3) : text);
    std::string line;
    while (std::getline(in, line)) {
      // Counted before the line is split, so that blank and comment lines count too and messages
      // match an editor's numbering.
      ++line_;
      std::vector<std::string> words;
      if (!SplitWords(line, &words)) Fail("a quoted text is not closed");
      if (!words.empty()) Statement(words);
    }
    Finish();
    return song_;
  }

 private:
  // A negative line means the one being read. Finish passes a stored line instead, or 0 for a
  // fault of the song as a whole, which SongMessage prints without a number.
  [[noreturn]] void Fail(const std::string& message, int line = -1) const {
    throw SongError(SongMessage(song_.file, line < 0 ? line_ : line, message));
  }

  // The value after a keyword, or an error naming the keyword.
  const std::string& Value(const std::vector<std::string>& w, size_t i) const {
    if (i + 1 >= w.size()) Fail(Quote(w[i]) + " needs a value");
    return w[i + 1];
  }

  SongTime Duration(const std::string& key, const std::string& text) const {
    SongTime t;
    if (!ParseDuration(text, &t)) Fail("bad " + key + " " + Quote(text) + ": " + kDurationHint);
    return t;
  }

  double Volume(const std::string& text) const {
    double v = 0;
    if (!ParseVolume(text, &v)) Fail("bad volume " + Quote(text) + ": " + kVolumeHint);
    return v;
  }

  // Returns the track counted from 0: "1" gives 0. A result up to 47 is still provisional, so
  // callers also put it in used_ for the check in Finish.
  int Track(const std::string& text) const {
    long n = 0;
    if (!ParseCount(text, &n) || n < 1 || n > kMaxTracks) {
      Fail("bad track " + Quote(text) + ": tracks are numbered from 1 to 32 (48 with profiles 20, 40 and 80)");
    }
    return static_cast<int>(n - 1);
  }

  void SetPan(int track, const std::string& text, bool fromTrackLine) {
    double p = 0;
    if (!ParsePan(text, &p)) Fail("bad pan " + Quote(text) + ": " + kPanHint);
    SongTrack& t = song_.tracks[track];
    const int value = PanValue(p);
    // Compares the engine values, not the words: pans of 0 and 0.001 both come to 128 and do not
    // clash.
    if (t.panLine != 0 && t.pan != value) {
      Fail("track " + std::to_string(track + 1) + " already has another pan (line " + std::to_string(t.panLine) +
           "); a track has one pan, so put this sample on a track of its own");
    }
    // The line that first set the pan stays on record for messages, unless a track line states it,
    // which then takes over.
    if (t.panLine == 0 || fromTrackLine) {
      t.pan = value;
      t.panLine = line_;
      t.panFromTrackLine = fromTrackLine;
    }
  }

  void Statement(const std::vector<std::string>& w) {
    const std::string& key = w[0];
    if (key == "profile") {
      Profile(w);
    } else if (key == "tempo") {
      Tempo(w);
    } else if (key == "length") {
      if (w.size() != 2) Fail("write 'length DURATION', for example 'length 16bars'");
      if (song_.hasLength) Fail("the song length is given twice");
      song_.hasLength = true;
      song_.lengthLine = line_;
      song_.length = Duration("length", w[1]);
    } else if (key == "sample") {
      Sample(w);
    } else if (key == "track") {
      TrackLine(w);
    } else if (key == "play") {
      Play(w);
    } else if (key == "drums" || key == "drum" || key == "pattern" || key == "song" || key == "fill") {
      // Kept as words with their line number; ParseDrums reads them in Finish, once the grid and
      // all samples are known.
      song_.drumLines.push_back({line_, w});
    } else if (key == "mute" || key == "solo") {
      MuteOrSolo(w);
    } else if (key == "effect" || key == "effects") {
      Fail(Quote(key) + " is reserved for the effects, which songs cannot use yet");
    } else {
      Fail("unknown statement " + Quote(key) + " (expected profile, tempo, length, sample, track, play, mute, solo, drum, pattern, song, fill or drums)");
    }
  }

  // Both profile and tempo lines end here, so a song can have one of the two and only once. The
  // code must be one from kGrids: the result of GridOfProfile is not looked at, as Profile has
  // checked it and Tempo passes known codes.
  void SetProfile(int code) {
    if (song_.profileLine != 0) {
      Fail("the tempo profile is given twice (first on line " + std::to_string(song_.profileLine) + ")");
    }
    Grid g{};
    GridOfProfile(code, &g);
    song_.profile = code;
    song_.grid = g;
    song_.profileLine = line_;
  }

  void Profile(const std::vector<std::string>& w) {
    long code = -1;
    Grid g{};
    if (w.size() != 2 || !ParseCount(w[1], &code) || !GridOfProfile(static_cast<int>(code), &g)) {
      Fail("write 'profile CODE' with a code of 0, 10, 20, 40 or 80");
    }
    SetProfile(static_cast<int>(code));
  }

  // A tempo of a profile chooses that profile; any other tempo keeps the
  // profile of its track count (0 for 32, 20 for 48) and measures bars and
  // steps at the song's own tempo.
  void Tempo(const std::vector<std::string>& w) {
    double bpm = 0;
    long tracks = 32;
    const bool shape = (w.size() == 2 || (w.size() == 4 && w[2] == "tracks"));
    if (!shape || !ParseNumber(w[1], &bpm) || (w.size() == 4 && !ParseCount(w[3], &tracks))) {
      Fail("write 'tempo BPM' or 'tempo BPM tracks 48' (BPM may have a fraction: 'tempo 92.5')");
    }
    // Written as a negated range so that a NaN, for which every comparison is false, is refused
    // too.
    if (!(bpm >= kMinTempo && bpm <= kMaxTempo)) {
      Fail("tempo " + w[1] + " is out of range: write a tempo from 40 to 300 beats per minute");
    }
    if (tracks != 32 && tracks != 48) Fail("songs have 32 or 48 tracks, not " + w[3]);
    // 'tempo 140' finds profile 0 and 'tempo 90 tracks 48' finds profile 80. 'tempo 125' has no
    // row with 32 tracks, so it goes on below with profile 0 and steps of 5292 frames.
    for (const Grids& g : kGrids) {
      if (g.bpm == bpm && g.tracks == tracks) return SetProfile(g.profile);
    }
    // Must come before the grid changes below, because SetProfile overwrites the whole grid.
    SetProfile(tracks == 48 ? 20 : 0);
    song_.grid.bpm = bpm;
    song_.grid.stepFrames = StepFramesAt(bpm);
    song_.grid.freeTempo = true;
  }

  void Sample(const std::vector<std::string>& w) {
    // The channel word alone or after 'channel': 'left' or 'channel left'.
    const bool spelled = w.size() == 5 && w[3] == "channel";
    if (w.size() != 3 && w.size() != 4 && !spelled) {
      Fail("write 'sample NAME FILE' (quote a file name that holds spaces), or 'sample NAME FILE left|right|mix'");
    }
    SongSample::Channel channel = SongSample::kAsEngine;
    if (w.size() > 3) {
      // The last word is the channel in both spellings, so one test serves four and five words.
      const std::string& word = w.back();
      if (word == "left") channel = SongSample::kLeft;
      else if (word == "right") channel = SongSample::kRight;
      else if (word == "mix") channel = SongSample::kMix;
      else Fail("bad channel " + Quote(word) + ": write left, right or mix (both channels mixed to one)");
    }
    if (!IsName(w[1])) Fail("bad sample name " + Quote(w[1]) + ": use letters, digits, '_', '-' and '.'");
    auto found = names_.find(w[1]);
    if (found != names_.end()) {
      Fail("sample " + Quote(w[1]) + " is defined twice (first on line " +
           std::to_string(song_.samples[found->second].line) + ")");
    }
    if (w[2].empty()) Fail("sample " + Quote(w[1]) + " has an empty file name");
    SongSample s;
    s.name = w[1];
    s.written = w[2];
    const std::filesystem::path p(w[2]);
    s.path = (p.is_absolute() || base_.empty()) ? p.string() : (base_ / p).string();
    s.line = line_;
    s.channel = channel;
    // The size before the push is the index the new sample gets. Requests store this index, so
    // samples must not be reordered or removed later.
    names_[s.name] = static_cast<int>(song_.samples.size());
    song_.samples.push_back(s);
  }

  // `mute 3 bass` or `solo 1,2`: tracks by number or name, checked once the
  // whole song (and so every track name) is read.
  void MuteOrSolo(const std::vector<std::string>& w) {
    std::vector<std::pair<std::string, int>>& list = w[0] == "mute" ? mutes_ : solos_;
    const size_t before = list.size();
    for (size_t i = 1; i < w.size(); ++i) {
      size_t from = 0;
      // Runs once more when from equals the size, which ends a word after a trailing comma. For
      // "1,2" the pieces start at 0 and 2, then from becomes 4 and stops the loop; empty pieces as
      // in "1,,2" are skipped.
      while (from <= w[i].size()) {
        const size_t comma = std::min(w[i].find(',', from), w[i].size());
        if (comma > from) list.push_back({w[i].substr(from, comma - from), line_});
        from = comma + 1;
      }
    }
    if (list.size() == before) {
      Fail("write '" + w[0] + "' and tracks by number or name, for example '" + w[0] + " 2 bass'");
    }
  }

  // The tracks the mute and solo lines name exist, and what they leave plays.
  void CheckMuteAndSolo() {
    // With no solo line every track starts out playing, otherwise none does. Mutes are applied
    // after solos and so win: 'solo 1,2' with 'mute 2' leaves track 1.
    std::vector<bool> plays(static_cast<size_t>(song_.grid.tracks), solos_.empty());
    for (const auto& [item, line] : solos_) {
      plays[static_cast<size_t>(TrackNamed(song_, item, line))] = true;
      song_.solo.push_back(item);
    }
    for (const auto& [item, line] : mutes_) {
      plays[static_cast<size_t>(TrackNamed(song_, item, line))] = false;
      song_.mute.push_back(item);
    }
    if (solos_.empty() && mutes_.empty()) return;
    // One request on a playing track is enough. A song without requests, of drums alone, is not
    // refused here.
    for (const SongRequest& r : song_.requests) {
      if (plays[static_cast<size_t>(r.track)]) return;
    }
    if (!song_.requests.empty()) {
      // Blames the later of the last solo line and the last mute line, the one that completed the
      // silence.
      Fail("no track that plays is left after the mute and solo lines",
           std::max(solos_.empty() ? 0 : solos_.back().second, mutes_.empty() ? 0 : mutes_.back().second));
    }
  }

  void TrackLine(const std::vector<std::string>& w) {
    if (w.size() < 2) Fail("write 'track N' followed by name, pan or volume");
    const int track = Track(w[1]);
    used_.push_back({track, line_});
    SongTrack& t = song_.tracks[track];
    // Words come in pairs of keyword and value; Value throws when the last keyword has none. A
    // later track line for the same track replaces the name or volume.
    for (size_t i = 2; i < w.size(); i += 2) {
      const std::string& value = Value(w, i);
      if (w[i] == "name") {
        t.name = value;
      } else if (w[i] == "pan") {
        SetPan(track, value, true);
      } else if (w[i] == "volume") {
        t.volume = Volume(value);
      } else {
        Fail("unknown word " + Quote(w[i]) + " in a track line (expected name, pan or volume)");
      }
    }
  }

  void Play(const std::vector<std::string>& w) {
    if (w.size() < 2) Fail("write 'play SAMPLE track N at POSITION ...'");
    auto found = names_.find(w[1]);
    // Samples are looked up as the line is read, so a sample line must stand above the play lines
    // that use it.
    if (found == names_.end()) Fail("unknown sample " + Quote(w[1]) + " (define it with a 'sample' line first)");
    SongRequest r;
    r.sample = found->second;
    r.line = line_;
    bool hasTrack = false, hasAt = false, hasEvery = false;
    long repeat = 1;
    SongTime every;
    std::map<std::string, bool> seen;
    std::string pan;
    for (size_t i = 2; i < w.size(); i += 2) {
      const std::string& key = w[i];
      const std::string& value = Value(w, i);
      // Looking a key up in the map adds it as false, so the first use passes and the second
      // fails.
      if (seen[key]) Fail(Quote(key) + " is given twice");
      seen[key] = true;
      if (key == "track") {
        r.track = Track(value);
        hasTrack = true;
      } else if (key == "at") {
        if (!ParsePosition(value, &r.at)) Fail("bad position " + Quote(value) + ": " + kPositionHint);
        hasAt = true;
      } else if (key == "length") {
        r.length = Duration("length", value);
        r.hasLength = true;
      } else if (key == "offset") {
        r.offset = Duration("offset", value);
      } else if (key == "volume") {
        r.volume = Volume(value);
      } else if (key == "pan") {
        pan = value;
      } else if (key == "repeat") {
        if (!ParseCount(value, &repeat) || repeat < 1 || repeat > 10000) {
          Fail("bad repeat " + Quote(value) + ": write how many times, from 1 to 10000");
        }
      } else if (key == "every") {
        every = Duration("every", value);
        hasEvery = true;
      } else {
        Fail("unknown word " + Quote(key) +
             " in a play line (expected track, at, length, offset, volume, pan, repeat or every)");
      }
    }
    if (!hasTrack) Fail("the play line has no 'track'");
    if (!hasAt) Fail("the play line has no 'at'");
    if (seen["repeat"] && !hasEvery) Fail("'repeat' needs 'every', for example 'repeat 8 every 1bar'");
    if (hasEvery && !seen["repeat"]) Fail("'every' needs 'repeat', for example 'repeat 8 every 1bar'");
    // A zero step would stack all repeats on one moment; with 'repeat 1' it does no harm and is
    // allowed.
    if (hasEvery && every.steps == 0 && every.seconds == 0 && repeat > 1) Fail("'every' must be longer than 0");
    // Done after the loop because 'pan' may stand before 'track' in the line, when the track is
    // not known yet.
    if (!pan.empty()) SetPan(r.track, pan, false);
    used_.push_back({r.track, line_});
    // Checked before any copy is made, so the limit holds even during the loop.
    if (song_.requests.size() + static_cast<size_t>(repeat) > kMaxRequests) {
      Fail("the song has more than " + std::to_string(kMaxRequests) + " play requests");
    }
    // Each pass stores the request and then moves it on: 'repeat 3' with a step of 4 from 0 gives
    // starts at 0, 4 and 8. Steps and seconds add up separately, and the copies share the line
    // number.
    for (long k = 0; k < repeat; ++k) {
      song_.requests.push_back(r);
      r.at.steps += every.steps;
      r.at.seconds += every.seconds;
    }
  }

  void Finish() {
    // Comes before the resize, which would otherwise silently drop what lines had set on tracks
    // beyond the profile's count.
    for (const auto& [track, line] : used_) {
      if (track >= song_.grid.tracks) {
        Fail("track " + std::to_string(track + 1) + " does not exist: profile " + std::to_string(song_.profile) +
                 " has " + std::to_string(song_.grid.tracks) + " tracks",
             line);
      }
    }
    // The drum and mute checks that follow need this: TrackNamed searches only the tracks that
    // remain, so its result is a valid index into plays.
    song_.tracks.resize(song_.grid.tracks);
    // Only the presence of drums is taken from the result here: a line of 0 means the song has
    // none.
    const bool drums = ParseDrums(song_).line != 0;
    // Drums have no end of their own to take the song's length from, so without play lines a
    // length is required.
    if (song_.requests.empty() && !(drums && song_.hasLength)) {
      Fail(drums ? "a song of drums alone needs a 'length' line" : "the song has no play lines, so there is nothing to play",
           0);
    }
    for (const SongRequest& r : song_.requests) {
      // A request without a length is judged by its start alone; how long its sample runs is not
      // known here. The offset is tested apart from the end, as it moves the start within the
      // sample.
      const int64_t end = TimeBytes(r.at, song_.grid) + (r.hasLength ? TimeBytes(r.length, song_.grid) : 0);
      if (end > kMaxSongEnd || TimeBytes(r.offset, song_.grid) > kMaxSongEnd) {
        Fail(kPastTheEnd, r.line);
      }
    }
    if (song_.hasLength && TimeBytes(song_.length, song_.grid) > kMaxSongEnd) {
      Fail("the song length is past 9998 s, the longest song qpz plays", 0);
    }
    CheckMuteAndSolo();
  }

  Song song_;
  std::filesystem::path base_;
  int line_ = 0;
  std::map<std::string, int> names_;
  std::vector<std::pair<int, int>> used_;  // track, line
  std::vector<std::pair<std::string, int>> mutes_, solos_;  // track, line
};

}  // namespace

// On an unknown code the caller's grid is left untouched.
bool GridOfProfile(int profile, Grid* grid) {
  for (const Grids& g : kGrids) {
    if (g.profile == profile) {
      *grid = Grid{g.profile, static_cast<double>(g.bpm), g.tracks, static_cast<double>(g.stepFrames), false};
      return true;
    }
  }
  return false;
}

int64_t TimeBytes(const SongTime& time, const Grid& grid) {
  const double frames = time.steps * grid.stepFrames + time.seconds * 44100.0;
  // The cut-off keeps llround and the product in range: 1e12 frames make 4e12 bytes, and Finish
  // can add two such times without overflow.
  if (frames > 1e12) return kMaxTimeLine * 2;  // far past the end; callers reject it
  // Rounds before multiplying, so that the result falls on a whole frame. One step at 120 beats is
  // 5512.5 frames, which gives 5513 and 22052 bytes.
  return static_cast<int64_t>(std::llround(frames)) * kBytesPerFrame;
}

std::string SongMessage(const std::string& file, int line, const std::string& message) {
  return line > 0 ? file + ":" + std::to_string(line) + ": " + message : file + ": " + message;
}

int TrackNamed(const Song& song, const std::string& item, int line) {
  long number = 0;
  // A number is tried first and is final: out of range it throws, and a track whose name is a
  // number cannot be reached by that name.
  if (ParseCount(item, &number)) {
    if (number >= 1 && number <= song.grid.tracks) return static_cast<int>(number - 1);
    throw SongError(SongMessage(song.file, line,
                                "there is no track " + item + " (the song has " + std::to_string(song.grid.tracks) +
                                    " tracks)"));
  }
  // When two tracks share a name, the lower one is taken.
  for (size_t t = 0; t < song.tracks.size(); ++t) {
    if (song.tracks[t].name == item) return static_cast<int>(t);
  }
  throw SongError(SongMessage(song.file, line, "no track is named '" + item + "' (name tracks with 'track N name TEXT')"));
}

Song ParseSong(const std::string& text, const std::string& fileName) { return Parser(fileName).Run(text); }

Song LoadSong(const std::string& path) {
  std::error_code ec;
  // The error_code forms do not throw filesystem errors, so callers have to catch only SongError
  // for a bad path.
  if (!std::filesystem::exists(path, ec)) throw SongError(SongMessage(path, 0, "no such file"));
  if (std::filesystem::is_directory(path, ec)) throw SongError(SongMessage(path, 0, "is a folder, not a song file"));
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  // Tests the file stream, not text: inserting an empty file sets the fail bit of text alone, so
  // an empty song gets through and the parser reports that it has nothing to play.
  if (!in || in.bad()) throw SongError(SongMessage(path, 0, "cannot be read: " + ReadFailure(path)));
  const std::string body = text.str();
  // Catches a sound file given by mistake before the parser fills a message with its bytes.
  if (body.find('\0') != std::string::npos) {
    throw SongError(SongMessage(path, 0, "is not a song: it holds binary data (a sound file?)"));
  }
  return ParseSong(body, path);
}

int PanValue(double pan) {
  // -1 gives 0, 0 gives 128 and 0.5 gives 192. Full right comes to 256, one past a byte, and is
  // held at 255.
  const long v = 128 + std::lround(pan * 128);
  return static_cast<int>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace qpz::tool
