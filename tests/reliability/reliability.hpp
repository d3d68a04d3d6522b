// What the reliability tests share: runs of the built programs with an
// environment of their own (the fault injector), runs started to be
// killed, the rules every output name must keep after a run that did not
// end well, and the tally printed at the end of each test program.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "run_program.hpp"

namespace rel {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::string>>;

// What the runs of a test program did, printed at its end in one line.
struct Tally {
  long runs = 0;
  long sigkill = 0, sigterm = 0;  // runs ended by the signal
  long faults[5] = {};            // failed write, close, ftruncate, fsync, flock
  long short_writes = 0;          // runs with one short write
  long full_disks = 0;            // runs on a disk that filled at some point
  long planted = 0;               // runs with something planted under an output name
  long concurrent = 0;            // runs at the same time as others
  long records = 0;               // stat.check records and groups checked whole
};
Tally& tally();

// Runs program with args in dir, with env added to the environment and
// stdin_text on standard input; killed after timeout seconds (status 142).
vxtest::RunResult run(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
                      const Env& env = {}, const std::string& stdin_text = "", unsigned timeout = 60);

// Starts program with args in dir: standard input from in (or nothing),
// standard output to out (or nowhere), standard error nowhere.
pid_t start(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
            const fs::path& in = {}, const fs::path& out = {});

// Exit status, or 128 + the signal.
int wait_for(pid_t pid);

// Whether name is a hidden temporary file: ".NAME.tmp-XXXXXX".
bool temporary(const std::string& name);

// The names in dir that are neither known nor temporary files, and the
// temporary files.
struct Strays {
  std::vector<std::string> unknown, temporaries;
};
Strays strays(const fs::path& dir, const std::set<std::string>& known);

// The offsets at which stat.check text (appended by runs) ends a record:
// a file record (" file" and the name, which may take a second line) or a
// four-line warning group. Empty when the text is not a sequence of whole
// records.
std::vector<size_t> record_ends(const std::string& text);

// Whether text is whole records that begin the records of full.
bool whole_records_of(const std::string& text, const std::string& full);

// An intermediate file of two detectors over the same angles that disagree
// at every point: without offsets, one consistency warning group per point.
std::string clashing_pair(int points);

std::string example(const std::string& name);  // a file of examples/
std::string fixture(const std::string& name);  // a file of tests/

}  // namespace rel
