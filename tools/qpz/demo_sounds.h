// The sounds of qpz demo, synthesised here: no sound comes from anywhere else.
// All are 16-bit mono 44.1 kHz.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qpz::tool {

using Sound = std::vector<int16_t>;

Sound SynthKick();
Sound SynthSnare();
Sound SynthHat();
// A four-bar bass line at `stepFrames` frames per sixteenth note.
Sound SynthBassLine(int stepFrames);
// Four chords of one bar each (A minor, F, C, G).
Sound SynthChords(int stepFrames);

// The files the demo makes of them in its sounds/ folder (the example songs
// use them): the five WAV files and compressed copies of the snare and the
// chords.
const std::vector<std::string>& DemoSoundNames();

}  // namespace qpz::tool
