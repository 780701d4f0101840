#include "song_session.h"

#include <algorithm>
#include <stdexcept>

#include "qpz32d5.h"

namespace qpz::tool {

SongSession::SongSession(const SongPlan& plan) : plan_(plan), next_(plan.tracks.size(), 0) {
  ATyp(200 + plan.profile);
  ATyp(0);
  const int32_t status = AInit(0);
  if (status & QPZ_STATUS_BUFFERS_MISSING) {
    AEnd();
    throw std::runtime_error("the engine could not get its work memory (status " + std::to_string(status) + ")");
  }
  for (const auto& [track, value] : plan.pans) AMitte(track, value);
  ArmDrums(plan.drums);
  Feed(0);
}

SongSession::~SongSession() {
  // AEnd stops the transport itself; a play stops it first so that a take
  // still running ends after the arrangement (AEnd ends the take first).
  if (!exporting_) AStop();
  AEnd();
}

void SongSession::Start(int64_t playEnd, bool exporting) {
  // The engine's export clock moves in whole steps and needs mixed audio a
  // step ahead of it, so the play end lies a second beyond the song's end.
  end_ = std::max(playEnd, kStartWindowBytes) + kBytesPerSecond;
  gate_ = Gate();
  started_ = true;
  exporting_ = exporting;
  StartDrums(plan_.drums, exporting);
  AStart(static_cast<int32_t>(gate_));
  // During an export the engine starts towards the export's end, whatever
  // play end AStart names: the gate is set again before the mix step is
  // switched on, or a fast worker could mix past a request not queued yet
  // and start it late.
  APos(static_cast<int32_t>(gate_));
  RWaveParam(50, 1);
}

int64_t SongSession::Gate() const {
  int64_t gate = end_;
  for (size_t t = 0; t < plan_.tracks.size(); ++t) {
    if (next_[t] < plan_.tracks[t].size()) gate = std::min<int64_t>(gate, plan_.tracks[t][next_[t]].start);
  }
  return gate;
}

int32_t SongSession::Status() const { return RWaveParam(50, 1); }

int32_t SongSession::Milliseconds() const { return AGetTime(1); }

void SongSession::Feed(int64_t played) {
  for (size_t t = 0; t < plan_.tracks.size(); ++t) {
    const std::vector<PlannedRequest>& list = plan_.tracks[t];
    // Requests of this track that started before the clock: they are no
    // longer waiting in the engine's queue.
    const size_t started = static_cast<size_t>(
        std::lower_bound(list.begin(), list.begin() + next_[t], played,
                         [](const PlannedRequest& r, int64_t pos) { return r.start < pos; }) -
        list.begin());
    while (next_[t] < list.size() && next_[t] - started < static_cast<size_t>(kQueueDepth)) {
      const PlannedRequest& r = list[next_[t]++];
      PPlay(r.file.c_str(), r.track, r.start, r.length, r.offset, r.volume);
      ++queued_;
    }
  }
  if (!started_) return;
  const int64_t gate = Gate();
  if (gate != gate_) {
    // The engine starts a queued request in its stream step, which comes
    // before the mix step of each pass; a gate raised past a request queued
    // just now could reach a mix step whose pass had streamed before the
    // request was there, and the request would start late. Two steps asked
    // of the worker (the second is a whole pass after the first) have
    // streamed with it queued.
    RTimer();
    RTimer();
    gate_ = gate;
    APos(static_cast<int32_t>(gate));
  }
}

}  // namespace qpz::tool
