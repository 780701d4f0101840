/*
 * Turns a song's drum lines into the tables and sounds the engine plays its drum machine from.
 * ParseDrums reads the lines in order into a SongDrums, with a Context that knows the drums named
 * so far, and merges named and numbered patterns before it checks the whole. PlanDrums unrolls the
 * bars over the song's length and loads the sounds; ShiftDrums, WindowDrums and LoopDrums then
 * change only where the plan's rows and sections fall in time. ArmDrums hands the plan to the
 * engine and comes before StartDrums and StartMetronome. A song without drum lines gives an
 * inactive plan, which these steps pass over.
 */
#include "song_drums.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "formats/header_rules.h"
#include "qpz32d5.h"
#include "sample_convert.h"
#include "sample_file.h"
#include "song_patterns.h"
#include "song_values.h"

namespace qpz::tool {
namespace {

constexpr int kStepsPerBar = kPatternStepsPerBar;
constexpr int kMaxRestarts = 99;       // the engine's section list holds 100 starts, the first is the song's
constexpr int kFirstDrumFileKind = 3;  // AGetString: the drum files "d" to "s"
constexpr int kClickFileKind = 2;      // AGetString: the click file "c"
// One step mask for each of the 16 drum slots, then a last word that stays 0 in the tables built
// here.
constexpr int kPatternRowWords = 17;
constexpr int kSectionEntries = 100;

// What the line readers share while one song is parsed. `names` maps a drum's name to its slot,
// which is its index in SongDrums::drums and its bit in `given`.
struct Context {
  const Song& song;
  std::filesystem::path base;
  std::map<std::string, int> names;
  PatternBook book;
  std::vector<uint16_t> given;  // per bar: the drums a numbered pattern row gives
  int swingLine = 0;            // the drums line that gave the swing

  [[noreturn]] void Fail(int line, const std::string& message) const {
    throw SongError(SongMessage(song.file, line, message));
  }
  // A relative path counts from the song's folder; without a folder in the song's own path it
  // stays as written.
  std::string Resolve(const std::string& written) const {
    const std::filesystem::path p(written);
    return (p.is_absolute() || base.empty()) ? p.string() : (base / p).string();
  }
};

// Gives -1 for an unknown word, which DrumLine turns into an error.
int SpeakerOf(const std::string& text) {
  if (text == "left") return 60;
  if (text == "right") return 200;
  if (text == "centre" || text == "center" || text == "both") return 128;
  return -1;
}

// Adds one drum in the next free slot. The options come in pairs after three fixed words, so a
// valid line has an odd number of words; of two equal options the later one counts.
void DrumLine(Context& c, SongDrums& d, const SongLine& l) {
  const std::vector<std::string>& w = l.words;
  if (w.size() < 3 || w.size() % 2 == 0) {
    c.Fail(l.line,
           "write 'drum NAME FILE' followed by 'channel left|right|centre', 'level VOLUME', 'pitch SEMITONES' or "
           "'reverse on|off'");
  }
  if (d.drums.size() == kSongDrums) c.Fail(l.line, "the drum machine has 16 drums; this is the 17th");
  if (c.names.count(w[1])) c.Fail(l.line, "drum '" + w[1] + "' is defined twice");
  SongDrum drum;
  drum.name = w[1];
  drum.path = c.Resolve(w[2]);
  drum.line = l.line;
  for (size_t i = 3; i + 1 < w.size(); i += 2) {
    if (w[i] == "channel") {
      drum.speaker = SpeakerOf(w[i + 1]);
      if (drum.speaker < 0) c.Fail(l.line, "bad channel '" + w[i + 1] + "': write left, right or centre");
    } else if (w[i] == "level") {
      if (!ParseVolume(w[i + 1], &drum.level)) c.Fail(l.line, "bad level '" + w[i + 1] + "': " + kVolumeHint);
    } else if (w[i] == "pitch") {
      long semitones = 0;
      const std::string& v = w[i + 1];
      // The sign is taken off before the digits are counted, so one check against 12 bounds both
      // directions: "-3" is read as 3 and stored as -3.
      const bool negative = !v.empty() && v[0] == '-';
      if (!ParseCount(negative || (!v.empty() && v[0] == '+') ? v.substr(1) : v, &semitones) || semitones > 12) {
        c.Fail(l.line, "bad pitch '" + v + "': semitones from -12 to 12");
      }
      drum.pitch = static_cast<int>(negative ? -semitones : semitones);
    } else if (w[i] == "reverse") {
      if (w[i + 1] != "on" && w[i + 1] != "off") c.Fail(l.line, "write 'reverse on' or 'reverse off'");
      drum.reverse = w[i + 1] == "on";
    } else {
      c.Fail(l.line, "unknown word '" + w[i] + "' in a drum line (expected channel, level, pitch or reverse)");
    }
  }
  // The size before the push is the new drum's slot, so the name has to be entered first.
  c.names[drum.name] = static_cast<int>(d.drums.size());
  d.drums.push_back(drum);
}

// "3" or "3-6": bars from 1.
bool ParseBars(const std::string& text, long* first, long* last) {
  const size_t dash = text.find('-');
  if (dash == std::string::npos) {
    if (!ParseCount(text, first)) return false;
    *last = *first;
  } else if (!ParseCount(text.substr(0, dash), first) || !ParseCount(text.substr(dash + 1), last)) {
    return false;
  }
  // Refuses bar 0 and a range that runs backwards, such as 6-3.
  return *first >= 1 && *last >= *first && *last <= kMaxPatternBars;
}

// Sets one drum's steps in a range of numbered bars. The drum must be defined on an earlier line,
// as its slot is looked up here.
void PatternLine(Context& c, SongDrums& d, const SongLine& l) {
  const std::vector<std::string>& w = l.words;
  if (w.size() < 4) c.Fail(l.line, "write 'pattern BARS DRUM STEPS', for example 'pattern 1-4 kick x...x...x...x...'");
  long first = 0, last = 0;
  if (!ParseBars(w[1], &first, &last)) {
    c.Fail(l.line, "bad bars '" + w[1] + "': write a bar (from 1) or a range such as 1-4 (up to 4096)");
  }
  const auto found = c.names.find(w[2]);
  if (found == c.names.end()) c.Fail(l.line, "unknown drum '" + w[2] + "' (define it with a 'drum' line first)");
  const uint16_t mask = ParseSteps(c.song, l.line, w, 3, 1)[0];
  // The table and the `given` marks grow to the same length, which lets LayOutPatterns index both
  // with one bar number. New bars start silent.
  if (d.bars.size() < static_cast<size_t>(last)) d.bars.resize(static_cast<size_t>(last), std::vector<uint16_t>(kSongDrums, 0));
  if (c.given.size() < static_cast<size_t>(last)) c.given.resize(static_cast<size_t>(last), 0);
  // Only a row with at least one hit counts as playing the drum; the first such line is kept for
  // PlanDrums' error message.
  if (mask != 0 && d.drums[static_cast<size_t>(found->second)].playedLine == 0) {
    d.drums[static_cast<size_t>(found->second)].playedLine = l.line;
  }
  // Bars are written from 1 and stored from 0: "3-6" fills entries 2 to 5. A later line for the
  // same drum and bar replaces the earlier row.
  for (long b = first; b <= last; ++b) {
    d.bars[static_cast<size_t>(b - 1)][static_cast<size_t>(found->second)] = mask;
    // The bit is set for an empty row too, so a numbered line without hits silences that drum over
    // a named pattern. Slot 2 sets bit value 4.
    c.given[static_cast<size_t>(b - 1)] = static_cast<uint16_t>(c.given[static_cast<size_t>(b - 1)] | (1u << found->second));
  }
}

// The song's order of named patterns laid out from bar 1, under the rows of
// the numbered pattern lines, which give their drums in their bars.
void LayOutPatterns(Context& c, SongDrums& d) {
  // Without named patterns the numbered rows are already the final table.
  if (c.book.empty()) return;
  int swing = -1, swingLine = 0;
  std::vector<std::vector<uint16_t>> bars = c.book.LayOut(&swing, &swingLine);
  // Numbered lines may reach past the end of the named order; the added bars are silent but for
  // the rows copied below.
  if (bars.size() < d.bars.size()) bars.resize(d.bars.size(), std::vector<uint16_t>(kSongDrums, 0));
  for (size_t b = 0; b < d.bars.size(); ++b) {
    // Drum by drum, a marked numbered row wins and an unmarked one leaves the named pattern's
    // steps.
    for (int k = 0; k < kSongDrums; ++k) {
      if (c.given[b] & (1u << k)) bars[b][static_cast<size_t>(k)] = d.bars[b][static_cast<size_t>(k)];
    }
  }
  d.bars = std::move(bars);
  for (size_t k = 0; k < d.drums.size(); ++k) {
    const int line = c.book.PlayedLine(static_cast<int>(k));
    // The smaller line number wins, so the message points to the first hit whichever kind of
    // pattern holds it.
    if (line != 0 && (d.drums[k].playedLine == 0 || line < d.drums[k].playedLine)) d.drums[k].playedLine = line;
  }
  // Below 0 means that the named patterns say nothing about swing, and the drums lines' setting
  // stays.
  if (swing < 0) return;
  // A conflict needs a drums line that set the swing: without one `swingLine` is 0 and the
  // patterns' value is simply taken.
  if (c.swingLine != 0 && d.swing != (swing == 1)) {
    c.Fail(swingLine, std::string("the pattern swings ") + (swing ? "on" : "off") + " and the drums line " +
                          std::to_string(c.swingLine) + " says swing " + (d.swing ? "on" : "off") +
                          ": the drum machine has one swing for the whole song");
  }
  d.swing = swing == 1;
}

// The effect value a drums-line word names, switching its stage on; null
// for other words.
int32_t* EffectField(DrumEffects& e, const std::string& key) {
  // Two words share the filter stage and two the echo stage, so either one switches it on. The
  // value plays no part: "echo 0" still turns the stage on, and PlanDrums then leaves the drums to
  // the engine.
  if (key == "cutoff" || key == "resonance") e.filter = true;
  if (key == "echo" || key == "feedback") e.echo = true;
  if (key == "distortion") e.distortion = true;
  if (key == "cutoff") return &e.cutoff;
  if (key == "resonance") return &e.resonance;
  if (key == "echo") return &e.echoTime;
  if (key == "feedback") return &e.feedback;
  if (key == "distortion") return &e.amount;
  return nullptr;
}

// Reads pairs of word and value after 'drums', which makes the word count odd. Settings may be
// spread over several lines; a later value replaces an earlier one, while restarts add up.
void DrumsLine(Context& c, SongDrums& d, const SongLine& l) {
  const std::vector<std::string>& w = l.words;
  if (w.size() < 3 || w.size() % 2 == 0) {
    c.Fail(l.line,
           "write 'drums' followed by swing on|off, volume VOLUME, loop BAR, restart POSITION, metronome FILE or an "
           "effect (cutoff, resonance, echo, feedback, distortion) and a value from 0 to 1");
  }
  for (size_t i = 1; i + 1 < w.size(); i += 2) {
    const std::string& key = w[i];
    const std::string& value = w[i + 1];
    if (key == "swing") {
      if (value != "on" && value != "off") c.Fail(l.line, "write 'swing on' or 'swing off'");
      d.swing = value == "on";
      // Kept so that LayOutPatterns can tell a swing that was written from the default, and name
      // its line in a conflict.
      c.swingLine = l.line;
    } else if (key == "volume") {
      if (!ParseVolume(value, &d.volume) || d.volume > 1) {
        c.Fail(l.line, "bad drum volume '" + value + "': a factor from 0 to 1, or a level of 0dB or less");
      }
    } else if (key == "loop") {
      long bar = 0;
      // Whether the bar lies inside the pattern is checked at the end of ParseDrums, as pattern
      // lines may still follow.
      if (!ParseCount(value, &bar) || bar < 1 || bar > kMaxPatternBars) c.Fail(l.line, "bad loop bar '" + value + "': a bar from 1");
      d.loopBar = static_cast<int>(bar);
    } else if (key == "restart") {
      SongTime t;
      if (!ParsePosition(value, &t)) c.Fail(l.line, "bad position '" + value + "': " + kPositionHint);
      // Together with the song's own start, 99 restarts fill the section list exactly; PlanDrums
      // relies on this when it writes the entries.
      if (d.restarts.size() == kMaxRestarts) c.Fail(l.line, "the drums restart at most 99 times");
      d.restarts.push_back(t);
    } else if (key == "metronome") {
      d.metronome = c.Resolve(value);
    } else if (int32_t* field = EffectField(d.effects, key)) {
      double x = 0;
      // The range 0 to 1 is spread over 0 to 32 767 and rounded: 0.5 becomes 16 384.
      if (!ParseNumber(value, &x) || x < 0 || x > 1) c.Fail(l.line, "bad " + key + " '" + value + "': a value from 0 to 1");
      *field = static_cast<int32_t>(std::lround(x * 32767));
    } else {
      c.Fail(l.line, "unknown word '" + key +
                         "' in a drums line (expected swing, volume, loop, restart, metronome, cutoff, resonance, echo, "
                         "feedback or distortion)");
    }
  }
}

// A sound as 16-bit mono at 44.1 kHz, at most `maxSamples` long.
std::vector<int16_t> LoadMono(const std::string& path, size_t maxSamples) {
  // The file may be a converted copy, so the errors below name the path that was really read.
  const std::string readable = EngineReadable(path);
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(readable, bytes)) throw std::runtime_error(readable + ": " + ReadFailure(readable));
  const SampleFacts f = ParseSampleHeader(bytes.data(), bytes.size());
  if (f.kind != kKindWav || f.unsupported != 0 || (f.bitsPerSample != 8 && f.bitsPerSample != 16) ||
      f.channels < 1 || f.sampleRate <= 0) {
    throw std::runtime_error(readable + ": a drum sound must be a WAV file (or a file qpz converts)");
  }
  // Lower rates are raised by repeating samples: 22 050 Hz gives each sample twice, 11 025 Hz four
  // times. The factor is at least 1.
  const int repeat = std::max(1, 44100 / f.sampleRate);
  // The loop steps by whole frames and reads the first channel of each; a cut-off last frame is
  // left out. A 16-bit stereo frame takes 4 bytes.
  const size_t frameBytes = static_cast<size_t>(f.channels) * (f.bitsPerSample / 8);
  std::vector<int16_t> out;
  for (size_t at = static_cast<size_t>(f.dataOffset);
       at + frameBytes <= static_cast<size_t>(f.dataOffset) + static_cast<size_t>(f.dataBytes) && out.size() < maxSamples;
       at += frameBytes) {
    // 16-bit samples are stored low byte first. 8-bit ones are unsigned around 128: 128 becomes 0,
    // 0 becomes -32 768 and 255 becomes 32 512.
    const int16_t v = f.bitsPerSample == 16 ? static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8))
                                            : static_cast<int16_t>((bytes[at] - 128) * 256);
    // The limit is tested inside the repeats too, so the result never runs past `maxSamples`.
    for (int k = 0; k < repeat && out.size() < maxSamples; ++k) out.push_back(v);
  }
  return out;
}

// The "DrumVolume" value whose gain is `level`: the engine takes
// g = value / 32 767 x 1.25 as the gain, cubed above 1.
int32_t DrumVolumeOf(double level) {
  // Above 1 the cube root undoes the engine's cubing: level 8 gives g = 2 and the value 52 427,
  // level 1 gives 26 214. The cap of 1e9 keeps the result inside 32 bits.
  const double g = level > 1 ? std::cbrt(level) : level;
  return static_cast<int32_t>(std::lround(std::min(g / 1.25 * 32767, 1e9)));
}

std::vector<int16_t> Scaled(std::vector<int16_t> s, double level) {
  // Loud samples stop at the 16-bit limits and do not wrap: 20 000 at level 2 becomes 32 767.
  for (int16_t& v : s) v = static_cast<int16_t>(std::clamp<long>(std::lround(v * level), -32768, 32767));
  return s;
}

// Writes the samples without a header, low byte first, to the file name the engine gives for this
// kind.
void WriteRaw(int kind, const std::vector<int16_t>& samples) {
  char name[220] = {};
  AGetString(name, kind);
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>((samples[i] >> 8) & 0xFF);
  }
  if (!WriteWholeFile(name, bytes)) throw std::runtime_error(std::string(name) + ": cannot write the drum sound");
}

}  // namespace

// Each line is handled in song order, since a pattern can only use drums defined above it. The
// checks on the whole song wait until all lines are read and the patterns laid out.
SongDrums ParseDrums(const Song& song) {
  Context c{song, std::filesystem::path(song.file).parent_path(), {}, PatternBook(song), {}, 0};
  SongDrums d;
  for (const SongLine& l : song.drumLines) {
    const std::string& key = l.words[0];
    // A pattern line goes to the book when its second word is a pattern name, and otherwise to
    // PatternLine, which also reports a line that is too short.
    if (key == "drum") DrumLine(c, d, l);
    else if (key == "pattern" && l.words.size() > 1 && IsPatternName(l.words[1])) c.book.PatternLine(l, c.names);
    else if (key == "pattern") PatternLine(c, d, l);
    else if (key == "song") c.book.ChainLine(l);
    else if (key == "fill") c.book.FillLine(l);
    else DrumsLine(c, d, l);
    // Stays 0 only for a song without drum lines, which the return below and PlanDrums take as "no
    // drum machine".
    if (d.line == 0) d.line = l.line;
  }
  if (d.line == 0) return d;
  LayOutPatterns(c, d);
  if (d.drums.empty()) c.Fail(d.line, "the song has drums lines but no 'drum' line naming a sound");
  if (song.grid.freeTempo) {
    c.Fail(d.line, "the drum machine plays on the engine's grid: choose a profile tempo (140, 90 or 125 bpm)");
  }
  // Tested after the layout, because a named pattern can switch the swing on as well.
  if (d.swing && song.profile != 10 && song.profile != 40 && song.profile != 80) {
    c.Fail(d.line, "swing needs profile 10, 40 or 80 (tempo 90 or 125); profile " + std::to_string(song.profile) +
                       " plays straight");
  }
  if (d.bars.empty()) c.Fail(d.line, "the drums have no 'pattern' line");
  // With the loop bar inside the pattern, at least one bar repeats; PlanDrums divides by that
  // number of bars.
  if (d.loopBar > static_cast<int>(d.bars.size())) {
    c.Fail(d.line, "the loop bar " + std::to_string(d.loopBar) + " is past the last pattern bar (" +
                       std::to_string(d.bars.size()) + ")");
  }
  return d;
}

DrumPlan PlanDrums(const Song& song, int64_t lengthBytes) {
  const SongDrums d = ParseDrums(song);
  DrumPlan plan;
  if (d.line == 0) return plan;
  plan.active = true;
  const auto stepFrames = static_cast<int64_t>(song.grid.stepFrames);
  // Stream positions count 4 bytes to a frame: with 5 000 frames a step a bar is 80 000 frames or
  // 320 000 bytes. A song of 1 000 000 bytes then needs 4 bars, and 7 rows with the three extra.
  const int64_t barBytes = kStepsPerBar * 4 * stepFrames;
  const auto barSamples = static_cast<size_t>(kStepsPerBar * stepFrames);
  // The table: every bar of the song and three beyond (the renderer reads
  // the next bar); after its last written bar the pattern starts again at
  // the loop bar.
  const int64_t songBars = (lengthBytes + barBytes - 1) / barBytes + 3;
  const auto written = static_cast<int64_t>(d.bars.size());
  const int64_t loop = d.loopBar - 1;
  plan.rows.assign(static_cast<size_t>(songBars) * kPatternRowWords, 0);
  for (int64_t b = 0; b < songBars; ++b) {
    // With 4 written bars and loop bar 3, `loop` is 2 and the rows run 0, 1, 2, 3, 2, 3 and so on.
    const int64_t from = b < written ? b : loop + (b - loop) % (written - loop);
    for (int k = 0; k < kSongDrums; ++k) {
      plan.rows[static_cast<size_t>(b * kPatternRowWords + k)] = d.bars[static_cast<size_t>(from)][static_cast<size_t>(k)];
    }
  }
  plan.effects = d.effects;
  for (const SongDrum& drum : d.drums) {
    std::vector<int16_t> s;
    PreparedDrum prepared;
    try {
      // The sound is loaded even if the engine will prepare it, so a bad file is reported here
      // with its song line. Sounds are cut at one bar.
      s = Scaled(LoadMono(drum.path, barSamples), drum.level);
      // Pitched, reversed or processed drums the engine prepares from the
      // file itself, with the drum machine's settings.
      if (drum.pitch != 0 || drum.reverse || d.effects.any()) {
        // The level goes along as a "DrumVolume" value, since the samples scaled above are
        // dropped.
        prepared = PreparedDrum{EngineReadable(drum.path), drum.pitch, drum.reverse, DrumVolumeOf(drum.level)};
        s.clear();
      }
    } catch (const std::runtime_error& e) {
      const std::string played = drum.playedLine != 0 ? " (played from line " + std::to_string(drum.playedLine) + ")" : "";
      throw SongError(SongMessage(song.file, drum.line, "drum '" + drum.name + "'" + played + ": " + e.what()));
    }
    // Pushed for each drum, with an empty source when qpz writes the sound, so that `prepared`,
    // `sounds` and `speakers` share the slot as index.
    plan.prepared.push_back(prepared);
    // Whole steps: the engine does not play the last part of a step.
    s.resize((s.size() + static_cast<size_t>(stepFrames) - 1) / static_cast<size_t>(stepFrames) *
                 static_cast<size_t>(stepFrames),
             0);
    // At 5 000 frames a step, 12 000 samples have been padded to 15 000; a prepared drum's empty
    // list stays empty.
    plan.sounds.push_back(std::move(s));
    plan.speakers.push_back(drum.speaker);
  }
  plan.sections.assign(kSectionEntries, 0);
  std::vector<int64_t> starts;
  for (const SongTime& t : d.restarts) starts.push_back(TimeBytes(t, song.grid));
  // WindowDrums and LoopDrums look for the last section at or before a position, which needs them
  // in rising order.
  std::sort(starts.begin(), starts.end());
  // Entry 0 stays 0 for the song's start. A 0 in a later entry marks the end of the list, so
  // restarts at 0 are left out.
  size_t n = 1;
  for (int64_t s : starts) {
    if (s > 0 && s <= kMaxSongEnd) plan.sections[n++] = static_cast<int32_t>(s);
  }
  plan.volume = static_cast<int32_t>(std::lround(d.volume * 32767));
  plan.swing = d.swing;
  plan.loopBar = d.loopBar;
  if (!d.metronome.empty()) {
    std::vector<int16_t> click;
    try {
      // The click is cut at 4 steps, one beat, so the four copies below neither overlap nor run
      // past the bar.
      click = LoadMono(d.metronome, static_cast<size_t>(4 * stepFrames));
    } catch (const std::runtime_error& e) {
      throw SongError(SongMessage(song.file, d.line, std::string("metronome: ") + e.what()));
    }
    // One bar with the click on each beat; the engine repeats it.
    plan.click.assign(barSamples, 0);
    for (size_t beat = 0; beat < 4; ++beat) {
      std::copy(click.begin(), click.end(), plan.click.begin() + static_cast<long>(beat * 4 * stepFrames));
    }
  }
  return plan;
}

void ShiftDrums(DrumPlan& plan, int64_t bytes) {
  if (!plan.active || bytes == 0) return;
  // Unused entries must stay 0, or they would turn into restarts. With a shift of 8 000, the list
  // 0, 320 000, 0 becomes 8 000, 328 000, 0.
  for (size_t i = 1; i < plan.sections.size(); ++i) {
    if (plan.sections[i] > 0) plan.sections[i] = static_cast<int32_t>(plan.sections[i] + bytes);
  }
  // The first section starts where the song does: before it the drums are
  // silent.
  plan.sections[0] = static_cast<int32_t>(plan.sections[0] + bytes);
}

// Works on a copy: rows and sounds stay as they are, and only the sections and perhaps the start
// bar change.
DrumPlan WindowDrums(const DrumPlan& plan, int64_t from) {
  DrumPlan out = plan;
  if (!plan.active || from <= 0) return out;
  // Entry 0 is the song's first section; later ones are restarts, in order.
  size_t first = 0;
  // Entry 0 counts even when it is 0; after it the first entry that is not above 0 ends the list.
  size_t count = 1;
  while (count < plan.sections.size() && plan.sections[count] > 0) ++count;
  // Finds the section that is playing at `from`. With sections 0, 320 000 and 640 000 and a window
  // from 400 000 it is the second, and the result is -80 000 and 240 000.
  for (size_t i = 1; i < count; ++i) {
    if (plan.sections[i] <= from) first = i;
  }
  // Cleared first, as fewer sections may remain and old entries behind them would still count as
  // restarts.
  std::fill(out.sections.begin(), out.sections.end(), 0);
  for (size_t i = first; i < count; ++i) {
    out.sections[i - first] = static_cast<int32_t>(plan.sections[i] - from);
  }
  // A restart plays the loop bar first; the song's first section its own.
  if (first > 0) out.startBar = plan.loopBar - 1;
  return out;
}

DrumPlan LoopDrums(const DrumPlan& plan, int64_t from, int64_t to, int repeats, int64_t barBytes) {
  DrumPlan out = plan;
  if (!plan.active) return out;
  // Stays off until the table is complete, so each early return below gives a plan without drums.
  out.active = false;
  if (barBytes <= 0 || from % barBytes != 0 || to <= from || (to - from) % barBytes != 0 || repeats < 1) return out;
  size_t count = 1;
  while (count < plan.sections.size() && plan.sections[count] > 0) ++count;
  // The whole list is tested, including sections outside the loop.
  for (size_t i = 0; i < count; ++i) {
    if (plan.sections[i] % barBytes != 0) return out;
  }
  const int64_t tableRows = static_cast<int64_t>(plan.rows.size()) / kPatternRowWords;
  // The row the song plays in its bar `bar` (from 0).
  auto rowOf = [&](int64_t bar) {
    size_t k = 0;
    for (size_t i = 1; i < count; ++i) {
      if (plan.sections[i] <= bar * barBytes) k = i;
    }
    // A restart counts its rows from the loop bar. With loop bar 3 and a restart at bar 4 (from
    // 0), bar 5 plays row 2 + 1 = 3.
    const int64_t first = k > 0 ? plan.loopBar - 1 : plan.startBar;
    return first + (bar * barBytes - plan.sections[k]) / barBytes;
  };
  const int64_t bars = (to - from) / barBytes;
  const int64_t total = bars * repeats + 3;  // the renderer reads the next bar
  out.rows.assign(static_cast<size_t>(total) * kPatternRowWords, 0);
  for (int64_t b = 0; b < total; ++b) {
    // The remainder leads back to the loop's first bar after its last, in the extra rows too: a
    // loop of bars 4 and 5 gives 4, 5, 4, 5 and so on.
    const int64_t row = rowOf(from / barBytes + b % bars);
    // A bar outside the plan's table keeps its zero row and is silent.
    if (row < 0 || row >= tableRows) continue;
    std::copy_n(plan.rows.begin() + row * kPatternRowWords, kPatternRowWords,
                out.rows.begin() + b * kPatternRowWords);
  }
  // The new table already holds the rows in playing order, restarts included, so one section from
  // row 0 is enough.
  std::fill(out.sections.begin(), out.sections.end(), 0);
  out.startBar = 0;
  out.active = true;
  return out;
}

// The engine prepares a drum slot from its file: pitch, direction and level
// of the drum, the song's effects; the end faded and rounded to whole steps.
void PrepareDrum(const DrumPlan& plan, int32_t slot) {
  // The slot must have a source; ArmDrums checks that before it calls.
  const PreparedDrum& d = plan.prepared[static_cast<size_t>(slot)];
  const DrumEffects& e = plan.effects;
  RDrum("DrumVolume", d.volume, slot);
  RDrum("DrumPitch", d.pitch, slot);
  RDrum("Reverse", d.reverse ? 1 : 0, slot);
  RDrum("DCutOff", e.cutoff, slot);
  RDrum("DResonance", e.resonance, slot);
  RDrum("DEchoTime", e.echoTime, slot);
  RDrum("DFeedback", e.feedback, slot);
  RDrum("DDistortion", e.amount, slot);
  RDrum("DFilterLed", e.filter ? 1 : 0, slot);
  RDrum("DEchoLed", e.echo ? 1 : 0, slot);
  RDrum("DDistortionLed", e.distortion ? 1 : 0, slot);
  // Comes after the settings, which the engine uses for this sound. The slot counts from 1 here
  // and from 0 in the calls above; a result other than 0 is a failure.
  if (RWavToTemp(d.source.c_str(), "", slot + 1, 0, 0, 0, 1) != 0)
    throw std::runtime_error(d.source + ": the engine cannot prepare the drum sound");
}

void ArmDrums(const DrumPlan& plan) {
  if (!plan.active) return;
  // The grid first: a prepared sound is rounded to its steps.
  RDrum("DSwing", plan.swing ? 1 : 0, 0);
  for (size_t k = 0; k < plan.sounds.size(); ++k) {
    // Slot 0 is written as file kind 3 and slot 15 as kind 18. A prepared drum has no samples
    // here, so it must take the other branch.
    if (k < plan.prepared.size() && !plan.prepared[k].source.empty()) PrepareDrum(plan, static_cast<int32_t>(k));
    else WriteRaw(kFirstDrumFileKind + static_cast<int>(k), plan.sounds[k]);
    RDrum("LautSprecher", plan.speakers[k], static_cast<int32_t>(k));
  }
  // The table goes over as an address in an integer argument; its memory belongs to the plan.
  RDrum("ADrum", reinterpret_cast<intptr_t>(plan.rows.data()), 0);
  // A window's first section may start before it (an entry below 0).
  const bool sections = std::any_of(plan.sections.begin(), plan.sections.end(), [](int32_t s) { return s != 0; });
  // A list of zeros has no restart and no moved start, and is passed as 0.
  RDrum("LDrum", sections ? reinterpret_cast<intptr_t>(plan.sections.data()) : 0, 0);
  RDrum("LoopLinks", plan.loopBar, 0);
  RDrum("AnfangsTakt", plan.startBar, 0);
  RDrum("DVolume", plan.volume, 0);
  if (!plan.click.empty()) WriteRaw(kClickFileKind, plan.click);
}

void StartDrums(const DrumPlan& plan, bool exporting) {
  if (!plan.active) return;
  RDrum(exporting ? "DrumPlayStart" : "DrumPreload", 0, 0);
}

void StartMetronome(const DrumPlan& plan, int32_t playedMs, bool* started) {
  // The caller keeps `started`, false at first, and may call this on each tick: nothing happens
  // until the clock is above 0, and nothing more after the first start.
  if (!plan.active || plan.click.empty() || *started || playedMs <= 0) return;
  RDrum("MetroStart", 0, 0);
  *started = true;
}

}  // namespace qpz::tool
