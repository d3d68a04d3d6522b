// vx2 check: each rule found in a small hand-made file, by record and
// point, and nothing reported on what merlow writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pattern_test.hpp"

namespace {

using namespace pattern_test;
using vxtest::TempDir;
using vxtest::write_file;

// One row of the rule table: a data file's text, the instrument file to put beside it, and the
// report check must print for them.
struct RuleCase {
  std::string name;
  std::string gsas;                 // small.gsas
  std::string inst;                 // small.inst beside it; empty: none
  std::vector<std::string> lines;   // the report, exactly
};

// Lets gtest show only the case's name in failure messages, rather than a dump of the whole struct
// with both file texts.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// Splits on '\n' and drops the newlines; a final newline adds no empty last line. For example,
// "a\nb\n" gives {"a", "b"}, "a\n\nb" gives {"a", "", "b"}, and "" gives {}.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t nl = s.find('\n', pos);
    out.push_back(s.substr(pos, nl - pos));
    // When no newline is left, the tail has just been pushed whole, and jumping to the end stops
    // the loop.
    pos = nl == std::string::npos ? s.size() : nl + 1;
  }
  return out;
}

// A value-parameterized fixture: each RuleCase listed in the instantiation below runs as its own
// test.
class CheckRule : public testing::TestWithParam<RuleCase> {};

// Every row holds at least one problem, so check must exit 1 and report only on standard output,
// with nothing on standard error.
TEST_P(CheckRule, FoundWithRecordAndPoint) {
  const RuleCase& c = GetParam();
  TempDir dir;
  write_file(dir / "small.gsas", c.gsas);
  // An empty inst leaves no instrument file beside the data, which is what the
  // parameter_file_not_beside row relies on.
  if (!c.inst.empty()) write_file(dir / "small.inst", c.inst);
  const vxtest::RunResult r = run(dir, {"check", "small.gsas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lines_of(r.out), c.lines);
}

// Record numbers here match the ones in the report, as ProblemsOfBothFilesInRecordOrder shows by
// replacing record 1 and seeing it reported as record 1.
std::string seven_with(int record, const std::string& text) {
  return replace_line(gsas(seven()), record, text);
}

// Each row's name becomes its test's name. The report lines are compared as a list, so both their
// order and their count matter. Rows built with seven_with change a single record of the sound
// seven-point file. Worked counts from the BANK rows: five pairs fill one data record, so 12
// points need 3 records and the 2 present hold 10 of them, while 7 points need 2 records against
// the 1 claimed. In record_width, 79 characters come before the \r. In line_end, the record has
// its full 80 characters but no \r. A single flaw can raise two rules, as pad_pair_with_zero_esd
// shows.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckRule,
    testing::Values(
        RuleCase{"zero_esd_on_positive_intensity",
                 gsas({{"3179.", "31."}, {"5.", "0."}, {"0.", "0."}, {"-4.", "0."}}),
                 pair_inst(),
                 {"small.gsas: record 4, point 2: positive intensity 5 with ESD 0.: the reader divides by the "
                  "ESD and the file fails to load"}},
        RuleCase{"asterisks",
                 gsas({{"1.", "1."}, {"2.", "1."}, {"-*******", "99."}}),
                 pair_inst(),
                 {"small.gsas: record 4, point 3: intensity is a field of asterisks (-*******): the value did not "
                  "fit"}},
        RuleCase{"pad_pair_not_zero",
                 seven_with(5, rec("    978.     61.     15.      4.      0.      0.      3.      1.      0.      0.")
                                   .substr(0, 81)),
                 pair_inst(),
                 {"small.gsas: record 5, point 9: pad pair after the last point holds 3. 1., not 0. 0.: readers "
                  "that ignore the point count take it as a point"}},
        RuleCase{"pad_pair_with_zero_esd",
                 seven_with(5, rec("    978.     61.     15.      4.      0.      0.      0.      0.      2.      0.")
                                   .substr(0, 81)),
                 pair_inst(),
                 {"small.gsas: record 5, point 10: pad pair after the last point holds 2. 0., not 0. 0.: readers "
                  "that ignore the point count take it as a point",
                  "small.gsas: record 5, point 10: positive intensity 2 with ESD 0.: the reader divides by the "
                  "ESD and the file fails to load"}},
        RuleCase{"no_point_of_weight",
                 gsas({{"0.", "0."}, {"0.", "0."}, {"-4.", "0."}}),
                 pair_inst(),
                 {"small.gsas: record 3: no point of the 3 has an ESD above 0.: the pattern holds nothing to "
                  "refine"}},
        RuleCase{"bank_point_count",
                 seven_with(3, bank(12, 2).substr(0, 81)),
                 pair_inst(),
                 {"small.gsas: record 3: BANK record gives 2 data records, but 12 points fill 3",
                  "small.gsas: record 3: the data records hold 10 of the 12 points the BANK record gives"}},
        RuleCase{"bank_record_count",
                 seven_with(3, bank(7, 1).substr(0, 81)),
                 pair_inst(),
                 {"small.gsas: record 3: BANK record gives 1 data records, but 7 points fill 2",
                  "small.gsas: record 3: BANK record gives 1 data records, the file holds 2"}},
        // Angles a reader computes from the BANK record: start beyond any
        // angle, a step that leaves points at one angle, a step below zero.
        RuleCase{"bank_start_beyond_any_angle",
                 seven_with(3, rec("BANK  1        7       2 CONST 1e38 25.00 0 0 ESD").substr(0, 81)),
                 pair_inst(),
                 {"small.gsas: record 3: BANK start 1e38 (hundredths of a degree) puts point 1 at 1e+36 degrees: "
                  "two-theta must lie between -180 and 180"}},
        RuleCase{"bank_last_point_beyond_any_angle",
                 seven_with(3, bank(7, 2, 1000, 5000).substr(0, 81)),
                 pair_inst(),
                 {"small.gsas: record 3: BANK start 1000.00 and step 5000.00 put point 7 at 310 degrees: two-theta "
                  "must lie between -180 and 180"}},
        RuleCase{"bank_step_too_fine",
                 seven_with(3, rec("BANK  1        7       2 CONST 1000.00 0.00001 0 0 ESD").substr(0, 81)),
                 pair_inst(),
                 {"small.gsas: record 3: BANK step 0.00001 does not separate points 1 and 2 in single precision: "
                  "both lie at 1000 hundredths of a degree"}},
        RuleCase{"bank_step_not_positive",
                 seven_with(3, bank(7, 2, 1000, -25).substr(0, 81)),
                 pair_inst(),
                 {"small.gsas: record 3: BANK step -25.00 is not positive"}},
        // Record 2 names the file a refinement program opens beside the data.
        RuleCase{"parameter_file_not_beside",
                 gsas(seven()),
                 "",
                 {"small.gsas: record 2: names the instrument parameter file 'small.inst', which is not beside the "
                  "data file"}},
        RuleCase{"parameter_file_name_cut",
                 seven_with(2, rec("Instrument parameter file:" + std::string(45, 'a') + ".inst").substr(0, 81)),
                 pair_inst(),
                 {"small.gsas: record 2: names the instrument parameter file '" + std::string(45, 'a') +
                  ".inst', which is not beside the data file (the name fills the record's 50 characters: it may "
                  "have been cut)"}},
        RuleCase{"record_width",
                 seven_with(4, "   3179.     31.      0.      0.    -12.      4.   6848.    122.      0.     0.\r"),
                 pair_inst(),
                 {"small.gsas: record 4: record has 79 characters, not 80"}},
        RuleCase{"line_end",
                 seven_with(2, std::string("Instrument parameter file:small.inst") + std::string(44, ' ')),
                 pair_inst(),
                 {"small.gsas: record 2: record ends with a line feed only, not CR LF"}},
        RuleCase{"wavelength_unreadable",
                 gsas(seven()),
                 replace_line(pair_inst(), 4, rec("INS  1 ICONS**********   0.00000   0.00000         0").substr(0, 81)),
                 {"small.inst: record 4: ICONS wavelength is a field of asterisks (**********): the value did not "
                  "fit"}},
        RuleCase{"zero_missing",
                 gsas(seven()),
                 replace_line(pair_inst(), 4, rec("INS  1 ICONS   1.54000").substr(0, 81)),
                 {"small.inst: record 4: ICONS record gives no zero (its third value)"}},
        RuleCase{"no_icons",
                 gsas(seven()),
                 replace_line(pair_inst(), 4, rec("INS  1 IRADT  0").substr(0, 81)),
                 {"small.inst: no ICONS record: wavelength and zero are missing"}}),
    [](const testing::TestParamInfo<RuleCase>& i) { return i.param.name; });

// A second operand replaces the instrument file beside the data. Only other.inst is reported, even
// though a sound small.inst sits in the same directory. A bare "INS  1 ICONS" record lacks both
// values, so it yields two lines.
TEST(Check, InstrumentFileGivenOnTheCommandLine) {
  TempDir dir;
  write_file(dir / "small.gsas", gsas(seven()));
  write_file(dir / "small.inst", pair_inst());
  write_file(dir / "other.inst", replace_line(pair_inst(), 4, rec("INS  1 ICONS").substr(0, 81)));
  const vxtest::RunResult r = run(dir, {"check", "small.gsas", "other.inst"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "other.inst: record 4: ICONS record gives no wavelength\n"
            "other.inst: record 4: ICONS record gives no zero (its third value)\n");
}

// The data file's problems come first, in record and point order, and then the instrument file's.
// The 5-character title record without CR yields two lines, points 2, 3 and 4 one each, and the
// bare ICONS record two more, seven in all. Only the start of l[5] is checked.
TEST(Check, ProblemsOfBothFilesInRecordOrder) {
  TempDir dir;
  std::string g = gsas({{"1.", "1."}, {"9.", "0."}, {"********", "1."}, {"4.", "0."}});
  g = replace_line(g, 1, "Title");
  write_file(dir / "small.gsas", g);
  write_file(dir / "small.inst", replace_line(pair_inst(), 4, rec("INS  1 ICONS").substr(0, 81)));
  const vxtest::RunResult r = run(dir, {"check", "small.gsas"});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> l = lines_of(r.out);
  ASSERT_EQ(l.size(), 7u) << r.out;
  EXPECT_EQ(l[0], "small.gsas: record 1: record ends with a line feed only, not CR LF");
  EXPECT_EQ(l[1], "small.gsas: record 1: record has 5 characters, not 80");
  EXPECT_NE(l[2].find("record 4, point 2: positive intensity 9"), std::string::npos);
  EXPECT_NE(l[3].find("record 4, point 3: intensity is a field of asterisks"), std::string::npos);
  EXPECT_NE(l[4].find("record 4, point 4: positive intensity 4"), std::string::npos);
  EXPECT_EQ(l[5].rfind("small.inst: record 4: ", 0), 0u);
}

// Of the seven points, some have ESD 0 and one has a negative intensity, as the xye test's output
// shows. check accepts both, and its success line names both files.
TEST(Check, UndefinedAndNegativePointsAreFine) {
  TempDir dir;
  write_file(dir / "small.gsas", gsas(seven()));
  write_file(dir / "small.inst", pair_inst());
  const vxtest::RunResult r = run(dir, {"check", "small.gsas"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "no problems in small.gsas and small.inst\n");
}

// The instrument parameter file a refinement program loads is the one the
// data file names, whatever the data file's own name.
TEST(Check, TheNamedInstrumentFileIsTheOneChecked) {
  // copy.gsas keeps the record that names small.inst, so small.inst's missing ICONS record is what
  // gets reported. The sound copy.inst, whose name matches the data file, is ignored.
  TempDir dir;
  write_file(dir / "copy.gsas", gsas(seven()));  // names small.inst
  write_file(dir / "small.inst", replace_line(pair_inst(), 4, rec("INS  1 IRADT  0").substr(0, 81)));
  write_file(dir / "copy.inst", pair_inst());
  const vxtest::RunResult r = run(dir, {"check", "copy.gsas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "small.inst: no ICONS record: wavelength and zero are missing\n");
}

// The data file holds a title, a BANK record for seven points in two records, and the data. With
// no record naming a parameter file, no instrument file is looked for, and the success line says
// so.
TEST(Check, WithoutInstrumentFile) {
  TempDir dir;
  // As merlow writes on standard output: no parameter-file record.
  write_file(dir / "small.gsas", rec("Small pattern") + bank(7, 2) + data(seven()));
  const vxtest::RunResult r = run(dir, {"check", "small.gsas"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "no problems in small.gsas (no instrument parameter file beside it)\n");
}

// Runs in the example directory itself rather than in a copy of it.
TEST(Check, NothingOnTheExampleRun) {
  const fs::path& dir = example_dir();
  const vxtest::RunResult r = vxtest::run_program(VX2_BIN, {"check", "example.gsas"}, dir);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "no problems in example.gsas and example.inst\n");
  EXPECT_EQ(r.err, "");
}

// Files from the end-to-end case's after directory are copied to a temporary directory, and both
// are named on the command line.
TEST(Check, NothingOnMerlowsOutputs) {
  TempDir dir;
  const std::string base = "e2e/cases/merlow_pair_L2/after/";
  write_file(dir / "pair.gsas", fixture(base + "pair.gsas"));
  write_file(dir / "pair.inst", fixture(base + "pair.inst"));
  const vxtest::RunResult r = run(dir, {"check", "pair.gsas", "pair.inst"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "no problems in pair.gsas and pair.inst\n");
}

// Reading failures go to standard error, prefixed with the command and followed by the system's
// error text. The status is 1 and standard output stays empty. A missing instrument file given as
// an operand fails the same way, even though the data file reads.
TEST(Check, UnreadableFiles) {
  TempDir dir;
  vxtest::RunResult r = run(dir, {"check", "missing.gsas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vx2 check: cannot read missing.gsas: No such file or directory\n");

  write_file(dir / "small.gsas", gsas(seven()));
  r = run(dir, {"check", "small.gsas", "missing.inst"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vx2 check: cannot read missing.inst: No such file or directory\n");

  // Larger than any data file of 99999 points: refused before it is read
  // (a sparse file: it takes no room), by check and by the exports alike.
  std::filesystem::resize_file(dir / "small.gsas", 1u << 30);
  // 1u << 30 is 1073741824, above the stated limit of 1641312 bytes. The same text must follow
  // "vx2 check: " and "vx2 xye: ".
  const std::string refusal = "cannot read small.gsas: 1073741824 bytes: larger than any GSAS data file of up to "
                              "99999 points (at most 1641312 bytes)\n";
  r = run(dir, {"check", "small.gsas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vx2 check: " + refusal);
  // "-o -" would send the export to standard output, which must stay empty when the input is
  // refused.
  r = run(dir, {"xye", "small.gsas", "-o", "-"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vx2 xye: " + refusal);
}

// Exports refuse a pattern whose points a reader would put at one angle,
// rather than write every point there.
TEST(Check, ExportsRefuseAStartBeyondAnyAngle) {
  // A start of 1e38 hundredths of a degree puts point 1 at 1e+36 degrees. xye refuses with the
  // text check reports, placed after "cannot read small.gsas:", and writes nothing.
  TempDir dir;
  write_file(dir / "small.gsas",
             seven_with(3, rec("BANK  1        7       2 CONST 1e38 25.00 0 0 ESD").substr(0, 81)));
  const vxtest::RunResult r = run(dir, {"xye", "small.gsas", "-o", "-"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vx2 xye: cannot read small.gsas: record 3: BANK start 1e38 (hundredths of a degree) puts point "
                   "1 at 1e+36 degrees: two-theta must lie between -180 and 180\n");
}

}  // namespace
