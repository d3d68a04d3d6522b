// Formatted reads from a stream: records are split into fields under a
// layout and each field is converted into one variable.
#include <cstddef>
#include <cstdint>

#include "field_in.hpp"
#include "line_read.hpp"
#include "record_io.hpp"

namespace vx {
namespace {

constexpr int line_end = -2;
constexpr int end_of_file = -1;

constexpr const char* unexpected = "read unexpected character";

constexpr size_t max_field_width = 255;  // the layout parser refuses wider fields

// A descriptor that does not match its item (I for a text, A for a number)
// is a fault of the program, not of the input: no branch can take it.
[[noreturn]] void wrong_descriptor(int unit, const Layout& l) {
  detail::fatal({"fmt", "error in format", unit, true, detail::Xfer::formatted, &l});
}

}  // namespace

RecordReader::RecordReader(int unit, const Layout& l, Branch b)
    : l_(l), walk_(l), unit_(unit), br_(b) {
  detail::last_io = {detail::Xfer::formatted, true, false, false};
  if (detail::eof_flag(unit)) fail(Outcome::end, "read start", "end of file");
}

int RecordReader::getc_field() {
  // Once a field has run into the line end the reader stays there for the
  // rest of the statement: the next record is never entered by a field.
  if (at_eol_) return line_end;
  int c = detail::peek(unit_);
  if (c == '\n') {
    at_eol_ = true;
    return line_end;
  }
  return c;
}

void RecordReader::take() {
  detail::advance(unit_);
  touched_ = true;
}

bool RecordReader::next_record() {
  // The rest of the record is skipped at buffer speed, up to the longest
  // line of any of our files: an input without line feeds (a device that
  // never ends) is not read forever.
  const detail::LineTake t = detail::take_line(unit_, nullptr, 0, max_line_length);
  at_eol_ = false;
  skip_ = 0;
  if (t.length > 0) touched_ = true;
  if (!t.eol) {
    if (t.length > max_line_length) too_long_ = true;
    return false;
  }
  touched_ = false;
  return true;
}

const Desc* RecordReader::next_value() {
  for (;;) {
    const Desc* d = nullptr;
    switch (detail::walk_next(walk_, true, &d)) {
      case Walk::Ev::Value:
        return d;
      case Walk::Ev::Skip:
        skip_ += d->w;
        break;
      case Walk::Ev::Slash:
      case Walk::Ev::NewRecord:
        next_record();
        break;
      case Walk::Ev::Lit:
      case Walk::Ev::Dollar:
      case Walk::Ev::End:  // literal text and "$" mean nothing to a read
      case Walk::Ev::Error:  // never returned by walk_next
        break;
    }
  }
}

bool RecordReader::pending_skip() {
  // nX skips within the record only; a line end is not passed.
  for (; skip_ > 0; --skip_) {
    int c = getc_field();
    if (c == line_end) break;
    if (c == end_of_file) return false;
    take();
  }
  skip_ = 0;
  return true;
}

void RecordReader::eof_in_field() {
  detail::set_eof_flag(unit_);
  fail(Outcome::end, "fmt", "end of file");
}

// Collects the characters of an Iw or Fw.d field: up to w of them, ended
// early by a line end (left in place) or a comma (consumed).
bool RecordReader::numeric_field(const Desc& d, char* buf, size_t& n) {
  n = 0;
  if (skip_ == 0 && !at_eol_) {
    // Fast path: the field lies in the buffer, ended by its width, a line
    // end (left in place) or a comma (taken).
    const std::string_view b = detail::buffered(unit_);
    const size_t w = static_cast<size_t>(d.w);
    const size_t lim = b.size() < w ? b.size() : w;
    size_t k = 0;
    while (k < lim && b[k] != '\n' && b[k] != ',') {
      buf[k] = b[k];
      ++k;
    }
    if (k == w || (k < lim && b[k] == '\n')) {
      detail::consume(unit_, k);
      at_eol_ = k < w;
      if (k > 0) touched_ = true;
      n = k;
      return true;
    }
    if (k < lim) {  // a comma
      detail::consume(unit_, k + 1);
      touched_ = true;
      n = k;
      return true;
    }
    // The buffer ends inside the field: the general path reads on.
  }
  if (!pending_skip()) {
    eof_in_field();
    return false;
  }
  for (int k = 0; k < d.w; ++k) {
    int c = getc_field();
    if (c == line_end) break;
    if (c == end_of_file) {
      eof_in_field();
      return false;
    }
    take();
    if (c == ',') break;
    buf[n++] = static_cast<char>(c);
  }
  return true;
}

void RecordReader::item(int32_t& v) {
  if (out_ != Outcome::ok) return;
  const Desc* d = next_value();
  if (d->op != Op::I) wrong_descriptor(unit_, l_);
  char buf[max_field_width];
  size_t n = 0;
  if (!numeric_field(*d, buf, n)) return;
  int32_t x = v;
  bool good = parse_i({buf, n}, x);
  v = x;  // also on a fault: the value read before it
  if (!good) fail(Outcome::error, "fmt", unexpected);
}

void RecordReader::item(float& v) {
  if (out_ != Outcome::ok) return;
  const Desc* d = next_value();
  if (d->op != Op::F && d->op != Op::E && d->op != Op::G) wrong_descriptor(unit_, l_);
  char buf[max_field_width];
  size_t n = 0;
  if (!numeric_field(*d, buf, n)) return;
  if (!parse_f({buf, n}, d->d, v)) fail(Outcome::error, "fmt", unexpected);
}

void RecordReader::item(std::span<char> v) {
  if (out_ != Outcome::ok) return;
  const Desc* d = next_value();
  if (d->op != Op::A) wrong_descriptor(unit_, l_);
  size_t n = v.size();
  size_t w = d->w == 0 ? n : static_cast<size_t>(d->w);
  if (!pending_skip()) {
    eof_in_field();
    return;
  }
  // Aw wider than the text keeps the last n characters read; a narrower one
  // stores its w characters from the left and blanks the rest.
  size_t lead = w > n ? w - n : 0;
  for (size_t k = 0; k < w; ++k) {
    int c = getc_field();
    if (c == end_of_file) {
      // The characters read so far stay; the rest of the text is untouched.
      eof_in_field();
      return;
    }
    char ch = ' ';
    if (c != line_end) {
      take();
      ch = static_cast<char>(c);
    }
    if (k >= lead) v[k - lead] = ch;
  }
  for (size_t k = w; k < n; ++k) v[k] = ' ';
}

void RecordReader::fail(Outcome o, const char* context, const char* message) {
  out_ = o;
  bool branch = o == Outcome::error ? br_.err : br_.end;
  if (!branch) detail::fatal({context, message, unit_, true, detail::Xfer::formatted, &l_});
  // After an error the stream is left at the start of the next record;
  // after a record too long to pass, it is read no further.
  if (o == Outcome::error && (too_long_ || !next_record())) detail::set_eof_flag(unit_);
}

Outcome RecordReader::finish() {
  if (out_ == Outcome::ok) {
    // Control descriptors after the last item: a slash moves on a record.
    for (;;) {
      const Desc* d = nullptr;
      Walk::Ev ev = detail::walk_next(walk_, false, &d);
      if (ev == Walk::Ev::End) break;
      if (ev == Walk::Ev::Slash) next_record();
    }
    const bool more = next_record();
    if (too_long_) {
      // A record that cannot be passed is unreadable: its values are not
      // taken as read.
      detail::set_eof_flag(unit_);
      fail(Outcome::error, "fmt", line_too_long);
    } else if (!more) {
      detail::set_eof_flag(unit_);
      if (!touched_) {
        // Not even an empty record was left: a plain end of file.
        fail(Outcome::end, "fmt", "end of file");
      } else if (br_.end) {
        out_ = Outcome::end;
      }
      // Without an end branch a last line that only lacks its line feed is
      // read as a success: its values are stored and the run goes on. The
      // flag makes the next read from the stream report the end at once.
    }
  }
  detail::last_io.completed = true;
  return out_;
}

}  // namespace vx
