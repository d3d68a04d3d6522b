// The command line of vx2sim: one table drives both the usage text and the
// parsing.
#pragma once
#include <optional>
#include <stdexcept>
#include <string>

#include "simulate.hpp"

namespace vx2sim {

struct Cli {
  enum class Action { run, help, version };
  Action action = Action::run;
  Settings settings;
  std::string output;  // empty: standard output
  std::string truth;   // empty: no truth file
  bool force = false;  // replace existing output files
  bool crlf = false;
  std::optional<std::size_t> truncate;  // points written before the abort
};

// A command line that cannot be run: the message names the option or
// argument and the value.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws UsageError.
Cli parse_command_line(int argc, const char* const* argv);
std::string usage_text();

}  // namespace vx2sim
