// Drum patterns for songwriting: named patterns (`pattern NAME DRUM STEPS`),
// their order in the song (`song intro verse*3+fill chorus`), fills that
// replace one bar (`fill BAR NAME`) and the swing of a pattern
// (`pattern NAME swing on|off`). They are laid out into the drum machine's
// bars, which the numbered `pattern BARS` rows then complete
// (docs/song-format.md).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "song.h"

namespace qpz::tool {

constexpr int kPatternStepsPerBar = 16;
constexpr int kMaxPatternBars = 4096;

// The step words of a row from `words[from]` on: x (X, o) a hit, . - _ a
// rest, 16 steps a bar. Returns a step mask per bar; throws SongError naming
// `line` for a bad step or a count that is not whole bars (at most
// `maxBars`).
std::vector<uint16_t> ParseSteps(const Song& song, int line, const std::vector<std::string>& words, size_t from,
                                 int maxBars);

// True when `word` names a pattern rather than bars: it starts with a letter.
bool IsPatternName(const std::string& word);

struct NamedPattern {
  std::string name;
  int line = 0;                              // the first line of it
  std::vector<std::vector<uint16_t>> rows;   // rows[drum]: its step mask per bar, empty: silent
  int swing = -1;                            // -1 not given, 0 off, 1 on
  int swingLine = 0;
};

// One word of a song line: a pattern, how many times, and the pattern whose
// first bar replaces the last bar of them.
struct ChainEntry {
  std::string pattern, fill;
  int times = 1;
  int line = 0;
};

struct FillAt {
  long bar = 0;  // from 1
  std::string pattern;
  int line = 0;
};

class PatternBook {
 public:
  explicit PatternBook(const Song& song) : song_(song) {}
  // `pattern NAME DRUM STEPS` or `pattern NAME swing on|off`; `drums` maps
  // the drums defined so far to their slots.
  void PatternLine(const SongLine& l, const std::map<std::string, int>& drums);
  // `song NAME[*N][+FILL] ...`: appended to the order of the song.
  void ChainLine(const SongLine& l);
  // `fill BAR NAME`.
  void FillLine(const SongLine& l);

  bool empty() const { return patterns_.empty() && chain_.empty() && fills_.empty(); }
  // The bars of the song's order with its fills, 16 drum rows per bar;
  // `swing` gets the swing of the patterns played (-1 none given) and
  // `swingLine` the line that gave it. Throws SongError for an unknown
  // pattern, mixed swing or a song longer than 4096 bars.
  std::vector<std::vector<uint16_t>> LayOut(int* swing, int* swingLine) const;
  // The first line that plays `drum` in a pattern the song plays, or 0.
  int PlayedLine(int drum) const;

 private:
  const NamedPattern& Find(const std::string& name, int line) const;
  [[noreturn]] void Fail(int line, const std::string& message) const;

  const Song& song_;
  std::vector<NamedPattern> patterns_;
  std::map<std::string, size_t> index_;
  std::vector<ChainEntry> chain_;
  std::vector<FillAt> fills_;
  std::map<std::pair<size_t, int>, int> rowLines_;  // (pattern, drum) -> the line of its row
};

}  // namespace qpz::tool
