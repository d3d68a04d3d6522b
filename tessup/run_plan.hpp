// The run plan of tessup: scan the command line, check it, print the usage
// text or announce the plan, then read, combine and write the scan files one
// by one, and stop.
#pragma once
#include "tables.hpp"

namespace tessup {

// Examines every argument: flag groups act in order, file names are
// stripped of ".vx2" and checked for existence. Returns false at an invalid
// flag letter (the arguments after it are not examined).
bool scan_arguments(Settings& set);
// Checks the settings against each other (one file with -s, -f with a file,
// -k with -c).
void check_settings(Settings& set);
// Whether the command line can be run; otherwise the usage text follows.
bool runnable(const Settings& set) noexcept;
// The usage text on unit.
void print_usage(int unit);
// Usage text on standard error; the run stops with status 2.
[[noreturn]] void usage();
// Asks for the cut angle when no flag settles it.
void settle_cut(Settings& set);
// The plan of the run on standard error.
void announce(const Settings& set);
// How the file loop went: every result whole; data lost on the way (a
// count that could not be read and the rest of its scan left out, text
// after a count); a result without a single point (which outweighs lost
// data).
enum class Results { whole, lost, empty };
// The file loop: every result written, then the summary.
Results process_files(const Settings& set, Scan& s);
// The whole run; ends by a stop.
void run();

}  // namespace tessup
