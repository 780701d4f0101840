// One run of a planned song through the engine: set-up, feeding the play
// queues as the clock moves, and tear-down.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "song_plan.h"

namespace qpz::tool {

class SongSession {
 public:
  // Chooses the profile, starts the engine (AInit), pans the tracks and queues
  // the first requests. Throws std::runtime_error when the engine does not
  // start.
  explicit SongSession(const SongPlan& plan);
  ~SongSession();  // stops the transport (AEnd does for an export) and ends the engine
  SongSession(const SongSession&) = delete;
  SongSession& operator=(const SongSession&) = delete;

  // Starts the transport towards `playEnd` and switches the mix step on. The
  // engine starts its clock only after mixing its first 4 s, so the play end
  // is at least kStartWindowBytes, and a second beyond the song (the host
  // stops at the song's end itself).
  // An export starts the drums at once; a play has them wait for the
  // arrangement's output, so that both start together.
  void Start(int64_t playEnd, bool exporting = false);
  int64_t PlayEnd() const { return end_; }
  // The engine's status word (RWaveParam returns it; the mix step stays on).
  int32_t Status() const;
  // The play clock (AGetTime) in ms, and the time-line bytes that are surely
  // behind it.
  int32_t Milliseconds() const;
  static int64_t BytesBehind(int32_t ms) { return static_cast<int64_t>(ms / 5) * 882; }
  // Queues further requests: a track's requests that start before `played`
  // have left its queue, and each queue holds at most kQueueDepth waiting.
  // Then moves the engine's play end (APos) to the start of the earliest
  // request not queued yet, so that the mix never passes a request before it
  // is queued, however fast the engine runs.
  void Feed(int64_t played);
  size_t Queued() const { return queued_; }

 private:
  const SongPlan& plan_;
  int64_t Gate() const;

  std::vector<size_t> next_;  // per track: index of the next request to queue
  size_t queued_ = 0;
  int64_t end_ = 0;       // the play end the host wants
  int64_t gate_ = -1;     // the play end the engine was given
  bool started_ = false;
  bool exporting_ = false;
};

}  // namespace qpz::tool
