#include "line_read.hpp"

#include "field_in.hpp"
#include "record_io.hpp"
#include "stream.hpp"

namespace vx {
namespace {
[[noreturn]] void fatal_read(int unit, const Layout& layout, std::string_view message) {
  detail::fatal({"fmt", message, unit, true, detail::Xfer::formatted, &layout});
}
}  // namespace

LineRead read_line(int unit, std::span<char> line, size_t* length) {
  // A line is one formatted record, as the fatal report tells it later.
  detail::last_io = {detail::Xfer::formatted, true, false, true};
  if (detail::eof_flag(unit)) return LineRead::end;
  detail::LineTake t = detail::take_line(unit, line.data(), line.size(), max_line_length);
  // A character left before the end of the input is a line, even a last one
  // without a line feed that begins with a NUL byte.
  if (!t.any) {
    detail::set_eof_flag(unit);
    return LineRead::end;
  }
  if (t.length > max_line_length) return LineRead::too_long;
  if (!t.eol) detail::set_eof_flag(unit);  // the next read meets the end at once
  // A short line reads as if padded with blanks.
  for (size_t k = t.copied; k < line.size(); ++k) line[k] = ' ';
  size_t n = line.size();
  while (n > 0 && line[n - 1] == ' ') --n;
  if (n > 0 && line[n - 1] == '\r') {
    line[--n] = ' ';
    while (n > 0 && line[n - 1] == ' ') --n;
  }
  if (length != nullptr) *length = n;
  return LineRead::line;
}

bool need_line(int unit, std::span<char> line, const Layout* layout, bool continued) {
  // A read started after the end was met reports it at its start.
  bool at_start = !continued && detail::eof_flag(unit);
  const char* context = at_start ? "read start" : layout ? "fmt" : "list in";
  LineRead r = read_line(unit, line);
  if (r == LineRead::line) return true;
  if (r == LineRead::too_long) return false;
  auto kind = layout ? detail::Xfer::formatted : detail::Xfer::list;
  detail::fatal({context, "end of file", unit, true, kind, layout});
}

LineFields::LineFields(std::string_view line, int unit, const Layout& layout) noexcept
    : line_(line), unit_(unit), layout_(layout), walk_(layout) {}

const Desc& LineFields::next() {
  for (;;) {
    const Desc* d = nullptr;
    Walk::Ev ev = detail::walk_next(walk_, true, &d);
    if (ev == Walk::Ev::Value) return *d;
    if (ev == Walk::Ev::Skip) pos_ += static_cast<size_t>(d->w);
    // One line is one record: the layouts cut from lines never reach their end.
    if (ev == Walk::Ev::Slash || ev == Walk::Ev::NewRecord || ev == Walk::Ev::End)
      fatal_read(unit_, layout_, "error in format");
  }
}

std::string_view LineFields::numeric(int w) noexcept {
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

void LineFields::item(int32_t& v) {
  const Desc& d = next();
  if (d.op != Op::I) fatal_read(unit_, layout_, "error in format");
  if (!parse_i(numeric(d.w), v)) fatal_read(unit_, layout_, "read unexpected character");
}

void LineFields::item(float& v) {
  const Desc& d = next();
  if (d.op != Op::F && d.op != Op::E && d.op != Op::G) fatal_read(unit_, layout_, "error in format");
  if (!parse_f(numeric(d.w), d.d, v)) fatal_read(unit_, layout_, "read unexpected character");
}

void LineFields::item(std::span<char> v) {
  const Desc& d = next();
  if (d.op != Op::A) fatal_read(unit_, layout_, "error in format");
  size_t w = d.w == 0 ? v.size() : static_cast<size_t>(d.w);
  // As a formatted read: a wider field keeps its last characters, a
  // narrower one is stored from the left and blank-padded.
  size_t lead = w > v.size() ? w - v.size() : 0;
  for (size_t k = 0; k < w; ++k) {
    char ch = pos_ < line_.size() ? line_[pos_] : ' ';
    ++pos_;
    if (k >= lead) v[k - lead] = ch;
  }
  for (size_t k = w; k < v.size(); ++k) v[k] = ' ';
}

std::string_view concat(std::span<char> buf, std::initializer_list<std::string_view> pieces) noexcept {
  size_t n = 0;
  for (std::string_view p : pieces)
    for (char ch : p)
      if (n < buf.size()) buf[n++] = ch;
  return {buf.data(), n};
}

}  // namespace vx
