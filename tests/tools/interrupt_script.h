// A shell script for tests that stop qpz at a chosen point, as a person
// pressing Ctrl-C would.
#pragma once

namespace qpz::test {

// Runs the command given after it in the background, waits until a file of
// the current folder matching $WATCH holds more than $SIZE kB (or the command
// ends), sends the command $SIG and returns its exit status. Run it with
// RunQpz and a prefix such as "WATCH=out.wav SIZE=100 SIG=INT sh stop.sh".
constexpr const char* kInterruptScript =
    "\"$@\" & pid=$!\n"
    "while kill -0 $pid 2>/dev/null; do\n"
    "  if [ -n \"$(find . -maxdepth 1 -name \"$WATCH\" -size +${SIZE}k)\" ]; then kill -$SIG $pid; break; fi\n"
    "  sleep 0.002\n"
    "done\n"
    "wait $pid\n";

}  // namespace qpz::test
