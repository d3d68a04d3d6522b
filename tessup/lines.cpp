#include "lines.hpp"

#include "field_in.hpp"
#include "record_io.hpp"
#include "stream.hpp"

namespace tessup {
namespace {
const vx::Layout whole_line{"(A)"};
}  // namespace

bool read_line(int unit, std::span<char> line) {
  if (line.empty()) return false;
  // A character left before the end of the input is a line, even a last one
  // without a line feed that begins with a NUL byte.
  bool any = !vx::detail::eof_flag(unit) && vx::detail::peek(unit) != -1;
  // Positions that no character reaches keep the NUL they start with, and
  // become blanks after a last line without a line feed.
  for (char& ch : line) ch = '\0';
  vx::Outcome o = vx::read(unit, whole_line, vx::on_end, line);
  if (o == vx::Outcome::end) {
    if (!any) return false;
    for (size_t n = line.size(); n > 0 && line[n - 1] == '\0'; --n) line[n - 1] = ' ';
  }
  size_t n = line.size();
  while (n > 0 && line[n - 1] == ' ') --n;
  if (n > 0 && line[n - 1] == '\r') line[n - 1] = ' ';
  return true;
}

void fatal_read(int unit, const vx::Layout& layout, std::string_view message) {
  vx::detail::fatal({"fmt", message, unit, true, vx::detail::Xfer::formatted, &layout});
}

void need_line(int unit, std::span<char> line, const vx::Layout* layout, bool continued) {
  // A read started after the end was met reports it at its start.
  bool at_start = !continued && vx::detail::eof_flag(unit);
  const char* context = at_start ? "read start" : layout ? "fmt" : "list in";
  if (read_line(unit, line)) return;
  auto kind = layout ? vx::detail::Xfer::formatted : vx::detail::Xfer::list;
  vx::detail::fatal({context, "end of file", unit, true, kind, layout});
}

void FieldCursor::skip(int n) noexcept { pos_ += static_cast<size_t>(n); }

void FieldCursor::text(std::span<char> v) noexcept {
  for (char& ch : v) {
    ch = pos_ < line_.size() ? line_[pos_] : ' ';
    ++pos_;
  }
}

std::string_view FieldCursor::numeric(int w) noexcept {
  if (pos_ >= line_.size()) return {};
  std::string_view rest = line_.substr(pos_);
  size_t take = rest.size() < static_cast<size_t>(w) ? rest.size() : static_cast<size_t>(w);
  size_t comma = rest.substr(0, take).find(',');
  if (comma != std::string_view::npos) {
    pos_ += comma + 1;
    return rest.substr(0, comma);
  }
  pos_ += static_cast<size_t>(w);
  return rest.substr(0, take);
}

void FieldCursor::i(int w, int32_t& v) {
  if (!vx::parse_i(numeric(w), v)) fatal_read(unit_, layout_, "read unexpected character");
}

void FieldCursor::f(int w, int d, float& v) {
  if (!vx::parse_f(numeric(w), d, v)) fatal_read(unit_, layout_, "read unexpected character");
}

std::string_view concat(std::span<char> buf, std::initializer_list<std::string_view> pieces) noexcept {
  size_t n = 0;
  for (std::string_view p : pieces)
    for (char ch : p)
      if (n < buf.size()) buf[n++] = ch;
  return {buf.data(), n};
}

}  // namespace tessup
