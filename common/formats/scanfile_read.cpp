// Reading a scan file: the header lines, then the data section, whose
// counts fill the slots point by point and, within a point, detector by
// detector, whatever the line breaks.
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "field_in.hpp"
#include "line_read.hpp"
#include "record_io.hpp"
#include "scanfile.hpp"

namespace vx::scan {
namespace {

using Line = Text<data_width>;

// A message line made of one text: room for a name of any length the
// system can open.
constexpr size_t max_message = 4200;

bool all_blank(std::string_view s) noexcept {
  for (char ch : s)
    if (ch != ' ') return false;
  return true;
}

// Whether the numeric fields of a line convert under layout: its first
// items fields (all: every field of one record), cut from the line as the
// line reader cuts them (LineFields: up to w characters, ended early by a
// comma; beyond the line's end a field is empty and reads as 0). A tool's
// scan has its header lines checked with it before they are read, so
// that a bad field is returned rather than reported.
constexpr int all = std::numeric_limits<int>::max();

bool readable(std::string_view line, const Layout& layout, int items = all) noexcept {
  Walk walk(layout);
  size_t pos = 0;
  const Desc* d = nullptr;
  for (; items > 0; --items) {
    Walk::Ev ev = walk.next(true, &d);
    for (; ev == Walk::Ev::Skip || ev == Walk::Ev::Lit; ev = walk.next(true, &d))
      if (ev == Walk::Ev::Skip) pos += static_cast<size_t>(d->w);
    if (ev != Walk::Ev::Value) return true;  // the end of the record
    if (d->op == Op::A) {
      pos += d->w == 0 ? line.size() : static_cast<size_t>(d->w);
      continue;
    }
    std::string_view field;
    if (pos < line.size()) {
      field = line.substr(pos, static_cast<size_t>(d->w));
      const size_t comma = field.find(',');
      pos += comma == std::string_view::npos ? static_cast<size_t>(d->w) : comma + 1;
      field = field.substr(0, comma);
    }
    int32_t i = 0;
    float f = 0;
    if (d->op == Op::I ? !parse_i(field, i) : !parse_f(field, d->d, f)) return false;
  }
  return true;
}

// Adds a count to a slot; a sum beyond 32 bits stays at the limit (and is
// then too large for the .raw file anyway).
int32_t add_count(int32_t a, int32_t b) noexcept {
  int64_t v = int64_t{a} + b;
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < -std::numeric_limits<int32_t>::max()) return -std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

class Reader {
 public:
  Reader(int unit, std::string_view name, std::string_view field, const ReadOptions& opt, Scan& s)
      : unit_(unit), name_(name), field_(field), opt_(opt), s_(s) {}
  Ended header();
  Ended data();

 private:
  template <class... T>
  void say(const T&... items) {
    if (opt_.msg_unit >= 0) list_write(opt_.msg_unit, items...);
  }
  Ended factors(float* v);
  // The next line of the header: complete, or how the reading ends (a
  // line longer than any of a scan file; the end of the input, returned
  // when the options ask for it and else reported).
  Ended line(const Layout* layout, bool continued = false) {
    ++hline_;
    if (opt_.header_errors_returned) {
      switch (read_line(unit_, buf_)) {
        case LineRead::line: return Ended::complete;
        case LineRead::end: return bad_header();
        case LineRead::too_long: break;
      }
    } else if (need_line(unit_, buf_, layout, continued)) {
      return Ended::complete;
    }
    not_a_scan();
    return Ended::not_a_scan;
  }
  // The fields of the line just read under layout: false (the reading ends
  // with bad_header) for a field that cannot be converted, when the options
  // ask for it; else such a field is reported by the reads themselves.
  bool fields_readable(const Layout& layout, int items = all) const noexcept {
    return !opt_.header_errors_returned || readable(text_, layout, items);
  }
  Ended bad_header() {
    s_.iline = hline_;
    return Ended::bad_header;
  }
  void not_a_scan() {
    say("File: ", name_, " is not a scan file: a line is longer than", static_cast<int32_t>(max_line_length),
        " characters");
  }
  void marker(const Line& w, int32_t i, float a4t);
  void where(int32_t j, int32_t i) { say("line #", s_.iline, "  detector#", j, "  point #", i); }
  void ignored_text(std::string_view rest, size_t comma, int32_t j, int32_t i);
  // The data end before point i of detector j: the result keeps the points
  // completed before it.
  Ended cut_short(int32_t j, int32_t i, const char* reason, Ended how) {
    if (opt_.listener) opt_.listener->cut_short(name_, j, i, reason, s_.npts - (i - 1));
    s_.npts = i - 1;
    return how;
  }

  int unit_;
  std::string_view name_, field_;
  const ReadOptions& opt_;
  Scan& s_;
  int32_t hline_ = 0;  // header lines read
  char buf_[header_width];
  std::string_view text_{buf_, sizeof buf_};
  char msg_[max_message];
};

Ended Reader::factors(float* v) {
  for (int32_t j = 0; j < s_.scl; j += factors_per_line) {
    if (Ended e = line(&factor_layout, j > 0); e != Ended::complete) return e;
    const int32_t end = j + factors_per_line < s_.scl ? j + factors_per_line : s_.scl;
    if (!fields_readable(factor_layout, end - j)) return bad_header();
    LineFields f(text_, unit_, factor_layout);
    for (int32_t n = j; n < end; ++n) f.item(v[n]);
  }
  return Ended::complete;
}

Ended Reader::header() {
  Ended how = line(&header_layout);
  if (how != Ended::complete) return how;
  if (!fields_readable(header_layout)) return bad_header();
  {
    float mon = 0;
    int32_t mpre = 0, npts = 0;
    read_fields(text_, unit_, header_layout, s_.filenam2.span(), s_.datum.span(), s_.typ,
                s_.ipram[0], s_.ipram[1], s_.ipram[2], s_.ipram[3], s_.ipram[4], mon, mpre,
                s_.mtyp.span(), npts, s_.dtyp.span());
    (opt_.first ? s_.mon : s_.mon2) = mon;
    (opt_.first ? s_.mpre : s_.mpre2) = mpre;
    (opt_.first ? s_.npts : s_.npts2) = npts;
    if (npts > max_data) {
      say("File: ", name_, " contains too many points (", npts, ")");
      say("Increase MAX_DATA (", max_data, ")");
      return Ended::too_many_points;
    }
    if (!opt_.first && opt_.listener) opt_.listener->header_line(s_);
  }

  if ((how = line(&any_line)) != Ended::complete || (how = line(&any_line)) != Ended::complete) return how;
  s_.label = text_.substr(0, 50);

  // Twelve free-form values, over as many lines as they take.
  const Branch branch = opt_.header_errors_returned ? on_err_end : on_end;
  int got = 0;
  for (bool continued = false; got < 12; continued = true) {
    if ((how = line(nullptr, continued)) != Ended::complete) return how;
    // Each line is one record of the scan file: a bad value is reported as
    // one of a free-form read of that file.
    ListReader r(text_, branch, unit_);
    while (got < 12) {
      if (got < 4)
        r.item(s_.coll[got]);
      else if (got < 7)
        r.item(s_.mos[got - 4]);
      else if (got == 7)
        r.item(s_.wl);
      else if (got == 8)
        r.item(s_.tmp);
      else if (got == 9)
        r.item(s_.itmp);
      else if (got == 10)
        r.item(s_.hf);
      else
        r.item(s_.scl);
      if (r.outcome() != Outcome::ok) break;
      ++got;
    }
    if (r.finish() == Outcome::error) return bad_header();
  }
  // The tables hold 32 detectors: any other count is refused before a value
  // is stored.
  if (s_.scl < 1 || s_.scl > max_det) {
    say("File: ", name_, " has an unsupported number of detectors (", s_.scl, ")");
    return Ended::bad_detectors;
  }
  s_.delta = instrument::spacing(s_.scl);

  if ((how = line(&any_line)) != Ended::complete) return how;
  // Motor lines. A file without a line for a motor leaves its values at 0,
  // never at those of an earlier scan.
  float* abeg = opt_.first ? s_.abeg : s_.abeg2;
  float* ainc = opt_.first ? s_.ainc : s_.ainc2;
  float* aend = opt_.first ? s_.aend : s_.aend2;
  for (int m = 0; m < 5; ++m) abeg[m] = ainc[m] = aend[m] = 0;
  for (int n = 0; n < 2; ++n) {
    if ((how = line(&motor_layout)) != Ended::complete) return how;
    if (!fields_readable(motor_layout)) return bad_header();
    int32_t m = 0;
    float b = 0, inc = 0, e = 0;
    read_fields(text_, unit_, motor_layout, m, b, inc, e);
    if (m != 3 && m != 4) {
      say("File: ", name_, " has an unexpected motor number (", m, ")");
      return Ended::bad_motor;
    }
    abeg[m] = b;
    ainc[m] = inc;
    aend[m] = e;
  }
  if (!opt_.first && opt_.listener && !opt_.listener->motors(s_)) return Ended::refused;

  if ((how = line(&any_line)) != Ended::complete || (how = factors(s_.scale)) != Ended::complete) return how;
  if ((how = line(&any_line)) != Ended::complete) return how;
  s_.mono = text_.substr(mono_column - 1, 5);
  if ((how = factors(s_.offset)) != Ended::complete) return how;
  if ((how = line(&any_line)) != Ended::complete || (how = line(&any_line)) != Ended::complete) return how;
  return Ended::complete;
}

// The value text that starts at column p (1-based) of w, after any blanks,
// and runs to the next blank or to column ln.
std::string_view value_text(const Line& w, int32_t p, int32_t ln, int32_t* after = nullptr) {
  while (p <= ln && w(static_cast<size_t>(p)) == ' ') ++p;
  int32_t e = p;
  while (e <= ln && w(static_cast<size_t>(e)) != ' ') ++e;
  if (after) *after = e;
  if (p > ln) return {};
  return w.view().substr(static_cast<size_t>(p - 1), static_cast<size_t>(e - p));
}

// The value after the first key ("C=" or "T=") at or after column from;
// false when there is none or it cannot be read.
bool keyed_value(const Line& w, int32_t from, int32_t ln, char key, float& v) {
  for (int32_t p = from; p <= ln && p < static_cast<int32_t>(data_width); ++p) {
    if (w(static_cast<size_t>(p)) != key || w(static_cast<size_t>(p + 1)) != '=') continue;
    // A null value (a lone comma) reads but holds nothing: it is ignored.
    float t = std::numeric_limits<float>::quiet_NaN();
    std::string_view txt = value_text(w, p + 2, ln);
    if (list_read_text(txt, on_err_end, t) != Outcome::ok || std::isnan(t)) return false;
    v = t;
    return true;
  }
  return false;
}

void Reader::marker(const Line& w, int32_t i, float a4t) {
  int32_t ln = w.len();
  int32_t after = 6;
  std::string_view angle = value_text(w, 6, ln, &after);
  float a4 = s_.a4;
  // An unreadable or empty angle leaves the last one read (0 before any).
  if (list_read_text(angle, on_err_end, a4) == Outcome::ok) s_.a4 = a4;
  float diff = s_.a4 - a4t;
  if (std::fabs(diff) > 0.001f) {
    say(concat(msg_, {"Incorrect or angle at point ", w.sub(3, data_width)}));
  }
  if (opt_.listener) opt_.listener->marker(i, s_.a4);
  float t = 0;
  if (keyed_value(w, after, ln, 'C', t) && opt_.listener) opt_.listener->count_time(t);
  if (keyed_value(w, after, ln, 'T', t) && opt_.listener) opt_.listener->temperature(t);
}

// A count written plainly (blanks, an optional sign, up to nine digits, then
// a comma, a blank or the end of the line), as nearly every count is: its
// value and the position after its digits. Anything else is left to the
// free-form reader.
bool plain_count(std::string_view rest, int32_t& v, size_t& end) noexcept {
  size_t k = 0;
  while (k < rest.size() && rest[k] == ' ') ++k;
  bool neg = false;
  if (k < rest.size() && (rest[k] == '-' || rest[k] == '+')) neg = rest[k++] == '-';
  const size_t first = k;
  int32_t x = 0;
  while (k < rest.size() && rest[k] >= '0' && rest[k] <= '9' && k - first < 9) x = x * 10 + (rest[k++] - '0');
  if (k == first) return false;
  if (k < rest.size() && rest[k] != ',' && rest[k] != ' ') return false;
  v = neg ? -x : x;
  end = k;
  return true;
}

// What stands between the end of a count and the next comma (or the end
// of the line) is dropped with it: anything there but blanks and tabs is
// reported (the caller finds it), since the count the line meant may not
// be the one read (87O for 870; a second number between two commas).
// rest: the working line from the count on; comma: where its comma is.
void Reader::ignored_text(std::string_view rest, size_t comma, int32_t j, int32_t i) {
  std::string_view field = rest.substr(0, comma);
  const size_t first = field.find_first_not_of(' ');
  field = field.substr(first, field.find_last_not_of(' ') - first + 1);
  say(concat(msg_, {"Warning: text after a count ignored in ", trimmed(field_), ": "}), field);
  where(j, i);
  ++s_.ignored_texts;
}

Ended Reader::data() {
  Line linein;
  // The working line, from which values are taken at the front: the rest of
  // linein from pos on (linein is blank-padded, so its rest reads as the
  // working line would). Nothing is held before the first line is read.
  size_t pos = data_width;
  size_t last = 0;  // columns of linein up to its last non-blank character
  bool have_line = false;
  s_.iline = 17;
  for (int32_t i = 1; i <= s_.npts; ++i) {
    float a4t = s_.abeg[4] + static_cast<float>(i - 1) * s_.ainc[4];
    for (int32_t j = 1; j <= s_.scl; ++j) {
      for (;;) {
        const std::string_view rest = linein.view().substr(pos);
        if (have_line && !rest.empty() && rest[0] != '$' && (rest[0] != ' ' || !all_blank(rest))) break;
        const LineRead got = read_line(unit_, linein, &last);
        if (got == LineRead::too_long) {
          not_a_scan();
          return Ended::not_a_scan;
        }
        if (got == LineRead::end) {
          say(concat(msg_, {"Error reading file: ", field_}));
          say("Unexpected end of file");
          where(j, i);
          say("file will be truncated to match available data");
          return cut_short(j, i, "truncation", Ended::truncated);
        }
        ++s_.iline;
        pos = 0;
        have_line = true;
        if (linein(1) == '$' && linein.view().substr(2, 3) == "M4=") marker(linein, i, a4t);
      }
      const std::string_view rest = linein.view().substr(pos);
      int32_t v = 0;  // an empty value between commas is 0
      size_t end = 0;
      if (!plain_count(rest, v, end)) {
        ListReader r(rest, on_err_end);
        r.item(v);
        if (r.finish() != Outcome::ok) {
          say(concat(msg_, {"Error reading file: ", field_}));
          say("Error reading number: ", trimmed(rest));
          say("entire line: ", linein.view());
          where(j, i);
          say("remainer of file will be ignored");
          return cut_short(j, i, "unreadable count", Ended::bad_number);
        }
        end = r.value_end();
      }
      s_.idata(i, j) = opt_.first ? v : add_count(s_.idata(i, j), v);
      // The next value starts after the first comma (most often right after
      // this value's digits, or after the blanks that end the line).
      size_t comma = end;
      if (end >= rest.size() || rest[end] != ',') {
        const size_t stop = last > pos ? last - pos : 0;  // blanks only from here on
        while (comma < stop && (rest[comma] == ' ' || rest[comma] == '\t' || rest[comma] == '\r')) ++comma;
        if (comma >= stop) {
          comma = std::string_view::npos;
        } else if (rest[comma] != ',') {
          comma = rest.find(',', comma);
          ignored_text(rest, comma, j, i);
        }
      }
      pos = comma == std::string_view::npos ? data_width : pos + comma + 1;
    }
  }
  return Ended::complete;
}

}  // namespace

Ended read(int unit, std::string_view name, std::string_view field, const ReadOptions& opt, Scan& s) {
  // No count of an earlier result may leak into this one.
  if (opt.first) std::memset(s.cnt, 0, sizeof s.cnt);
  s.ignored_texts = 0;
  Reader r(unit, name, field, opt, s);
  Ended e = r.header();
  if (e != Ended::complete) return e;
  // For the run's record: the points this file's header announces and
  // those of the result it filled.
  const int32_t expected = opt.first ? s.npts : s.npts2;
  e = r.data();
  if (opt.listener) opt.listener->points(expected, s.npts);
  return e;
}

}  // namespace vx::scan
