// Line-at-a-time input: a line is taken whole into a text, its line end (LF,
// or CR LF) removed, and fixed-column fields are then cut from that text by
// a record layout, as a formatted read would cut them from the record. A last
// line without a line feed is a complete line.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "layout.hpp"

namespace vx {

// Longest line a line reader goes through; a longer one (an endless input
// without line feeds, /dev/zero) is not a line of any of our files.
inline constexpr size_t max_line_length = size_t{1} << 20;
// The message of a formatted or free-form read of a stream that meets a
// longer record (the fatal report's, or the error outcome's).
inline constexpr const char* line_too_long = "line longer than 1048576 characters";
static_assert(max_line_length == 1048576, "line_too_long names the limit");

enum class LineRead { line, end, too_long };

// Reads the next line of unit into line (blank-padded, cut to the text's
// length; the rest of the line is skipped at buffer speed). A carriage
// return that is the last non-blank character becomes a blank. end: no line
// is left; too_long: the line is longer than max_line_length. length, when
// given, receives the characters of line up to its last that is not a blank.
LineRead read_line(int unit, std::span<char> line, size_t* length = nullptr);

// A line that must be there: the end of the input ends the run with the
// fatal I/O error report of a formatted read under layout, or of a
// free-form read when layout is null. continued: the line is a further
// record of a read already under way, which meets the end inside the read
// rather than at its start. False for a line longer than max_line_length.
bool need_line(int unit, std::span<char> line, const Layout* layout, bool continued = false);

// The fields of one line under a layout: an Iw or Fw.d field takes up to w
// characters and ends early at a comma (the next field starts after it); an
// Aw field takes w characters (A: the text's length); nX skips n. A field
// that cannot be converted ends the run with the fatal report of a
// formatted read of unit under that layout.
class LineFields {
 public:
  LineFields(std::string_view line, int unit, const Layout& layout) noexcept;
  void item(int32_t& v);
  void item(float& v);
  void item(std::span<char> v);

 private:
  const Desc& next();
  std::string_view numeric(int w) noexcept;
  std::string_view line_;
  size_t pos_ = 0;
  int unit_;
  const Layout& layout_;
  Walk walk_;
};

template <class... T>
void read_fields(std::string_view line, int unit, const Layout& layout, T&&... items) {
  LineFields f(line, unit, layout);
  (f.item(items), ...);
}

// The pieces one after another in buf (cut at its end), as one text.
std::string_view concat(std::span<char> buf, std::initializer_list<std::string_view> pieces) noexcept;

}  // namespace vx
