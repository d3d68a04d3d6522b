// Line-at-a-time input of scan files: a line is taken whole into a text, its
// line end (LF, or CR LF) removed, and fixed-column fields are then cut from
// that text. A last line without a line feed is a complete line.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "layout.hpp"

namespace tessup {

// Reads the next line of unit into line (blank-padded, cut to the text's
// length). A carriage return that is the last non-blank character becomes a
// blank. Returns false at the end of the input, when no line is left.
bool read_line(int unit, std::span<char> line);

// Ends the run with the fatal I/O error report for a formatted read of unit
// under layout (context "fmt"), e.g. "read unexpected character".
[[noreturn]] void fatal_read(int unit, const vx::Layout& layout, std::string_view message);
// A line that must be there: the end of the input ends the run with the
// fatal I/O error report of a formatted read under layout, or of a
// free-form read when layout is null. continued: the line is a further
// record of a read already under way, which meets the end inside the read
// rather than at its start.
void need_line(int unit, std::span<char> line, const vx::Layout* layout, bool continued = false);

// Cuts fields from one line as a formatted read does: an Iw or Fw.d field
// takes up to w characters and ends early at a comma (the next field starts
// after it); an Aw field takes w characters; nX skips n.
class FieldCursor {
 public:
  FieldCursor(std::string_view line, int unit, const vx::Layout& layout) noexcept
      : line_(line), unit_(unit), layout_(layout) {}
  void skip(int n) noexcept;
  void text(std::span<char> v) noexcept;  // Aw with w the text's length
  void i(int w, int32_t& v);              // a bad field ends the run
  void f(int w, int d, float& v);

 private:
  std::string_view numeric(int w) noexcept;
  std::string_view line_;
  size_t pos_ = 0;
  int unit_;
  const vx::Layout& layout_;
};

// The pieces one after another in buf (cut at its end), as one text.
std::string_view concat(std::span<char> buf, std::initializer_list<std::string_view> pieces) noexcept;

}  // namespace tessup
