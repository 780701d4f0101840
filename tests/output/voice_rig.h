// A voice table over the hand-driven sound clock, with the engine's locks
// but no worker, so that tests call the voice operations one by one.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/engine_state.h"
#include "engine/locks.h"
#include "engine/lookup_tables.h"
#include "output/player_hooks.h"
#include "output/voices.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "platform/sound.h"
#include "support/posix_only.h"

namespace qpz::test {

class VoiceRig : public ::testing::Test {
 protected:
  void SetUp() override {
    QPZ_NEEDS_SOFT_SOUND();
    plat::SetSoundSinkOverride("manual");
    ZeroVoiceTable();
    CreateLocks();
    FillEncoderTables(gEngine.tables.EncoderSteps, gEngine.tables.EncoderMap);
    gEngine.params.ParamTable[50] = 0;
    gEngine.StatusWord = 0;
    gEngine.CaptureMode = 0;
    gEngine.sound.CaptureSlot = 0;
    gEngine.sound.MasterVolume = 0;
    gEngine.sound.CaptureLeft = gEngine.sound.CaptureRight = 0;
    Hooks() = OutputHooks{};
    InitVoiceTable();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    CloseAllVoices();
    ZeroVoiceTable();
    DeleteLocks();
    Hooks() = OutputHooks{};
    plat::SetSoundSinkOverride("");
  }
  static VoiceBuffer& V(int32_t slot) { return gEngine.sound.Voices[slot]; }

  // The ring bytes of a voice from `offset`, read through a lock.
  static std::vector<uint8_t> Ring(int32_t slot, int32_t offset, int32_t bytes) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    int32_t n1 = 0, n2 = 0;
    std::vector<uint8_t> out;
    if (V(slot).buffer->Lock(offset, bytes, &p1, &n1, &p2, &n2) != plat::kSoundOk) return out;
    out.insert(out.end(), static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + n1);
    if (n2 > 0) out.insert(out.end(), static_cast<uint8_t*>(p2), static_cast<uint8_t*>(p2) + n2);
    V(slot).buffer->Unlock(p1, n1, p2, n2);
    return out;
  }
  // Fills a voice's whole ring with one byte value, so that written silence
  // shows.
  static void Paint(int32_t slot, uint8_t value) {
    void* p1 = nullptr;
    int32_t n1 = 0;
    ASSERT_EQ(V(slot).buffer->Lock(0, V(slot).length, &p1, &n1, nullptr, nullptr), plat::kSoundOk);
    std::memset(p1, value, static_cast<size_t>(n1));
    V(slot).buffer->Unlock(p1, n1, nullptr, 0);
  }
  static void SetCursor(int32_t slot, int32_t offset) {
    ASSERT_EQ(V(slot).buffer->SetCurrentPosition(offset), plat::kSoundOk);
  }
};

// Bytes 0..n-1 of a recognisable pattern without zero bytes.
inline std::vector<int16_t> Pattern(size_t samples) {
  std::vector<int16_t> v(samples);
  for (size_t i = 0; i < samples; ++i) v[i] = static_cast<int16_t>(0x0101 + (i * 37) % 20000);
  return v;
}

}  // namespace qpz::test
