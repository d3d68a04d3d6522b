/*
 * Writes and reads the GSAS instrument parameter file for bank 1. write emits a fixed sequence of
 * records: a ruler, BANK 1, HTYPE, ICONS with wavelength and zero, I HEAD with the identifier,
 * ITYP with the range, and then three profile blocks. The coefficients of all three blocks derive
 * from one table row, chosen by monochromator and first collimation. parse scans INS records that
 * are file-wide or belong to bank 1. It collects wavelength, zero, range and profile blocks keyed
 * by block number, then reports missing or inconsistent parts. Records share the data file's
 * 80-column CR LF form through split_records and put_record.
 */
#include "instfile.hpp"

#include "field_out.hpp"
#include "gsasfile.hpp"
#include "record_io.hpp"
#include "text.hpp"

namespace vx::inst {

namespace {
const Layout ruler_layout{"(12X,6A10)"};
const Layout bank_layout{"('INS   BANK  ',I5)"};
const Layout htype_layout{"('INS   HTYPE   PNCR')"};
const Layout icons_layout{"('INS  1 ICONS',3F10.5,I10,10X)"};
const Layout head_layout{"('INS  1I HEAD',2X,A4,2X,60X)"};
const Layout ityp_layout{"('INS  1I ITYP',I5,2F10.4,I10)"};
const Layout prcf_head_layout{"('INS  1PRCF',I1,1X,2I5,F10.5,4X,I1,20A1)"};
const Layout prcf_coef_layout{"('INS  1PRCF',2I1,4E15.6)"};
constexpr std::string_view ten = "1234567890";
constexpr std::string_view flag_n = "N";  // refinement flag: not refined

struct ProfileRow {
  const char* mono;
  float col7[4];   // first collimation 7
  float other[4];  // any other first collimation
};
// The last row serves every other monochromator designation.
constexpr ProfileRow profile_table[] = {
    {"GE311", {246.7f, -298.6f, 157.6f, 4.0305f}, {398.5f, -343.2f, 163.0f, 4.0305f}},
    {"SI531", {59.6f, -163.1f, 166.7f, 8.7128f}, {79.4f, -182.4f, 174.0f, 8.7128f}},
    {"", {181.2f, -299.3f, 186.3f, 5.0f}, {239.7f, -298.2f, 180.8f, 5.0f}},
};

void put(int unit, const Text<80>& line) { gsas::put_record(unit, line.view()); }

// Header record of a profile block: type, number of coefficients, the
// peak cut-off, the damping flag and one flag per coefficient.
void prcf_head(Text<80>& line, int32_t iptyp, int32_t ncoef) {
  // Damping is always written as 0 (off).
  const int32_t idamp = 0;
  RecordWriter w(line.span(), prcf_head_layout);
  w.item(iptyp);
  // The type goes out twice: once as the block number after PRCF and once as the profile type,
  // which parse reads back from key[4] and w[0].
  w.item(iptyp);
  w.item(ncoef);
  w.item(0.005f);
  w.item(idamp);
  // One "N" flag is written per coefficient; block 3's 19 flags fit within the layout's 20A1.
  for (int32_t k = 0; k < ncoef; ++k) w.item(flag_n);
  w.finish();
}

// Coefficient record lineno of a block: coef[first-1 .. last-1].
void prcf_coef(Text<80>& line, int32_t iptyp, int32_t lineno, const float* coef,
               int32_t first, int32_t last) {
  RecordWriter w(line.span(), prcf_coef_layout);
  w.item(iptyp);
  w.item(lineno);
  for (int32_t k = first; k <= last; ++k) w.item(coef[k - 1]);
  w.finish();
}

// A profile block: its header record, then the first ncoef coefficients,
// four to a record.
void write_block(int unit, Text<80>& line, int32_t iptyp, int32_t ncoef, const float* coef) {
  prcf_head(line, iptyp, ncoef);
  put(unit, line);
  // Four coefficients go to a record. For example, ncoef 6 gives records 1 (coefficients 1-4) and
  // 2 (5-6); ncoef 19 gives five records, the last holding 17-19.
  for (int32_t first = 1, lineno = 1; first <= ncoef; first += 4, ++lineno) {
    prcf_coef(line, iptyp, lineno, coef, first, first + 3 < ncoef ? first + 3 : ncoef);
    put(unit, line);
  }
}
}  // namespace

void profile_constants(std::string_view mono, int32_t icol1, float* coef4) noexcept {
  // The last row is the default and is never compared. text_equal lets a blank-padded designation
  // such as "GE311   " select the first row.
  const ProfileRow* row = &profile_table[2];
  for (int r = 0; r < 2; ++r)
    if (text_equal(mono, profile_table[r].mono)) row = &profile_table[r];
  const float* c = icol1 == 7 ? row->col7 : row->other;
  for (int k = 0; k < 4; ++k) coef4[k] = c[k];
}

bool require_fit(const Values& v) {
  auto misfit = [](int32_t record, float value) {
    list_write(err_unit, "Value too large for the GSAS instrument parameter file: record", record,
               " value", value);
    return false;
  };
  // Records 4 and 6 are the ICONS and ITYP records in the order write emits them (ruler, BANK,
  // HTYPE, ICONS, HEAD, ITYP).
  if (!fits_f(v.wl1, 10, 5)) return misfit(4, v.wl1);
  if (!fits_f(v.zero, 10, 5)) return misfit(4, v.zero);
  if (!fits_f(v.tmin, 10, 4)) return misfit(6, v.tmin);
  if (!fits_f(v.tmax, 10, 4)) return misfit(6, v.tmax);
  return true;
}

void write(int unit, const Values& v) {
  // The array is zero-filled, so coefficients beyond the four table values are written as 0.
  float coef[max_coef] = {};
  profile_constants(v.mono, v.icol1, coef);

  Text<80> line;
  write_text(line, ruler_layout, ten, ten, ten, ten, ten, ten);
  put(unit, line);
  write_text(line, bank_layout, int32_t{1});
  put(unit, line);
  write_text(line, htype_layout);
  put(unit, line);
  write_text(line, icons_layout, v.wl1, 0.0f, v.zero, int32_t{0});
  put(unit, line);
  write_text(line, head_layout, v.id);
  put(unit, line);
  write_text(line, ityp_layout, int32_t{0}, v.tmin, v.tmax, int32_t{1});
  put(unit, line);

  // Block 1 holds the four table values and two zeros.
  write_block(unit, line, 1, 6, coef);
  // The order matters, because each block reuses the array as the previous step left it. For block
  // 2, the fourth table value moves to coefficient 7 and coefficient 4 becomes 0.
  coef[6] = coef[3];
  coef[3] = 0.0f;
  write_block(unit, line, 2, 12, coef);
  // For block 3, coefficient 7 is overwritten with 0.04 and coefficient 8 is set to 0.03,
  // replacing the moved value.
  coef[6] = 0.04f;
  coef[7] = 0.03f;
  write_block(unit, line, 3, 19, coef);
}

// ---------------------------------------------------------------- reader

namespace {

std::string bad_value(std::string_view what, std::string_view text) {
  if (text.find('*') != std::string_view::npos)
    return std::string(what) + " is a field of asterisks (" + std::string(text) + "): the value did not fit";
  return std::string(what) + " '" + std::string(text) + "' is not a number";
}

// Columns 1-3 INS, 4-6 the bank number (blank for the file-wide records),
// 7-12 the keyword, 13 on the values.
std::string_view columns(std::string_view rec, size_t from, size_t to) {
  // Columns are 1-based and inclusive, and a to of 0 reads to the end. A record ending before from
  // gives an empty view, and one ending inside the range gives a shorter view.
  if (from > rec.size()) return {};
  return rec.substr(from - 1, to == 0 ? std::string_view::npos : to - from + 1);
}

Profile& profile(std::vector<Profile>& ps, int32_t n) {
  // A block is created the first time either its header or a coefficient record names it.
  // Coefficients seen before their header therefore leave record at 0, which is reported after the
  // scan.
  for (Profile& p : ps)
    if (p.number == n) return p;
  ps.push_back(Profile{});
  ps.back().number = n;
  return ps.back();
}

}  // namespace

ReadResult parse(std::string_view bytes) {
  ReadResult r;
  r.opened = true;
  auto add = [&r](int32_t rec, std::string text, bool unreadable) {
    r.problems.push_back({rec, 0, std::move(text), unreadable});
  };
  const std::vector<gsas::Record> recs = gsas::split_records(bytes, r.problems);

  for (const gsas::Record& rec : recs) {
    if (!rec.text.starts_with("INS")) continue;
    const std::string_view bank = strip(columns(rec.text, 4, 6));
    // A blank bank column marks a file-wide record, which is read along with bank 1; records of
    // other banks are skipped.
    if (!bank.empty() && bank != "1") continue;
    const std::string_view key = strip(columns(rec.text, 7, 12));
    const std::string_view values = columns(rec.text, 13, 0);
    const std::vector<std::string_view> w = words(values);

    if (key == "ICONS") {
      r.icons_record = rec.number;
      // A later ICONS record replaces an earlier one, so both flags are reset and only the last
      // record decides.
      r.has_wavelength = r.has_zero = false;
      if (w.empty()) {
        add(rec.number, "ICONS record gives no wavelength", true);
      } else if (!parse_number(w[0], r.wavelength)) {
        add(rec.number, bad_value("ICONS wavelength", w[0]), true);
      } else if (!(r.wavelength > 0.0)) {
        add(rec.number, "ICONS wavelength " + std::string(w[0]) + " is not positive", true);
      } else {
        r.has_wavelength = true;
      }
      // The zero is taken from the third value; the second value is not read.
      if (w.size() < 3)
        add(rec.number, "ICONS record gives no zero (its third value)", true);
      else if (!parse_number(w[2], r.zero))
        add(rec.number, bad_value("ICONS zero", w[2]), true);
      else
        r.has_zero = true;
    } else if (key == "I HEAD") {
      r.head = strip(values);
    } else if (key == "I ITYP") {
      r.has_range = false;
      if (w.size() < 3)
        add(rec.number, "ITYP record gives no two-theta range", true);
      else if (!parse_integer(w[0], r.ityp))
        add(rec.number, bad_value("ITYP type", w[0]), true);
      else if (!parse_number(w[1], r.tmin))
        add(rec.number, bad_value("ITYP lowest two-theta", w[1]), true);
      else if (!parse_number(w[2], r.tmax))
        add(rec.number, bad_value("ITYP highest two-theta", w[2]), true);
      else
        r.has_range = true;
    } else if (key.starts_with("PRCF") && key.size() == 5 && key[4] >= '1' && key[4] <= '9') {
      // PRCFn: type, number of coefficients, peak cut-off, damping and flags.
      Profile& p = profile(r.profiles, key[4] - '0');
      // PRCFn (five characters) is a block header and PRCFnm (six characters) is coefficient
      // record m of block n. For example, "INS  1PRCF12" is record 2 of block 1.
      p.record = rec.number;
      const std::string block = "PRCF" + std::string(1, key[4]);
      if (w.size() < 3)
        add(rec.number, block + " record gives no type, coefficient count and cut-off", true);
      else if (!parse_integer(w[0], p.type))
        add(rec.number, bad_value(block + " profile type", w[0]), true);
      else if (!parse_integer(w[1], p.ncoef))
        add(rec.number, bad_value(block + " coefficient count", w[1]), true);
      else if (!parse_number(w[2], p.cutoff))
        add(rec.number, bad_value(block + " peak cut-off", w[2]), true);
    } else if (key.starts_with("PRCF") && key.size() == 6 && key[4] >= '1' && key[4] <= '9' &&
               key[5] >= '1' && key[5] <= '9') {
      Profile& p = profile(r.profiles, key[4] - '0');
      // Coefficients are appended in record order. The first unreadable value stops that record,
      // and the rest of its values are dropped.
      for (std::string_view v : w) {
        double c = 0.0;
        if (!parse_number(v, c)) {
          add(rec.number, bad_value("profile coefficient " + std::string(key.substr(4)), v), true);
          break;
        }
        p.coef.push_back(c);
      }
    }
  }

  if (r.icons_record == 0) add(0, "no ICONS record: wavelength and zero are missing", true);
  for (const Profile& p : r.profiles) {
    if (p.record == 0) {
      add(0, "profile coefficients of block " + std::to_string(p.number) + " without their PRCF" +
                 std::to_string(p.number) + " record",
          false);
    } else if (p.ncoef != static_cast<int32_t>(p.coef.size())) {
      add(p.record, "PRCF" + std::to_string(p.number) + " announces " + std::to_string(p.ncoef) +
                        " coefficients, the file gives " + std::to_string(p.coef.size()),
          false);
    }
  }
  // Block 1 must give at least three coefficients; the coefficient count it announces does not
  // matter here.
  bool first = false;
  for (const Profile& p : r.profiles)
    if (p.number == 1 && p.coef.size() >= 3) first = true;
  if (!first) add(0, "no profile block 1 with U, V and W (PRCF1 records)", false);
  sort_problems(r.problems);
  return r;
}

ReadResult read_file(const std::string& path) {
  return read_whole_file<ReadResult>(path, file_limit, [](std::string_view bytes) { return parse(bytes); });
}

}  // namespace vx::inst
