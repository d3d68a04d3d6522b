// vx2 xye and cif: exact bytes of a small file, what refinement
// programs' readers need of each format, validation of the CIF against the
// IUCr dictionaries, and how output files are created.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "pattern_test.hpp"

namespace {

using namespace pattern_test;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

// A temporary directory holding small.gsas (seven points) and small.inst.
struct Small {
  TempDir dir;
  // Passing false leaves out small.inst, for the tests that need no wavelength. The title "Small
  // pattern" becomes the first comment of the xye file and a line of the CIF.
  Small(bool with_inst = true) {
    write_file(dir / "small.gsas", gsas(seven(), "Small pattern"));
    if (with_inst) write_file(dir / "small.inst", pair_inst());
  }
};

// ---------------------------------------------------------------- xye

TEST(Xye, ExactBytes) {
  Small s;
  // Without -o, the output goes to small.xye in the run's directory, and both streams stay silent.
  // The seven points start at 10.00 and step by 0.25. 10.25 and 11.00 are missing because their
  // ESD is 0.
  const vxtest::RunResult r = run(s.dir, {"xye", "small.gsas"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Undefined points (ESD 0) left out; the negative intensity kept, readers give it weight 0.
  EXPECT_EQ(read_file(s.dir / "small.xye"),
            "# Small pattern\n"
            "# Wavelength = 1.54\n"
            "# 2theta intensity esd\n"
            "10.00 3179 31\n"
            "10.50 -12 4\n"
            "10.75 6848 122\n"
            "11.25 978 61\n"
            "11.50 15 4\n");
}

TEST(Xye, TemperatureCommentInTheFormReadersTake) {
  // Without an instrument file there is no Wavelength line. The temperature line, with one
  // decimal, sits between the title and the column header.
  Small s(false);
  const vxtest::RunResult r = run(s.dir, {"xye", "small.gsas", "--temperature", "295", "-o", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find("10.00")), "# Small pattern\n# Temperature = 295.0\n# 2theta intensity esd\n");
}

TEST(Xye, AsciiOnlyCommentsOnlyAtTheTopNoBlankLine) {
  TempDir dir;
  std::vector<Pair> pairs = seven();
  pairs.push_back({"7.", "-3."});  // a negative ESD would put the columns out of step
  // The title's "é" is two bytes, and each of them, like the \x01, must come out as '?'. The added
  // point with ESD -3 must not appear at all.
  write_file(dir / "odd.gsas", gsas(pairs, "Caf\xc3\xa9 \x01 sample"));
  const vxtest::RunResult r = run(dir, {"xye", "odd.gsas", "-o", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("# Caf?? ? sample\n", 0), 0u) << r.out;
  for (char c : r.out) EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80 && (c == '\n' || c >= ' '));
  EXPECT_EQ(r.out.find("\n\n"), std::string::npos);
  EXPECT_EQ(r.out.back(), '\n');
  // Once data start, every line is three numbers.
  const std::regex data_line(R"(-?[0-9.]+ -?[0-9.]+ [0-9.]+)");
  bool in_data = false;
  size_t pos = 0;
  // '#' lines are skipped only before the first data line. Any line after that must match the
  // three-number pattern.
  while (pos < r.out.size()) {
    const size_t nl = r.out.find('\n', pos);
    const std::string line = r.out.substr(pos, nl - pos);
    pos = nl + 1;
    if (!in_data && line[0] == '#') continue;
    in_data = true;
    EXPECT_TRUE(std::regex_match(line, data_line)) << line;
  }
  EXPECT_EQ(r.out.find(" -3"), std::string::npos);
}

// An existing output is kept unless --force is given; with --force, the rerun reproduces the first
// output exactly. -o chooses any other name.
TEST(Xye, OutputNamesAndOverwriting) {
  Small s;
  ASSERT_EQ(run(s.dir, {"xye", "small.gsas"}).status, 0);
  const std::string first = read_file(s.dir / "small.xye");

  write_file(s.dir / "small.xye", "keep me\n");
  vxtest::RunResult r = run(s.dir, {"xye", "small.gsas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vx2 xye: small.xye: file exists (give --force to replace it)\n");
  EXPECT_EQ(read_file(s.dir / "small.xye"), "keep me\n");

  r = run(s.dir, {"xye", "--force", "small.gsas"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(s.dir / "small.xye"), first);

  r = run(s.dir, {"xye", "small.gsas", "-o", "other.dat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(s.dir / "other.dat"), first);

  // The input is never replaced, not even with --force.
  const std::string input = read_file(s.dir / "small.gsas");
  // Naming the input as output is refused even with -f, and the input's bytes stay as they were.
  r = run(s.dir, {"xye", "small.gsas", "-f", "-o", "small.gsas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vx2 xye: small.gsas: is an input of this run; it is never replaced\n");
  EXPECT_EQ(read_file(s.dir / "small.gsas"), input);

  // The default name is the base name, in the current directory.
  fs::create_directory(s.dir / "sub");
  fs::rename(s.dir / "small.gsas", s.dir / "sub" / "moved.gsas");
  r = run(s.dir, {"xye", "sub/moved.gsas"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(s.dir / "moved.xye"));
}

// For each of the three commands, a bad input is reported with its file, record and point. The
// directory must still hold only bad.gsas afterwards, so nothing was written.
TEST(Export, UnreadableInputNamesFileAndRecord) {
  TempDir dir;
  write_file(dir / "bad.gsas", gsas({{"1.", "1."}, {"2.", "1."}, {"********", "99."}}));
  for (const char* cmd : {"xye", "cif", "plot"}) {
    const vxtest::RunResult r = run(dir, {cmd, "bad.gsas"});
    EXPECT_EQ(r.status, 1) << cmd;
    EXPECT_EQ(r.err, std::string("vx2 ") + cmd +
                         ": cannot read bad.gsas: record 4, point 3: intensity is a field of asterisks (********): "
                         "the value did not fit\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << cmd;
  }
  const vxtest::RunResult r = run(dir, {"xye", "none.gsas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vx2 xye: cannot read none.gsas: No such file or directory\n");
}

// When every point has ESD 0, the run exits 1 and no output file appears.
TEST(Export, NoDefinedPoint) {
  TempDir dir;
  write_file(dir / "empty.gsas", gsas({{"0.", "0."}, {"0.", "0."}}));
  const vxtest::RunResult r = run(dir, {"xye", "empty.gsas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vx2 xye: empty.gsas holds no point with a positive ESD\n");
  EXPECT_FALSE(fs::exists(dir / "empty.xye"));
}

// ---------------------------------------------------------------- cif

// gemmi's verdict on a CIF: its status and everything it printed.
struct Verdict {
  // available stays false when gemmi or the dictionary is missing, and the callers then skip or
  // pass over validation.
  bool available = false;
  int status = -1;
  std::string output;
};

// gemmi validate runs with the dictionary in the CIF's own directory. Standard output and standard
// error are joined, so an empty output means gemmi printed nothing at all.
Verdict validate(const fs::path& cif) {
  Verdict v;
  const fs::path gemmi = on_path("gemmi");
  if (gemmi.empty() || !fs::exists(CIF_DICTIONARY)) return v;
  v.available = true;
  const vxtest::RunResult r =
      vxtest::run_program(gemmi.string(), {"validate", "-d", CIF_DICTIONARY, cif.string()}, cif.parent_path());
  v.status = r.status;
  v.output = r.out + r.err;
  return v;
}

// The example files are copied so that the CIF is written to a temporary directory.
TEST(Cif, ExampleValidatesAgainstTheDictionaries) {
  TempDir dir;
  for (const char* f : {"example.gsas", "example.inst"}) fs::copy_file(example_dir() / f, dir / f);
  const vxtest::RunResult r = run(dir, {"cif", "example.gsas", "--temperature", "295"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Verdict v = validate(dir / "example.cif");
  if (!v.available) GTEST_SKIP() << "gemmi or the CIF dictionary is not installed";
  EXPECT_EQ(v.status, 0) << v.output;
  EXPECT_EQ(v.output, "");
}

// Four points remain: the ESD-0 points are dropped as in xye, and so is 10.50 with intensity -12,
// which xye keeps. The excluded-regions item records that dropped point, and each intensity
// carries its su in parentheses, as in 3179(31).
TEST(Cif, OneBlockOneTwoThetaItemSuOnEveryIntensity) {
  Small s;
  const vxtest::RunResult r = run(s.dir, {"cif", "small.gsas"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string cif = read_file(s.dir / "small.cif");
  EXPECT_EQ(cif.rfind("data_small\n", 0), 0u);
  EXPECT_EQ(cif.find("\ndata_"), std::string::npos);
  EXPECT_NE(cif.find("\n_diffrn_radiation_probe           neutron\n"), std::string::npos);
  EXPECT_NE(cif.find("\n_diffrn_radiation_wavelength      1.54\n"), std::string::npos);
  EXPECT_EQ(cif.find("_diffrn_ambient_temperature"), std::string::npos);  // not known without --temperature
  EXPECT_EQ(cif.find("2theta_range"), std::string::npos);
  EXPECT_EQ(cif.find("_pd_proc_ls_weight"), std::string::npos);
  EXPECT_NE(cif.find("\n_pd_meas_number_of_points         4\n"), std::string::npos);
  EXPECT_NE(cif.find("\n_pd_proc_info_excluded_regions    '1 point with a negative intensity left out'\n"),
            std::string::npos);
  EXPECT_NE(cif.find("\nSmall pattern\n"), std::string::npos);
  const std::string loop = cif.substr(cif.find("loop_"));
  EXPECT_EQ(loop,
            "loop_\n"
            " _pd_proc_2theta_corrected\n"
            " _pd_proc_intensity_total\n"
            " 10.00 3179(31)\n"
            " 10.75 6848(122)\n"
            " 11.25 978(61)\n"
            " 11.50 15(4)\n");
  const Verdict v = validate(s.dir / "small.cif");
  if (!v.available) GTEST_SKIP() << "gemmi or the CIF dictionary is not installed";
  EXPECT_EQ(v.status, 0) << v.output;
  EXPECT_EQ(v.output, "");
}

// Worked values: 12.6 with su 0.4 is written 13(1), and 7 with su 0.5 is written 7(1), both raised
// to at least 1. 1234 with su 34.6 becomes 1234(35), and 0.2 becomes 0(3) with no sign.
TEST(Cif, SuRoundedToTheUnitAndAtLeastOne) {
  TempDir dir;
  write_file(dir / "su.gsas", gsas({{"12.6", "0.4"}, {"7.", "0.5"}, {"1234.", "34.6"}, {"0.2", "3."}, {"-0.2", "3."}}));
  write_file(dir / "su.inst", pair_inst());
  const vxtest::RunResult r = run(dir, {"cif", "su.gsas", "-o", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" 10.00 13(1)\n 10.25 7(1)\n 10.50 1234(35)\n 10.75 0(3)\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('+'), std::string::npos);
}

// The missing wavelength is a warning on standard error, not a failure. The wavelength is written
// as "?", and the given temperature is written as given.
TEST(Cif, WithoutInstrumentFileTheWavelengthIsUnknown) {
  Small s(false);
  const vxtest::RunResult r = run(s.dir, {"cif", "small.gsas", "-t", "10.5"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "vx2 cif: no instrument parameter file beside small.gsas: the wavelength is written as unknown (?)\n");
  const std::string cif = read_file(s.dir / "small.cif");
  EXPECT_NE(cif.find("\n_diffrn_radiation_wavelength      ?\n"), std::string::npos);
  EXPECT_NE(cif.find("\n_diffrn_ambient_temperature       10.5\n"), std::string::npos);
  const Verdict v = validate(s.dir / "small.cif");
  if (!v.available) GTEST_SKIP() << "gemmi or the CIF dictionary is not installed";
  EXPECT_EQ(v.status, 0) << v.output;
  EXPECT_EQ(v.output, "");
}

// Each rejected value is a usage error with status 2 naming the option. Since no run succeeds, no
// CIF appears.
TEST(Cif, TemperatureMustBeANumberAboveZero) {
  Small s;
  for (const char* t : {"warm", "-4", "0"}) {
    const vxtest::RunResult r = run(s.dir, {"cif", "small.gsas", "--temperature", t});
    EXPECT_EQ(r.status, 2) << t;
    EXPECT_NE(r.err.find("--temperature"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("see 'vx2 cif --help'"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(s.dir / "small.cif"));
}

}  // namespace

// Every GSAS result of the bundled examples (the end-to-end cases keep them):
// check finds nothing, and their CIF validates with no unknown tag.
TEST(Examples, EveryResultChecksCleanAndItsCifValidates) {
  // Only cases named merlow_example_* that have an after directory are used. Every .gsas file in
  // that directory is checked.
  const fs::path cases = fs::path(FIXTURES_DIR) / "e2e" / "cases";
  int seen = 0;
  for (const auto& c : fs::directory_iterator(cases)) {
    const std::string name = c.path().filename().string();
    if (name.rfind("merlow_example_", 0) != 0 || !fs::is_directory(c.path() / "after")) continue;
    for (const auto& f : fs::directory_iterator(c.path() / "after")) {
      if (f.path().extension() != ".gsas") continue;
      ++seen;
      TempDir dir;
      const std::string base = f.path().stem().string();
      fs::copy_file(f.path(), dir / (base + ".gsas"));
      // An instrument file is copied only when one shares the data file's stem.
      if (fs::exists(c.path() / "after" / (base + ".inst")))
        fs::copy_file(c.path() / "after" / (base + ".inst"), dir / (base + ".inst"));
      const vxtest::RunResult chk = run(dir, {"check", base + ".gsas"});
      EXPECT_EQ(chk.status, 0) << name << ": " << chk.out << chk.err;
      const vxtest::RunResult cif = run(dir, {"cif", base + ".gsas", "--temperature", "295"});
      ASSERT_EQ(cif.status, 0) << name << ": " << cif.err;
      const Verdict v = validate(dir / (base + ".cif"));
      // Without gemmi, check and cif are still run, and the result still counts toward seen.
      if (!v.available) continue;
      EXPECT_EQ(v.status, 0) << name << ": " << v.output;
      EXPECT_EQ(v.output, "") << name;
    }
  }
  // Requires at least seven results, so that an empty or renamed fixture directory fails instead
  // of passing with nothing tested.
  EXPECT_GE(seen, 7);
}
