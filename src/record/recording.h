// Recording one mono take from the input device while the arrangement
// plays: the duplex probe, the input with its 40 queued buffers, the take
// file they are collected into, and the stop that writes the final file
// aligned with the time line.
#pragma once
#include <cstdint>

namespace qpz {

int32_t ARecTestImpl(const char* fileName);  // DuplexLevel 0, 1 or 2
int32_t ARecDuplexImpl();                    // HalfDuplex = 1; StatusWord
int32_t ARecInitImpl();
int32_t ARecStartImpl();
int32_t ARecTimerImpl();
int32_t ARecStopImpl();
int32_t ARecPlayImpl();  // the take's length so far, in time-line bytes
int32_t ARecPegelImpl(int32_t which);
// AEnd, first: a take still running is stopped and its file finished as
// ARecStop does, so that no input stays open past AEnd (the device would
// stay busy) and the take is not lost with the temporary files.
void EndRecording();

}  // namespace qpz
