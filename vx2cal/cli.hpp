// The command line of vx2cal: one table of options drives both the usage
// text and the parsing, for the calibration and for the health report.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#include "overlap.hpp"

namespace vx2cal {

inline constexpr int status_failure = 1;  // a file cannot be read or written
inline constexpr int status_usage = 2;    // the command line cannot be run

struct Cli {
  enum class Action { calibrate, health, help, version };
  Action action = Action::calibrate;
  std::vector<std::string> files;
  OverlapSettings overlap;
  std::string vanadium;      // --vanadium FILE
  bool csv = false;
  std::string write_header;  // --write-header SCAN.vx2
  std::string output;        // -o FILE
  bool force = false;
  double sigma = 5;          // health: spikes beyond this many sigma
  std::string svg;           // health: --svg FILE
};

// A command line that cannot be run; the message names the option and value.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws UsageError.
Cli parse_command_line(int argc, const char* const* argv);
// health: the text of the health subcommand.
std::string usage_text(bool health);

}  // namespace vx2cal
