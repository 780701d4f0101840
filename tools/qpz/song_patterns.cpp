/*
 * Collects the pattern, song and fill lines of a song one at a time, then lays them out into a
 * list of bars with one step mask per drum slot. Song and fill lines have only the form of their
 * names checked when read; LayOut looks the names up, so a song line may come before the patterns
 * it plays. LayOut writes the chain first and the fills over it. The book holds a reference to its
 * Song for error messages, so the Song must outlive it.
 */
#include "song_patterns.h"

#include <algorithm>
#include <cctype>

#include "song_values.h"

namespace qpz::tool {
namespace {

constexpr int kMaxTimes = 999;
// The width of every bar LayOut returns; slots from the drums map index these rows directly and
// must stay below it.
constexpr size_t kDrumSlots = 16;

bool IsHit(char ch) { return ch == 'x' || ch == 'X' || ch == 'o'; }
bool IsRest(char ch) { return ch == '.' || ch == '-' || ch == '_'; }

}  // namespace

std::vector<uint16_t> ParseSteps(const Song& song, int line, const std::vector<std::string>& words, size_t from,
                                 int maxBars) {
  std::vector<uint16_t> bars;
  int count = 0;
  for (size_t i = from; i < words.size(); ++i) {
    for (char ch : words[i]) {
      if (!IsHit(ch) && !IsRest(ch)) {
        throw SongError(SongMessage(song.file, line, std::string("bad step '") + ch + "': write x for a hit and . for a rest"));
      }
      if (count % kPatternStepsPerBar == 0) bars.push_back(0);
      // The first step of a bar is bit 0: x...x...x...x... sets bits 0, 4, 8 and 12, the mask
      // 0x1111.
      if (IsHit(ch)) bars.back() = static_cast<uint16_t>(bars.back() | (1u << (count % kPatternStepsPerBar)));
      ++count;
    }
  }
  // Checked after the loop so that the message can give the full count: 20 steps fail because 20 %
  // 16 is 4. No steps at all fail too, so a returned list is never empty.
  if (count == 0 || count % kPatternStepsPerBar != 0 || static_cast<int>(bars.size()) > maxBars) {
    const std::string allowed = maxBars == 1 ? "a pattern row has 16 steps" : "a pattern row has 16 steps a bar";
    throw SongError(SongMessage(song.file, line,
                                allowed + ", this one " + std::to_string(count) + " (x for a hit, . for a rest)"));
  }
  return bars;
}

bool IsPatternName(const std::string& word) {
  return !word.empty() && std::isalpha(static_cast<unsigned char>(word[0])) != 0;
}

void PatternBook::Fail(int line, const std::string& message) const {
  throw SongError(SongMessage(song_.file, line, message));
}

void PatternBook::PatternLine(const SongLine& l, const std::map<std::string, int>& drums) {
  const std::vector<std::string>& w = l.words;
  const std::string& name = w[1];
  auto at = index_.find(name);
  if (at == index_.end()) {
    NamedPattern p;
    p.name = name;
    p.line = l.line;
    p.rows.assign(kDrumSlots, {});
    // The index holds positions because patterns_ may move its elements when it grows. size() is
    // read before push_back, when it is the new pattern's place.
    at = index_.emplace(name, patterns_.size()).first;
    patterns_.push_back(std::move(p));
  }
  NamedPattern& p = patterns_[at->second];
  // Tried before the drum lookup, but only with exactly 'on' or 'off', so a drum that is itself
  // named swing can still have step rows.
  if (w.size() == 4 && w[2] == "swing" && (w[3] == "on" || w[3] == "off")) {
    if (p.swing >= 0) Fail(l.line, "the swing of pattern '" + name + "' is given twice (first on line " + std::to_string(p.swingLine) + ")");
    p.swing = w[3] == "on" ? 1 : 0;
    p.swingLine = l.line;
    return;
  }
  if (w.size() < 4) {
    Fail(l.line, "write 'pattern NAME DRUM STEPS' (16 steps a bar, for example 'pattern verse kick x...x...x...x...') or "
                 "'pattern NAME swing on|off'");
  }
  const auto drum = drums.find(w[2]);
  if (drum == drums.end() && w[2] == "swing") Fail(l.line, "write 'pattern " + name + " swing on' or 'swing off'");
  if (drum == drums.end()) Fail(l.line, "unknown drum '" + w[2] + "' (define it with a 'drum' line first)");
  // ParseSteps never returns an empty list, so a filled row means an earlier line gave it, even
  // one of rests only, and rowLines_ has its entry.
  if (!p.rows[static_cast<size_t>(drum->second)].empty()) {
    Fail(l.line, "pattern '" + name + "' has a row for drum '" + w[2] + "' already (line " +
                     std::to_string(rowLines_[{at->second, drum->second}]) + ")");
  }
  p.rows[static_cast<size_t>(drum->second)] = ParseSteps(song_, l.line, w, 3, kMaxPatternBars);
  rowLines_[{at->second, drum->second}] = l.line;
}

void PatternBook::ChainLine(const SongLine& l) {
  const std::vector<std::string>& w = l.words;
  if (w.size() < 2) Fail(l.line, "write 'song' and the patterns in their order, for example 'song intro verse*3+fill chorus'");
  for (size_t i = 1; i < w.size(); ++i) {
    ChainEntry e;
    e.line = l.line;
    std::string word = w[i];
    // The fill is cut off first, then the count: verse*3+fill gives the fill 'fill' and leaves
    // verse*3, which gives 3 times the pattern 'verse'.
    const size_t plus = word.find('+');
    if (plus != std::string::npos) {
      e.fill = word.substr(plus + 1);
      word = word.substr(0, plus);
    }
    const size_t star = word.find('*');
    if (star != std::string::npos) {
      long times = 0;
      if (!ParseCount(word.substr(star + 1), &times) || times < 1 || times > kMaxTimes) {
        Fail(l.line, "bad repeat in '" + w[i] + "': write NAME*COUNT with a count from 1 to 999");
      }
      e.times = static_cast<int>(times);
      word = word.substr(0, star);
    }
    e.pattern = word;
    if (!IsPatternName(e.pattern) || (plus != std::string::npos && !IsPatternName(e.fill))) {
      Fail(l.line, "bad word '" + w[i] + "' in a song line: write NAME, NAME*COUNT or NAME+FILL with pattern names");
    }
    chain_.push_back(e);
  }
}

void PatternBook::FillLine(const SongLine& l) {
  const std::vector<std::string>& w = l.words;
  long bar = 0;
  // With the bar number limited here, LayOut can extend the song to a fill's bar without a length
  // check of its own.
  if (w.size() != 3 || !ParseCount(w[1], &bar) || bar < 1 || bar > kMaxPatternBars || !IsPatternName(w[2])) {
    Fail(l.line, "write 'fill BAR NAME': the first bar of pattern NAME replaces bar BAR (from 1, up to 4096)");
  }
  fills_.push_back({bar, w[2], l.line});
}

const NamedPattern& PatternBook::Find(const std::string& name, int line) const {
  const auto at = index_.find(name);
  if (at == index_.end()) Fail(line, "unknown pattern '" + name + "' (define it with 'pattern " + name + " DRUM STEPS' lines)");
  const NamedPattern& p = patterns_[at->second];
  if (std::all_of(p.rows.begin(), p.rows.end(), [](const std::vector<uint16_t>& r) { return r.empty(); })) {
    Fail(line, "pattern '" + name + "' has no rows (line " + std::to_string(p.line) + " gives only its swing)");
  }
  return p;
}

namespace {

size_t BarsOf(const NamedPattern& p) {
  size_t n = 1;
  // The longest row sets the length. With rows of 2 and 3 bars the pattern lasts 3, the short row
  // plays its bars 0, 1, 0, and a repeat of the pattern starts it at 0 again.
  for (const std::vector<uint16_t>& r : p.rows) n = std::max(n, r.size());
  return n;
}

// Bar `b` of the pattern: a row shorter than the pattern repeats.
std::vector<uint16_t> BarOf(const NamedPattern& p, size_t b) {
  std::vector<uint16_t> bar(p.rows.size(), 0);
  for (size_t k = 0; k < p.rows.size(); ++k) {
    if (!p.rows[k].empty()) bar[k] = p.rows[k][b % p.rows[k].size()];
  }
  return bar;
}

}  // namespace

std::vector<std::vector<uint16_t>> PatternBook::LayOut(int* swing, int* swingLine) const {
  *swing = -1;
  *swingLine = 0;
  std::string swingFrom;
  std::vector<std::vector<uint16_t>> bars;
  // One swing for the song: the engine's swing is a setting of the whole drum
  // machine, so patterns that ask for different swings cannot both be heard
  // as written.
  const auto played = [&](const NamedPattern& p) {
    // A pattern without a swing line goes with either setting and never conflicts.
    if (p.swing < 0) return;
    if (*swing >= 0 && *swing != p.swing) {
      Fail(p.swingLine, "pattern '" + p.name + "' swings " + (p.swing ? "on" : "off") + ", pattern '" + swingFrom +
                            "' (line " + std::to_string(*swingLine) + ") " + (*swing ? "on" : "off") +
                            ": the drum machine has one swing for the whole song; give the patterns the same swing");
    }
    *swing = p.swing;
    if (*swingLine == 0) {
      *swingLine = p.swingLine;
      swingFrom = p.name;
    }
  };
  const auto tooLong = [&](int line) {
    Fail(line, "the song's patterns run past bar 4096, the most the drums hold");
  };
  for (const ChainEntry& e : chain_) {
    const NamedPattern& p = Find(e.pattern, e.line);
    played(p);
    const size_t length = BarsOf(p);
    // Tested before any bar is added: 5 bars times 999 are 4995 and fail without being built.
    if (bars.size() + length * static_cast<size_t>(e.times) > kMaxPatternBars) tooLong(e.line);
    for (int t = 0; t < e.times; ++t) {
      for (size_t b = 0; b < length; ++b) bars.push_back(BarOf(p, b));
    }
    if (!e.fill.empty()) {
      const NamedPattern& f = Find(e.fill, e.line);
      played(f);
      // Only the last repeat loses its last bar: a 4-bar verse*3+fill plays 11 bars of verse, then
      // the fill. A last bar exists because times and length are at least 1.
      bars.back() = BarOf(f, 0);
    }
  }
  for (const FillAt& f : fills_) {
    const NamedPattern& p = Find(f.pattern, f.line);
    played(p);
    // A fill may lie past the chain: fill 9 after 4 bars adds bars 5 to 9, of which 5 to 8 stay
    // silent unless other fills set them. For the same bar, the later fill line wins.
    if (bars.size() < static_cast<size_t>(f.bar)) bars.resize(static_cast<size_t>(f.bar), std::vector<uint16_t>(kDrumSlots, 0));
    bars[static_cast<size_t>(f.bar - 1)] = BarOf(p, 0);
  }
  if (!patterns_.empty() && chain_.empty() && fills_.empty()) {
    Fail(patterns_.front().line, "pattern '" + patterns_.front().name +
                                     "' is not played: add a 'song' line with the patterns in their order, for "
                                     "example 'song " + patterns_.front().name + "*4'");
  }
  return bars;
}

// Takes the smallest line number, not the first in playing order. Unlike LayOut it skips an
// unknown name instead of failing, and a row of rests only counts as well.
int PatternBook::PlayedLine(int drum) const {
  int first = 0;
  const auto consider = [&](const std::string& name) {
    const auto at = index_.find(name);
    if (at == index_.end()) return;
    const auto row = rowLines_.find({at->second, drum});
    if (row != rowLines_.end() && (first == 0 || row->second < first)) first = row->second;
  };
  for (const ChainEntry& e : chain_) {
    consider(e.pattern);
    if (!e.fill.empty()) consider(e.fill);
  }
  for (const FillAt& f : fills_) consider(f.pattern);
  return first;
}

}  // namespace qpz::tool
