// The run plan of merlow: scan the whole command line, check it, print the
// usage text or announce the modes, then for every input file read, place
// and, at the end of each output group, merge, correct and write; finish.
#pragma once
#include <cstdint>
#include <string_view>

#include "settings.hpp"

namespace merlow {

// Base names of the input files in command-line order (the argument without
// a final ".raw"), whole: a blank before ".raw" stays part of the name, so
// processing opens the file the scan found.
struct FileList {
  std::string_view files[max_files];
  int32_t nfiles = 0;
  std::string_view base(int32_t k) const { return files[k - 1]; }  // 1-based
};

// Scans and checks the command line (messages on standard error). Returns
// false when the command line cannot be run and the usage text must follow.
bool scan_command_line(Settings& s, FileList& fl);

// The usage text on unit.
void print_usage(int unit);

// The whole run; ends through a stop.
void run();

}  // namespace merlow
