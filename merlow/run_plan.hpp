// The run plan of merlow: scan the whole command line, check it, print the
// usage text or announce the modes, then for every input file read, place
// and, at the end of each output group, merge, correct and write; finish.
#pragma once
#include <cstdint>

#include "settings.hpp"
#include "text.hpp"

namespace merlow {

// Base names of the input files in command-line order (the argument without
// a final ".raw"), kept at full length for opening and naming outputs.
struct FileList {
  vx::Text<max_name> files[max_files];
  int32_t nfiles = 0;
};

// Scans and checks the command line (messages on standard error). Returns
// false when the command line cannot be run and the usage text must follow.
bool scan_command_line(Settings& s, FileList& fl);

void print_usage();

// The whole run; ends through a stop.
[[noreturn]] void run();

}  // namespace merlow
