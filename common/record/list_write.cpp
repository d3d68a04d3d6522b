// Free-form writes: message lines of at most 80 columns, numbers with their
// own leading blank, no layout.
#include <charconv>

#include "field_out.hpp"
#include "record_io.hpp"

namespace vx {
namespace {

constexpr int line_width = 80;

}  // namespace

ListWriter::ListWriter(int unit) : unit_(unit) {
  detail::last_io = {detail::Xfer::list, false, false, false};
  // Lines for a stream nobody opened would never reach a file.
  if (!is_connected(unit))
    detail::fatal({"write", "unit not connected", unit, false, detail::Xfer::list, nullptr});
  detail::mark_write(unit);
}

// Ends the line first when the item would reach the last column; test_len
// is what the column test counts of the item.
void ListWriter::place(std::string_view s, size_t test_len) {
  if (col_ != 0 && static_cast<size_t>(col_) + test_len >= line_width) {
    detail::end_record(unit_, false);
    col_ = 0;
  }
  detail::put(unit_, s.data(), s.size());
  col_ += static_cast<int>(s.size());
}

void ListWriter::item(int32_t v) {
  char buf[16];
  buf[0] = ' ';
  auto r = std::to_chars(buf + 1, buf + sizeof buf, v);
  size_t n = static_cast<size_t>(r.ptr - buf);
  // The sign is not counted, only the digits.
  size_t digits = n - 1 - (v < 0 ? 1 : 0);
  place({buf, n}, digits);
}

void ListWriter::item(float v) {
  char buf[32];
  size_t n = list_real(buf, v);
  place({buf, n}, n);
}

void ListWriter::item(std::string_view v) {
  if (col_ != 0 && static_cast<size_t>(col_) + v.size() >= line_width) {
    detail::end_record(unit_, false);
    col_ = 0;
  }
  // A text that starts a line gets one blank; in mid-line it follows the
  // previous item directly.
  if (col_ == 0) place(" ", 0);
  place(v, 0);
}

void ListWriter::finish() {
  detail::end_record(unit_, false);
  col_ = 0;
  detail::last_io.completed = true;
}

}  // namespace vx
