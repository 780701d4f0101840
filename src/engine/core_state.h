// The engine core's own groups of EngineState: configuration, tempo grid,
// sizes, work buffers, lookup tables, status, worker and locks, host
// parameters.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/shared.h"
#include "platform/mixer.h"
#include "platform/sync.h"
#include "qpz32d5.h"

namespace qpz {

constexpr int32_t kReadyMarkValue = 0x2A90CB20;
// The end of a request without a length: 9999 s of stream, never reached.
// The hosts see the same value in the public header.
constexpr int32_t kNoEnd = QPZ_NO_END;
constexpr int32_t kLargestBeatBytes = 117600;  // profiles 10 and 80: 16 steps of 7350 frames

// StatusWord bits, as the public header gives them to the hosts.
constexpr int16_t kStatusBuffersMissing = QPZ_STATUS_BUFFERS_MISSING;
constexpr int16_t kStatusOutputFailed = QPZ_STATUS_OUTPUT_FAILED;
constexpr int16_t kStatusRecordInputFailed = QPZ_STATUS_RECORD_INPUT_FAILED;
constexpr int16_t kStatusStreamOverload = QPZ_STATUS_STREAM_OVERLOAD;
constexpr int16_t kStatusRecordWriteFailed = QPZ_STATUS_RECORD_WRITE_FAILED;
constexpr int16_t kStatusReducedOutput = QPZ_STATUS_REDUCED_OUTPUT;
constexpr int16_t kStatusExportWriteFailed = QPZ_STATUS_EXPORT_WRITE_FAILED;

constexpr int kParamCount = 299;
constexpr int kResultCount = 60;
constexpr int kKeyCount = 25;
constexpr int kGaussLength = 47250;
constexpr int kMaxTrackSlots = 52;
constexpr int kDictBytes = 8100;
constexpr int kPrepDictCount = 4;
constexpr int kDecodeStepsBytes = 2000;
constexpr int kMixRingHeaderBytes = 44;   // room for a WAV header in front of the ring
constexpr int kMixRingSlackBytes = 468;   // behind the ring, for kernels that overrun

struct EngineConfig {
  int32_t EngineType = 0;
  int16_t OptionCode = 0;
  int16_t ProfileCode = 0;
  intptr_t HostWindow = 0;
  int16_t OutputFormatLevel = 0;
};

// One sixteenth-note step and its multiples, in stream units.
struct TempoGrid {
  int32_t StepFrames = 4725;
  int32_t StepValues = 9450;
  int32_t StepBytes = 18900;
  int32_t BeatBytes = 75600;
  int32_t HalfBarBytes = 151200;
  int32_t BarBytes = 302400;
  int32_t ShortStepFrames = 4725;  // drum machine: swung steps
  int32_t SwingFrames = 0;
  int32_t SwingValues = 0;
};

struct EngineSizes {
  int16_t TrackCount = 32;
  int32_t MixRingBytes = 907200;
  int32_t TrackRingBytes = 147456;
  int32_t SmallFileLimit = 147456 - 11952;
  int32_t MixGuard = 16384;
  int32_t MaxMixChunk = 163840;
  int32_t ReadAhead = 882000;
  int32_t ClearAheadMax = 882000;
  int32_t PrerollBytes = 705600;
  int16_t RecordBufferCount = 40;
  int16_t RecordBufferSize = 6144;
};

// Allocated by AInit, freed by AEnd; all zero-filled.
struct WorkBuffers {
  uint8_t* MixRingBlock = nullptr;  // MixRingBytes + 512
  int16_t* MixRing = nullptr;       // ring proper: MixRingBlock + 44
  uint8_t* TrackRings = nullptr;    // TrackCount * TrackRingBytes + 200
  int32_t TrackRingsBytes = 0;      // size as allocated
  uint8_t* EffectBlock = nullptr;   // 8 * BeatBytes + 256
  uint8_t* SampleBlockA = nullptr;  // BeatBytes + 64
  uint8_t* SampleBlockB = nullptr;  // BeatBytes + 64
  uint8_t* DrumBlock = nullptr;     // 6 * BeatBytes
  int16_t* DecodeSteps = nullptr;   // 2000-byte block, 256 entries used
  uint8_t* TrackDicts[kMaxTrackSlots][2] = {};  // per track: right, left
  int16_t TrackDictCount = 0;                   // tracks whose dictionaries exist
  uint8_t* PrepDicts[kPrepDictCount] = {};
  // Sizes the blocks were allocated with, so that they are freed right even
  // if the configuration changes while the engine is ready.
  int32_t MixRingBlockBytes = 0, EffectBlockBytes = 0, SampleBlockBytes = 0, DrumBlockBytes = 0;
  int32_t* GaussWindow = nullptr;   // 47 250 entries, filled at the first use (GaussWindowTable)
  Shared<int32_t> GaussWindowFilled = 0;
  int16_t* BitFlipTable = nullptr;  // 65 536 entries
};

struct LookupTables {
  int32_t KeyPitchTable[kKeyCount] = {};
  Shared<int32_t> KeyPitch = 16384;  // set by the host, read by the worker
  double ExpConstants[4] = {};
  int16_t EncoderSteps[257] = {};
  uint8_t EncoderMap[32767] = {};
  int32_t EncoderTotals[3] = {};
};

enum LockId : int {
  kOutputLock = 0,
  kMixLock,
  kReaderLock,
  kSaveLock,
  kClockLock,
  kTransferLock,
  kPlayerLock,
  kLockCount
};

struct WorkerGroup {
  plat::Thread WorkerThread;
  uint32_t WorkerExitCode = 0;
  std::shared_ptr<plat::NamedEvent> WorkerEvent;
  plat::WakeSignal WorkerWake;   // a command or the end is posted: run the next pass now
  plat::WakeSignal MailboxDone;  // the worker took the mailbox's command
  Shared<int32_t> StopFlag = 0;
  Shared<int32_t> LocksReady = 0;
  Shared<int32_t> MixStepAsked = 0;  // RTimer while the worker runs: its next pass mixes
  Shared<int32_t> MixStepsRun = 0;   // asked mix steps the worker ran (a count)
  Shared<int32_t> MixStepResult = 0; // what the last asked mix step returned
  plat::WakeSignal MixStepDone;      // the worker ran an asked mix step
  std::unique_ptr<plat::RecursiveLock> Locks[kLockCount];
  plat::Mixer* MixerHandle = nullptr;  // the mixer device 0, or none
};

// The ParamTable entries the engine reads or writes itself; the host writes
// any entry through RWaveParam.
constexpr int kParamEffectRange = 19;   // range of the effect parameters (20 to 36)
constexpr int kParamMixStep = 50;       // 1: the worker runs the mix step
constexpr int kParamStartMark = 52;     // cleared by AStart and AStop
constexpr int kParamResetMark = 57;     // cleared by the transport reset
constexpr int kParamResetDone = 59;     // set by the transport reset
constexpr int kParamTrackVolumeFirst = 60;  // 60 + track: that track's volume
constexpr int kParamTrackVolumeLast = 128;
constexpr int32_t kEffectRangeDefault = 32767;

struct HostParams {
  Shared<int32_t> ParamTable[kParamCount] = {};
  Shared<int32_t> ResultTable[kResultCount] = {};
};

}  // namespace qpz
