// Formatted writes under a record layout, to a stream or into a text record.
#include <cstring>

#include "field_out.hpp"
#include "record_io.hpp"

namespace vx {
namespace {

constexpr char blanks[64] = {
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

constexpr const char* mismatch = "item does not match its descriptor";

}  // namespace

RecordWriter::RecordWriter(int unit, const Layout& l) : l_(l), walk_(l), unit_(unit) {
  detail::last_io = {detail::Xfer::formatted, false, false, false};
  // Records for a stream nobody opened would never reach a file.
  if (!is_connected(unit)) fail("write", "unit not connected");
  detail::mark_write(unit);
}

RecordWriter::RecordWriter(std::span<char> record, const Layout& l)
    : l_(l), walk_(l), unit_(-1), rec_(record) {
  detail::last_io = {detail::Xfer::formatted, false, true, false};
}

void RecordWriter::fail(const char* context, const char* message) {
  detail::fatal({context, message, unit_, false, detail::Xfer::formatted, &l_});
}

void RecordWriter::put_chars(const char* p, size_t n) {
  if (unit_ < 0) {
    // Characters beyond the end of the text record are dropped.
    size_t len = rec_.size();
    size_t col = static_cast<size_t>(col_);
    size_t k = col < len ? (n < len - col ? n : len - col) : 0;
    std::memcpy(rec_.data() + col, p, k);
    col_ = static_cast<int>(col + k);
    return;
  }
  // A stream record has no length limit: what does not fit the buffer is
  // handed on as a partial record.
  if (blen_ + n > sizeof buf_) {
    detail::put(unit_, buf_, blen_);
    blen_ = 0;
    if (n >= sizeof buf_) {
      detail::put(unit_, p, n);
      return;
    }
  }
  std::memcpy(buf_ + blen_, p, n);
  blen_ += n;
}

void RecordWriter::field(const char* p, size_t n) {
  if (skip_ > 0) {
    // A skip that leaves the position on the last column or beyond, with a
    // field still to come, is refused; one that stops short of it leaves
    // room for one character ("(79X,A)" in 80 columns).
    if (unit_ < 0 && col_ + skip_ >= static_cast<int>(rec_.size()))
      fail("recend", "off end of record");
    while (skip_ > 0) {
      int k = skip_ < static_cast<int>(sizeof blanks) ? skip_ : static_cast<int>(sizeof blanks);
      put_chars(blanks, static_cast<size_t>(k));
      skip_ -= k;
    }
  }
  put_chars(p, n);
}

void RecordWriter::flush_record(bool no_newline) {
  skip_ = 0;  // a skip still open at the record end writes nothing
  if (unit_ < 0) {
    // A text record holds exactly one record; the writes that would begin
    // a second one ("/" or a reused layout) are refused.
    fail("recend", "off end of record");
  }
  if (blen_ > 0) detail::put(unit_, buf_, blen_);
  blen_ = 0;
  detail::end_record(unit_, no_newline);
}

void RecordWriter::control(Walk::Ev ev, const Desc* d) {
  switch (ev) {
    case Walk::Ev::Lit: {
      // The literal as written in the layout: each doubled delimiter inside
      // it goes out once. The first piece also carries out a pending skip.
      std::string_view t = l_.literal(*d);
      char delim = l_.text()[static_cast<size_t>(d->lit) - 1];
      size_t from = 0;
      for (size_t k = 0; k < t.size(); ++k) {
        if (t[k] != delim) continue;
        field(t.data() + from, k + 1 - from);
        from = ++k + 1;  // skip the second delimiter of the pair
      }
      field(t.data() + from, t.size() - from);
      break;
    }
    case Walk::Ev::Skip:
      skip_ += d->w;
      break;
    case Walk::Ev::Slash:
    case Walk::Ev::NewRecord:
      flush_record(false);
      break;
    case Walk::Ev::Dollar:
      // Only the last record of the write loses its line feed; in a text
      // record there is none to lose.
      dollar_ = true;
      break;
    case Walk::Ev::Value:
    case Walk::Ev::End:
    case Walk::Ev::Error:  // never returned by walk_next
      break;
  }
}

const Desc* RecordWriter::next_value(Op want) {
  const Desc* d = nullptr;
  for (;;) {
    Walk::Ev ev = detail::walk_next(walk_, true, &d);
    if (ev == Walk::Ev::Value) break;
    control(ev, d);
  }
  // Integers go to I, texts to A, reals to F, E and G; anything else is a
  // fault of the calling program and is reported, not guessed at.
  bool ok = want == Op::F ? d->op != Op::I && d->op != Op::A : d->op == want;
  if (!ok) fail("fmt", mismatch);
  return d;
}

void RecordWriter::item(int32_t v) {
  const Desc* d = next_value(Op::I);
  char tmp[max_field];
  put_i(tmp, d->w, v);
  field(tmp, static_cast<size_t>(d->w));
}

void RecordWriter::item(float v) {
  const Desc* d = next_value(Op::F);
  char tmp[max_field];
  switch (d->op) {
    case Op::E: put_e(tmp, d->w, d->d, v); break;
    case Op::G: put_g(tmp, d->w, d->d, v); break;
    default: put_f(tmp, d->w, d->d, v); break;
  }
  field(tmp, static_cast<size_t>(d->w));
}

void RecordWriter::item(std::string_view v) {
  const Desc* d = next_value(Op::A);
  if (d->w == 0) {
    field(v.data(), v.size());
    return;
  }
  char tmp[max_field];
  put_aw(tmp, d->w, v);
  field(tmp, static_cast<size_t>(d->w));
}

void RecordWriter::finish() {
  const Desc* d = nullptr;
  for (;;) {
    Walk::Ev ev = detail::walk_next(walk_, false, &d);
    if (ev == Walk::Ev::End) break;
    control(ev, d);
  }
  if (unit_ < 0) {
    skip_ = 0;
    size_t col = static_cast<size_t>(col_);
    if (col < rec_.size()) std::memset(rec_.data() + col, ' ', rec_.size() - col);
  } else {
    flush_record(dollar_);
  }
  detail::last_io.completed = true;
}

}  // namespace vx
