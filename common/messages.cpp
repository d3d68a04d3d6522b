/*
 * Writes the reason of the last failed open after its message, and nothing when no reason was
 * recorded.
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
  if (!why.empty()) write(unit, reason_layout, "  Reason: ", why);
}

}  // namespace vx::msg
