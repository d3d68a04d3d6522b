// Messages and message layouts that both programs print, defined once.
#pragma once
#include <initializer_list>
#include <string_view>

#include "layout.hpp"

namespace vx::msg {

inline const Layout invalid_flag_layout{"(/,5x,2a,/)"};  // empty line, message, empty line
inline const Layout error_opening_layout{"(/,5x,2a)"};   // empty line, message
inline const Layout line_layout{"(a)"};
inline const Layout three_texts_layout{"(3a)"};

inline constexpr std::string_view invalid_flag = "Invalid command line flag: -";
inline constexpr std::string_view error_opening = "Error opening file ";
inline constexpr std::string_view too_many_files = "Sorry, this program can only process 50 files";
inline constexpr std::string_view one_file_no_sum = "Only 1 file to process, ignoring -s flag";
inline constexpr std::string_view filter_and_file = "You cannot specify -f and a input file";
inline constexpr std::string_view unable_to_create = "  ***ERROR***  Unable to create ";
inline constexpr std::string_view does_it_exist = " Does it already exist?";
inline constexpr std::string_view sending_to_stdout = " Sending output to stdout";

// Exit statuses: a complete run 0 (warnings included), a run that stopped
// on an error 1 (also after the fatal I/O error report), a command line that
// cannot be run 2 (after the usage text).
inline constexpr int ok_status = 0;
inline constexpr int failure_status = 1;
inline constexpr int usage_status = 2;

}  // namespace vx::msg

namespace vx::msg {

// After "Unable to create ..." (or "... overwrite ..."): the system's reason
// on a line of its own when it was not that the file exists.
void open_failure_reason(int unit);

// The "Long options:" paragraph after the usage text of --help: the lines
// given (the program's own options and summary_option_help, in the order
// it lists them), then --help and --version. The usage text printed after
// a command-line error stays without it.
inline constexpr std::string_view summary_option_help =
    "--summary FILE: write a JSON account of the run to FILE (docs/pipelines.md)";
void print_long_options(int unit, std::initializer_list<std::string_view> options);

}  // namespace vx::msg
