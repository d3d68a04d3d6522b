/*
 * Printing helpers shared by both programs. One adds the system's reason after a failed open; the
 * other prints the long-options paragraph of --help. Both print through write() with fixed layouts
 * on the unit given.
 */
#include "messages.hpp"

#include "record_io.hpp"
#include "stream.hpp"

namespace vx::msg {
namespace {
const Layout reason_layout{"(2a)"};
}  // namespace

void open_failure_reason(int unit) {
  std::string_view why = last_open_error();
  // Nothing is printed when no reason was recorded.
  if (!why.empty()) write(unit, reason_layout, "  Reason: ", why);
}

void print_long_options(int unit, std::initializer_list<std::string_view> options) {
  static const Layout head{"(1x,a)"}, line{"(9x,a)"}, last{"(9x,a,/)"};
  write(unit, head, "Long options:");
  for (std::string_view o : options) write(unit, line, o);
  write(unit, line, "--help: print this text");
  write(unit, last, "--version: print the version and the source revision");
}

}  // namespace vx::msg
