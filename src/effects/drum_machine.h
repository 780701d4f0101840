// The drum machine's run: mapping the 16 drum sounds, the drum voice (3)
// started in step with the arrangement, the metronome click (5), and the
// links that let the output streaming and the drum bus of the mix render it.
#pragma once
#include <cstdint>

namespace qpz {

// Stops a running drum machine, maps the drum files named by AGetString
// (kinds 3 to 18), sets the one-bar drum ring and starts the drum voice.
void DrumStart();
// Releases the drum and click voices and unmaps the drum files.
void DrumStop();
// Prepares the drum voice over the rendered first steps and starts it: in
// step with the arrangement voice when that exists, else at once unless
// preloaded. During a mix export only resets the drum stream position.
void DrumVoiceStart();
// Plays the click file on voice 5, in step with `master` when it is above 0
// (nothing when that voice does not exist).
void StartClick(int32_t master);
void StopClick();

// Plugs the drum machine into the output streaming's hooks and the drum bus
// link of the mix. Called by every start; harmless to repeat.
void LinkDrumMachine();
// Unmaps the drum files without touching the voices: the end of the engine,
// and a second AInit before the record is zeroed.
void ReleaseDrumFiles();

}  // namespace qpz
