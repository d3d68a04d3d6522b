// The entry of a program, the one place where a run ends: every stage ends
// the run by throwing Stop (a stop, or the fatal I/O error report), and
// only this function turns that into the end of the process.
#pragma once

namespace vx {

// Sets the arguments, runs, finishes the streams (removing the incomplete
// outputs of a failed run) and returns the exit status for main.
int run_entry(int argc, char** argv, void (*run)()) noexcept;

}  // namespace vx
