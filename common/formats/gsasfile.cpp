/*
 * Writes and reads the GSAS data file. require_fit checks every numeric field before write emits
 * the title card, the optional parameter-file record, the BANK record with start and step in
 * centidegrees, and the data records of five pairs, each through put_record. The reader splits the
 * bytes into records and finds the BANK record past any header records. It checks the BANK items
 * and the angles they imply, then reads the pairs after it into points and pads. Every finding
 * becomes a Problem, and the list is sorted before parse returns.
 */
#include "gsasfile.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "field_out.hpp"
#include "numeric.hpp"
#include "record_io.hpp"
#include "text.hpp"

namespace vx::gsas {

namespace {
constexpr std::string_view cr = "\r";
}  // namespace

void put_record(int unit, std::string_view line) { vx::write(unit, record_layout, line, cr); }

// The result is a whole number held as a float, so the F10.2 fields of the BANK record always show
// .00.
float centidegrees(float degrees) noexcept { return static_cast<float>(nint(degrees * 100.0f)); }

bool require_fit(const Data& d) {
  // Records: the title card, the parameter-file record when present, BANK.
  const int32_t bank = d.with_parmfile ? 3 : 2;
  auto misfit = [&](int32_t record, int32_t point, float v) {
    list_write(err_unit, "Value too large for the GSAS data file: record", record, " point", point,
               " value", v);
    return false;
  };
  const float sstart = centidegrees(d.tstart), sstep = centidegrees(d.gstep);
  if (!fits_f(sstart, 10, 2)) return misfit(bank, 0, d.tstart);
  if (!fits_f(sstep, 10, 2)) return misfit(bank, 0, d.gstep);
  for (int32_t n = 1; n <= d.npnts; ++n) {
    // For example, with the BANK record as record 2, points 1 to 5 lie in record 3 and point 6
    // lies in record 4.
    const int32_t record = bank + (n - 1) / pairs_per_record + 1;
    const float f = d.fintv[static_cast<size_t>(n - 1)], s = d.sigv[static_cast<size_t>(n - 1)];
    if (!fits_f(f, 8, 0)) return misfit(record, n, f);
    if (!fits_f(s, 8, 0)) return misfit(record, n, s);
  }
  return true;
}

void write(int unit, const Data& d) {
  // For example, 12 points give (12-1)/5+1 = 3 records; the last record holds points 11 to 15, and
  // 13 to 15 are padding.
  const int32_t irec = data_records(d.npnts);
  const float sstart = centidegrees(d.tstart);
  const float sstep = centidegrees(d.gstep);

  Text<record_width> line;
  put_record(unit, d.title_card);
  if (d.with_parmfile) {
    write_text(line, parm_layout, parm_label, trimmed(d.parmfile));
    put_record(unit, line);
  }
  write_text(line, bank_layout, d.npnts, irec, sstart, sstep);
  put_record(unit, line);

  for (int32_t i = 1; i <= irec; ++i) {
    RecordWriter w(line.span(), pairs_layout);
    // Record i carries points 5i-4 to 5i, so record 2 carries points 6 to 10.
    for (int32_t n = pairs_per_record * i - 4; n <= pairs_per_record * i; ++n) {
      // Positions beyond npnts are padding: written as an undefined point,
      // never as whatever the tables hold there.
      const bool inside = n <= d.npnts;
      w.item(inside ? d.fintv[static_cast<size_t>(n - 1)] : 0.0f);
      w.item(inside ? d.sigv[static_cast<size_t>(n - 1)] : 0.0f);
    }
    w.finish();
    put_record(unit, line);
  }
}

// ---------------------------------------------------------------- reader

namespace {

std::string fmt(const char* format, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

// What is wrong with a field that is not a number: a field of asterisks is
// a value that did not fit its width when it was written.
std::string bad_field(std::string_view what, std::string_view field) {
  const std::string text(strip(field));
  if (text.find('*') != std::string::npos)
    return std::string(what) + " is a field of asterisks (" + text + "): the value did not fit";
  return std::string(what) + " '" + text + "' is not a number";
}

// A field of a data record; what lies beyond the record's end reads as blank.
std::string_view field_at(std::string_view rec, size_t from, size_t width) {
  // A record shorter than the field's start gives an empty view, which the caller reads as a blank
  // field. A record ending inside the field gives a shorter view.
  if (from >= rec.size()) return {};
  return rec.substr(from, width);
}

// Two-theta of every point within -180 to 180 degrees, and each point on
// an angle of its own as a reader holding angles in single precision
// computes them (start + i * step, hundredths of a degree): a start or
// step that breaks either puts points at wrong angles, or several points
// at one. Reports the first fault of points 1..npnts through fault.
template <class Fault>
void angle_faults(double start, double step, int32_t npnts, std::string_view start_text, std::string_view step_text,
                  Fault fault) {
  // The limit is in centidegrees, 18000, because start and step are compared as read from the BANK
  // record.
  const double limit = 100.0 * max_two_theta;
  const std::string start_s(start_text), step_s(step_text);
  // Written as a negation, so a NaN start or last angle is also reported.
  if (!(std::fabs(start) <= limit)) {
    fault(fmt("BANK start %s (hundredths of a degree) puts point 1 at %g degrees: two-theta must lie between -%g "
              "and %g",
              start_s.c_str(), start / 100.0, max_two_theta, max_two_theta));
    return;
  }
  // With a single point, the start check alone decides.
  if (npnts < 2) return;
  const double last = start + static_cast<double>(npnts - 1) * step;
  if (!(std::fabs(last) <= limit)) {
    fault(fmt("BANK start %s and step %s put point %d at %g degrees: two-theta must lie between -%g and %g",
              start_s.c_str(), step_s.c_str(), npnts, last / 100.0, max_two_theta, max_two_theta));
    return;
  }
  // Each angle is computed in double and then rounded to float, and consecutive floats must
  // strictly increase. For example, near 1000 centidegrees floats are about 6e-5 apart, so a step
  // of 0.00001 puts two points on one float.
  float before = static_cast<float>(start);
  for (int32_t i = 1; i < npnts; ++i) {
    const float at = static_cast<float>(start + static_cast<double>(i) * step);
    if (!(at > before)) {
      char num[32];
      // The float is printed in its shortest form; the buffer has no terminator, so the width is
      // passed through %.*s.
      const auto end = std::to_chars(num, num + sizeof num, at).ptr;
      fault(fmt("BANK step %s does not separate points %d and %d in single precision: both lie at %.*s "
                "hundredths of a degree",
                step_s.c_str(), i, i + 1, static_cast<int>(end - num), num));
      return;
    }
    before = at;
  }
}

}  // namespace

std::vector<Record> split_records(std::string_view bytes, std::vector<Problem>& problems) {
  std::vector<Record> recs;
  size_t pos = 0;
  int32_t n = 0;
  while (pos < bytes.size()) {
    const size_t lf = bytes.find('\n', pos);
    const bool ended = lf != std::string_view::npos;
    std::string_view text = bytes.substr(pos, (ended ? lf : bytes.size()) - pos);
    ++n;
    // Only one trailing CR is removed, so the width check counts the record without its line
    // ending.
    const bool cr = !text.empty() && text.back() == '\r';
    if (cr) text.remove_suffix(1);
    if (!ended)
      problems.push_back({n, 0, "record is not ended by CR LF: the file stops inside it", false});
    else if (!cr)
      problems.push_back({n, 0, "record ends with a line feed only, not CR LF", false});
    if (text.size() != static_cast<size_t>(record_width))
      problems.push_back({n, 0, fmt("record has %zu characters, not %d", text.size(), record_width), false});
    recs.push_back({n, text});
    // A file that ends with a line feed gives no trailing empty record, because the loop stops
    // when pos reaches the end.
    pos = ended ? lf + 1 : bytes.size();
  }
  return recs;
}

ReadResult parse(std::string_view bytes) {
  ReadResult r;
  r.opened = true;
  const std::vector<Record> recs = split_records(bytes, r.problems);
  auto add = [&r](int32_t rec, int32_t point, std::string text, bool unreadable) {
    r.problems.push_back({rec, point, std::move(text), unreadable});
  };
  auto finish = [&r]() -> ReadResult {
    sort_problems(r.problems);
    return std::move(r);
  };
  if (recs.empty()) {
    add(0, 0, "empty file: no title card and no BANK record", true);
    return finish();
  }
  // The BANK search below starts at record 2, so a BANK record placed first is taken as the title.
  r.title = recs[0].text;

  size_t k = 1;
  for (; k < recs.size(); ++k) {
    const std::string_view t = recs[k].text;
    if (t.starts_with("BANK")) break;
    // Records before BANK that are neither the parameter-file record nor BANK are skipped. A later
    // parameter-file record replaces an earlier one.
    if (t.starts_with(parm_label)) {
      r.parmfile = strip(t.substr(parm_label.size()));
      r.parm_record = recs[k].number;
    }
  }
  if (k == recs.size()) {
    add(0, 0, "no BANK record", true);
    return finish();
  }

  // BANK ibank npnts nrec CONST start step 0 0 ESD, blank-separated.
  const Record& bank = recs[k];
  r.bank_record = bank.number;
  const std::vector<std::string_view> w = words(bank.text);
  bool bank_ok = true;
  auto bank_fault = [&](std::string text) {
    add(bank.number, 0, std::move(text), true);
    bank_ok = false;
  };
  // w[0] is "BANK" itself, so the items counted exclude it. The bank number in w[1] is not
  // checked.
  if (w.size() < 7) {
    bank_fault(fmt("BANK record has %zu items; it needs the bank number, point count, record count, "
                   "CONST, start and step",
                   w.size() - 1));
  } else {
    if (!parse_integer(w[2], r.npnts))
      bank_fault(bad_field("BANK point count", w[2]));
    else if (r.npnts <= 0)
      bank_fault(fmt("BANK point count %d is not positive", r.npnts));
    if (!parse_integer(w[3], r.nrec))
      bank_fault(bad_field("BANK record count", w[3]));
    else if (r.nrec <= 0)
      bank_fault(fmt("BANK record count %d is not positive", r.nrec));
    if (w[4] != "CONST")
      bank_fault("BANK bin type '" + std::string(w[4]) + "' is not CONST: no constant step to read");
    if (!parse_number(w[5], r.start)) bank_fault(bad_field("BANK start", w[5]));
    if (!parse_number(w[6], r.step))
      bank_fault(bad_field("BANK step", w[6]));
    else if (!(r.step > 0.0))
      bank_fault("BANK step " + std::string(w[6]) + " is not positive");
    // Without a data type the records are read as ten intensities each.
    const std::string_view type = w.size() > 7 ? w.back() : std::string_view();
    if (type.empty() || type.find_first_of("0123456789.") != std::string_view::npos)
      bank_fault("BANK record gives no data type: the records would be read as ten intensities, not ESD pairs");
    else if (type != "ESD")
      bank_fault("BANK data type '" + std::string(type) + "' is not ESD: the records would not be read as pairs");
    // Angles are checked only when every BANK item read correctly, since otherwise start, step or
    // the count may be meaningless.
    if (bank_ok) {
      // The points the data records can hold: never more than the file's records give room for.
      const int32_t room = static_cast<int32_t>(recs.size() - k - 1) * pairs_per_record;
      angle_faults(r.start, r.step, std::min(r.npnts, room), w[5], w[6], bank_fault);
    }
  }

  int32_t pair = 0;
  for (size_t d = k + 1; d < recs.size(); ++d) {
    const Record& rec = recs[d];
    if (rec.text.starts_with("BANK")) {
      add(rec.number, 0, "a second BANK record: only the first bank is read", false);
      break;
    }
    ++r.data_records;
    // Data records are still counted when the BANK record is faulty, so the count can be reported,
    // but their fields are not read.
    if (!bank_ok) continue;
    for (size_t f = 0; f < static_cast<size_t>(pairs_per_record); ++f) {
      ++pair;
      Point p;
      p.record = rec.number;
      // For example, start 1000, step 5 and pair 3 give (1000 + 2*5)/100 = 10.1 degrees.
      p.tth = (r.start + static_cast<double>(pair - 1) * r.step) / 100.0;
      const int32_t point = pair;
      auto value = [&](std::string_view what, size_t from, double& v) {
        const std::string_view field = field_at(rec.text, from, 8);
        // A blank field leaves the value at zero; a blank ESD therefore marks the point undefined.
        if (strip(field).empty()) return;  // blank reads as zero; the record width is reported
        if (!parse_number(field, v)) add(rec.number, point, bad_field(what, field), true);
      };
      value("intensity", 16 * f, p.intensity);
      value("ESD", 16 * f + 8, p.esd);
      // For example, with npnts 12 the pairs 13 to 15 of the third record go to pads.
      if (pair <= r.npnts)
        r.points.push_back(p);
      else
        r.pads.push_back(p);
    }
  }

  if (bank_ok) {
    const int32_t need = data_records(r.npnts);
    // The announced record count is checked twice and separately: against the count the points
    // need, and against the count the file holds. Both mismatches are only warnings.
    if (r.nrec != need)
      add(bank.number, 0, fmt("BANK record gives %d data records, but %d points fill %d", r.nrec, r.npnts, need),
          false);
    if (r.data_records != r.nrec)
      add(bank.number, 0, fmt("BANK record gives %d data records, the file holds %d", r.nrec, r.data_records),
          false);
    // Too few points is the only count fault marked unreadable.
    if (static_cast<int32_t>(r.points.size()) < r.npnts)
      add(bank.number, 0,
          fmt("the data records hold %zu of the %d points the BANK record gives", r.points.size(), r.npnts), true);
  }
  return finish();
}

ReadResult read_file(const std::string& path) {
  return read_whole_file<ReadResult>(path, file_limit, [](std::string_view bytes) { return parse(bytes); });
}

}  // namespace vx::gsas
