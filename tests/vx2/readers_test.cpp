// The checking readers of GSAS data and instrument parameter files: what
// they read, and each fault they find, by record and point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gsasfile.hpp"
#include "pattern_test.hpp"
#include "instfile.hpp"
#include "problems.hpp"

namespace {

using namespace pattern_test;

// One problem a case expects to be reported, matched by record, point, a part of its text and its
// unreadable flag. In the tables, record 0 goes with faults of the file as a whole, such as an
// empty file or a missing BANK record, and point 0 goes with faults of a whole record.
struct Want {
  int record;
  int point;
  std::string fragment;  // part of the problem's text
  // Compared with the problem's own flag. For example, a field of asterisks gives true, while a
  // record ended by a line feed alone gives false.
  bool unreadable;
};

// A named input for the parameterised reader tests: the raw bytes, and the problems expected in
// the order the reader reports them.
struct Case {
  std::string name;
  std::string bytes;
  std::vector<Want> want;
};

// Google Test finds this overload by argument lookup, so a failing case prints its name rather
// than its bytes, which can be long.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The problems are compared pairwise by index, so their order matters.
void expect_problems(const std::vector<vx::Problem>& got, const std::vector<Want>& want) {
  // ASSERT_EQ returns from this function on a count mismatch, so the loop below never indexes past
  // got. The lambda then lists every problem received, as "record/point text", one per line.
  ASSERT_EQ(got.size(), want.size()) << [&] {
    std::string s;
    for (const vx::Problem& p : got) s += std::to_string(p.record) + "/" + std::to_string(p.point) + " " + p.text + "\n";
    return s;
  }();
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].record, want[i].record) << got[i].text;
    EXPECT_EQ(got[i].point, want[i].point) << got[i].text;
    // A substring search, so a wanted fragment need only be part of the text.
    EXPECT_NE(got[i].text.find(want[i].fragment), std::string::npos) << got[i].text;
    EXPECT_EQ(got[i].unreadable, want[i].unreadable) << got[i].text;
  }
}

// ---------------------------------------------------------------- numbers

TEST(ParseNumber, TakesWhatRefinementReadersTake) {
  struct Row {
    const char* field;
    bool ok;
    double value;
  };
  // A row with ok false also requires the output to stay at its sentinel, so a rejected field must
  // leave the value untouched. Blank and empty fields are rejected rather than read as zero, and
  // an overflowing "1e999" is rejected like "nan" and "inf".
  const Row rows[] = {
      {"   3179.", true, 3179.0}, {"     -0.", true, 0.0},    {"0.246700E+03", true, 246.7},
      {"+12", true, 12.0},       {".5", true, 0.5},         {"********", false, 0},
      {"1 2.", false, 0},        {"", false, 0},            {"        ", false, 0},
      {"nan", false, 0},         {"inf", false, 0},         {"1e999", false, 0},
      {"12a.", false, 0},        {"--1", false, 0},         {".", false, 0},
  };
  for (const Row& r : rows) {
    // The sentinel that a failed parse must not overwrite.
    double v = -99.0;
    EXPECT_EQ(vx::parse_number(r.field, v), r.ok) << "'" << r.field << "'";
    // For "     -0." this passes because -0.0 compares equal to 0.0.
    EXPECT_EQ(v, r.ok ? r.value : -99.0) << "'" << r.field << "'";
  }
  int32_t i = 0;
  EXPECT_TRUE(vx::parse_integer("    1613", i));
  EXPECT_EQ(i, 1613);
  EXPECT_FALSE(vx::parse_integer("16.5", i));
  // 99999999999 is outside the int32_t range and "16.5" is not an integer, so both must fail.
  EXPECT_FALSE(vx::parse_integer("99999999999", i));
}

// ---------------------------------------------------------------- data file

TEST(GsasRead, ReadsWhatMerlowWrites) {
  // The records are the title, the parameter-file record, BANK at record 3, and two data records.
  const vx::gsas::ReadResult r = vx::gsas::parse(gsas(seven(), "Pair of detectors"));
  ASSERT_TRUE(r.opened);
  EXPECT_TRUE(r.problems.empty());
  // The title keeps its padding to 80 columns: 17 characters plus 63 spaces.
  EXPECT_EQ(r.title, std::string("Pair of detectors") + std::string(63, ' '));
  EXPECT_EQ(r.parmfile, "small.inst");
  EXPECT_EQ(r.bank_record, 3);
  EXPECT_EQ(r.npnts, 7);
  EXPECT_EQ(r.nrec, 2);
  // Start and step are in hundredths of a degree. Point 0 is therefore at 1000/100 = 10.0 degrees,
  // and point 6 is at 10.0 + 6 × 0.25 = 11.5 degrees.
  EXPECT_EQ(r.start, 1000.0);
  EXPECT_EQ(r.step, 25.0);
  EXPECT_EQ(r.data_records, 2);
  ASSERT_EQ(r.points.size(), 7u);
  EXPECT_DOUBLE_EQ(r.points[0].tth, 10.0);
  EXPECT_DOUBLE_EQ(r.points[6].tth, 11.5);
  EXPECT_EQ(r.points[0].intensity, 3179.0);
  EXPECT_EQ(r.points[0].esd, 31.0);
  EXPECT_EQ(r.points[2].intensity, -12.0);
  // Each 80-column record holds five 16-column pairs. Points 0 to 4 are in record 4 and points 5
  // and 6 are in record 5, which the reader also fills with 3 zero pads (10 slots minus 7 points).
  EXPECT_EQ(r.points[4].record, 4);
  EXPECT_EQ(r.points[5].record, 5);
  ASSERT_EQ(r.pads.size(), 3u);
  EXPECT_EQ(r.pads[0].intensity, 0.0);
  EXPECT_EQ(r.pads[2].record, 5);
}

TEST(GsasRead, WithoutParameterFileRecord) {
  // As written on standard output: the BANK record is record 2.
  const std::string text = rec("Piped") + bank(2, 1) + data({{"5.", "2."}, {"7.", "3."}});
  const vx::gsas::ReadResult r = vx::gsas::parse(text);
  EXPECT_TRUE(r.problems.empty());
  EXPECT_EQ(r.parmfile, "");
  EXPECT_EQ(r.bank_record, 2);
  ASSERT_EQ(r.points.size(), 2u);
  EXPECT_EQ(r.points[1].intensity, 7.0);
}

TEST(GsasRead, FileThatCannotBeOpened) {
  // A missing file is reported as one unreadable problem carrying the system's message, and opened
  // stays false.
  const vx::gsas::ReadResult r = vx::gsas::read_file("/nonexistent/dir/x.gsas");
  EXPECT_FALSE(r.opened);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_TRUE(r.problems[0].unreadable);
  EXPECT_NE(r.problems[0].text.find("No such file"), std::string::npos);
}

class GsasFaults : public testing::TestWithParam<Case> {};

TEST_P(GsasFaults, Reported) {
  const vx::gsas::ReadResult r = vx::gsas::parse(GetParam().bytes);
  // parse receives the bytes directly, so opened holds even when the bytes are faulty.
  EXPECT_TRUE(r.opened);
  expect_problems(r.problems, GetParam().want);
}

// Removes the CR before the LF that ends the given record. The loop skips record − 1 line feeds;
// for record 2 it passes one, then erases the CR of the next CR LF.
std::string with_lf_only(std::string s, int record) {
  size_t pos = 0;
  for (int k = 1; k < record; ++k) pos = s.find('\n', pos) + 1;
  const size_t cr = s.find("\r\n", pos);
  return s.erase(cr, 1);
}

// The lambda names each test after Case::name, so those names must be letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, GsasFaults,
    testing::Values(
        Case{"empty", "", {{0, 0, "empty file", true}}},
        Case{"no_bank", rec("Title") + rec("no bank here"), {{0, 0, "no BANK record", true}}},
        Case{"lf_only", with_lf_only(gsas(seven()), 2), {{2, 0, "line feed only", false}}},
        Case{"short_record",
             rec("T") + rec("Instrument parameter file:small.inst") + bank(2, 1) +
                 std::string("     10.      3.     20.      4.\r\n"),
             {{4, 0, "32 characters, not 80", false}}},
        Case{"long_record", rec("T") + bank(1, 1) + data({{"1.", "1."}}).insert(80, "  "),
             {{3, 0, "82 characters", false}}},
        Case{"no_line_end_at_the_end", [] {
               std::string s = gsas(seven());
               // Drops the final CR LF, so record 5, the last data record, has no line end.
               s.resize(s.size() - 2);
               return s;
             }(),
             {{5, 0, "not ended by CR LF", false}}},
        Case{"asterisks", gsas({{"1.", "1."}, {"2.", "1."}, {"********", "99."}}),
             {{4, 3, "intensity is a field of asterisks (********)", true}}},
        Case{"asterisks_in_esd", gsas({{"1.", "1."}, {"2.", "********"}}),
             {{4, 2, "ESD is a field of asterisks", true}}},
        Case{"not_a_number", gsas({{"1.", "1."}, {"12a.", "1."}}), {{4, 2, "intensity '12a.' is not a number", true}}},
        Case{"bank_std", rec("T") + rec("BANK 1 2 1 CONST 1000 25 0 0 STD") + data({{"1.", "1."}}),
             {{2, 0, "data type 'STD' is not ESD", true}}},
        Case{"bank_without_type", rec("T") + rec("BANK 1 2 1 CONST 1000 25 0 0") + data({{"1.", "1."}}),
             {{2, 0, "no data type", true}}},
        Case{"bank_not_const", rec("T") + rec("BANK 1 2 1 RALF 1000 25 0 0 ESD") + data({{"1.", "1."}}),
             {{2, 0, "bin type 'RALF' is not CONST", true}}},
        Case{"bank_asterisks", rec("T") + rec("BANK 1 2 1 CONST ********** 25 0 0 ESD") + data({{"1.", "1."}}),
             {{2, 0, "BANK start is a field of asterisks", true}}},
        Case{"bank_too_short", rec("T") + rec("BANK 1 7") + data({{"1.", "1."}}),
             {{2, 0, "BANK record has 2 items", true}}},
        Case{"bank_zero_points", rec("T") + bank(0, 1, 0, 0) + data({{"0.", "0."}}),
             {{2, 0, "point count 0 is not positive", true}, {2, 0, "step 0.00 is not positive", true}}},
        Case{"records_missing", rec("T") + bank(12, 3) + data(seven()),
             {{2, 0, "gives 3 data records, the file holds 2", false},
              {2, 0, "hold 10 of the 12 points", true}}},
        Case{"record_count_wrong", rec("T") + bank(7, 3) + data(seven()),
             {{2, 0, "gives 3 data records, but 7 points fill 2", false},
              {2, 0, "gives 3 data records, the file holds 2", false}}},
        Case{"extra_record", rec("T") + bank(5, 1) + data(seven()),
             {{2, 0, "gives 1 data records, the file holds 2", false}}},
        Case{"second_bank", rec("T") + bank(2, 1) + data({{"1.", "1."}}) + rec("BANK  2") + data({{"1.", "1."}}),
             {{4, 0, "a second BANK record", false}}}),
    [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// The third pair lacks its ESD field, which is read as 0. The short record is still reported, but
// not as an unreadable problem, so first_unreadable finds none.
TEST(GsasRead, BlankFieldOfShortRecordReadsAsZero) {
  const std::string text = rec("T") + bank(2, 1) + "     10.      3.     20.\r\n";
  const vx::gsas::ReadResult r = vx::gsas::parse(text);
  ASSERT_EQ(r.points.size(), 2u);
  EXPECT_EQ(r.points[1].intensity, 20.0);
  EXPECT_EQ(r.points[1].esd, 0.0);
  EXPECT_EQ(vx::first_unreadable(r.problems), nullptr);
}

// ---------------------------------------------------------------- instrument file

TEST(InstRead, ReadsWhatMerlowWrites) {
  // In this fixture, ICONS is record 4, and there are three profile blocks whose types 1 to 3
  // announce 6, 12 and 19 coefficients.
  const vx::inst::ReadResult r = vx::inst::parse(fixture("e2e/cases/merlow_gap/after/gap.inst"));
  ASSERT_TRUE(r.opened);
  EXPECT_TRUE(r.problems.empty());
  EXPECT_EQ(r.icons_record, 4);
  EXPECT_TRUE(r.has_wavelength);
  EXPECT_TRUE(r.has_zero);
  ASSERT_TRUE(r.has_range);
  ASSERT_EQ(r.profiles.size(), 3u);
  const int ncoef[] = {6, 12, 19};
  for (size_t b = 0; b < 3; ++b) {
    EXPECT_EQ(r.profiles[b].number, static_cast<int>(b + 1));
    EXPECT_EQ(r.profiles[b].type, static_cast<int>(b + 1));
    EXPECT_EQ(r.profiles[b].ncoef, ncoef[b]);
    EXPECT_EQ(r.profiles[b].coef.size(), static_cast<size_t>(ncoef[b]));
    EXPECT_EQ(r.profiles[b].cutoff, 0.005);
  }
}

TEST(InstRead, ValuesOfTheRecords) {
  std::string text = pair_inst();
  text = replace_line(text, 4, rec("INS  1 ICONS   2.07870   0.00000  -0.02320         0").substr(0, 81));
  text = replace_line(text, 5, rec("INS  1I HEAD  AB12").substr(0, 81));
  text = replace_line(text, 6, rec("INS  1I ITYP    0    3.1000  164.3000         1").substr(0, 81));
  const vx::inst::ReadResult r = vx::inst::parse(text);
  EXPECT_TRUE(r.problems.empty());
  // The wavelength is the first ICONS field and the zero is the third; the second field, 0.00000,
  // is not among the values checked. The ITYP record gives ityp 0, then tmin and tmax.
  EXPECT_EQ(r.wavelength, 2.0787);
  EXPECT_EQ(r.zero, -0.0232);
  EXPECT_EQ(r.head, "AB12");
  EXPECT_EQ(r.ityp, 0);
  EXPECT_EQ(r.tmin, 3.1);
  EXPECT_EQ(r.tmax, 164.3);
  ASSERT_FALSE(r.profiles.empty());
  ASSERT_EQ(r.profiles[0].coef.size(), 6u);
  EXPECT_EQ(r.profiles[0].coef[1], -298.6);  // as written: 0.246700E+03  -0.298600E+03 ...
}

class InstFaults : public testing::TestWithParam<Case> {};

// Unlike the GSAS table, opened is not checked here.
TEST_P(InstFaults, Reported) {
  const vx::inst::ReadResult r = vx::inst::parse(GetParam().bytes);
  expect_problems(r.problems, GetParam().want);
}

// Record n of the instrument file replaced by text (80 columns, CR LF).
std::string inst_with(int n, const std::string& text) { return replace_line(pair_inst(), n, rec(text).substr(0, 81)); }

// In the two-record instrument file, profile block 1 is announced at record 7, and its
// coefficients fill record 8 with four values and record 9 with two. Keeping only one value on
// record 9 therefore gives 4 + 1 = 5 of the 6. Asterisks in the third field of record 8 leave 2 +
// 2 = 4, with the asterisks reported at record 8.
INSTANTIATE_TEST_SUITE_P(
    Table, InstFaults,
    testing::Values(
        Case{"no_icons", inst_with(4, "INS  1 IRADT   0"), {{0, 0, "no ICONS record", true}}},
        Case{"wavelength_asterisks", inst_with(4, "INS  1 ICONS**********   0.00000   0.00000         0"),
             {{4, 0, "ICONS wavelength is a field of asterisks", true}}},
        Case{"wavelength_zero", inst_with(4, "INS  1 ICONS   0.00000   0.00000   0.00000         0"),
             {{4, 0, "wavelength 0.00000 is not positive", true}}},
        Case{"no_zero", inst_with(4, "INS  1 ICONS   1.54000   0.00000"), {{4, 0, "no zero", true}}},
        Case{"zero_unreadable", inst_with(4, "INS  1 ICONS   1.54000   0.00000       abc         0"),
             {{4, 0, "ICONS zero 'abc' is not a number", true}}},
        Case{"empty_icons", inst_with(4, "INS  1 ICONS"),
             {{4, 0, "no wavelength", true}, {4, 0, "no zero", true}}},
        Case{"coefficient_missing", inst_with(9, "INS  1PRCF12   0.000000E+00"),
             {{7, 0, "PRCF1 announces 6 coefficients, the file gives 5", false}}},
        Case{"coefficient_unreadable", inst_with(8, "INS  1PRCF11   0.239700E+03  -0.298200E+03   ***************"),
             {{7, 0, "announces 6 coefficients, the file gives 4", false},
              {8, 0, "profile coefficient 11 is a field of asterisks", true}}},
        Case{"no_first_block",
             [] {
               std::string s = pair_inst();
               // Replacing records 7 to 9 removes the whole first profile block. This is reported
               // at record 0 as a fault of the whole file, but not as an unreadable one.
               for (int n = 7; n <= 9; ++n) s = replace_line(s, n, rec("INS   OTHER").substr(0, 81));
               return s;
             }(),
             {{0, 0, "no profile block 1", false}}},
        Case{"lf_only", [] {
               std::string s = pair_inst();
               // Erases the first CR in the file, which belongs to record 1.
               return s.erase(s.find("\r\n"), 1);
             }(),
             {{1, 0, "line feed only", false}}}),
    [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
