// Scans kept in deep directory trees: both programs take names of any length
// the system opens, print them whole, and give the same results as for a
// scan in the working directory. The GSAS files name what lies beside them
// without the directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_program.hpp"

namespace {

namespace fs = std::filesystem;
using vxtest::read_file;
using vxtest::run_program;
using vxtest::TempDir;
using vxtest::write_file;

const std::string scan = read_file(fs::path(EXAMPLES_DIR) / "example.vx2");

struct Outputs {
  std::string raw, gsas, inst, tessup_err, merlow_err, statcheck;
};

// Reduces the example scan kept as dir/rel + ".vx2", running both programs
// in dir with the given name arguments.
Outputs reduce(const fs::path& dir, const std::string& rel, const std::string& merlow_flag) {
  fs::create_directories((dir / rel).parent_path());
  write_file(dir / (rel + ".vx2"), scan);
  Outputs o;
  auto t = run_program(TESSUP_BIN, {"-c3", rel + ".vx2"}, dir);
  EXPECT_EQ(t.status, 0) << t.err;
  auto m = merlow_flag.empty() ? run_program(MERLOW_BIN, {rel}, dir)
                               : run_program(MERLOW_BIN, {merlow_flag, rel + ".raw"}, dir);
  EXPECT_EQ(m.status, 0) << m.err;
  o.raw = read_file(dir / (rel + ".raw"));
  o.gsas = read_file(dir / (rel + ".gsas"));
  o.inst = read_file(dir / (rel + ".inst"));
  o.tessup_err = t.err;
  o.merlow_err = m.err;
  o.statcheck = read_file(dir / "stat.check");
  return o;
}

TEST(LongPaths, DeepTreesGiveTheSameResults) {
  const std::string deep =
      "data/2026/cycle3/proposal-p1234-thermal-expansion-of-corundum-standard/"
      "instrument-vx2-thirty-two-detector-bank/raw-scans-as-recorded-by-the-instrument/"
      "first-day-of-the-measurement-cycle/run0001";
  ASSERT_GT(deep.size(), 190u) << deep.size();
  for (const std::string flag : {"", "-c"}) {
    TempDir here, there;
    const Outputs a = reduce(here.path(), "run0001", "");
    const Outputs b = reduce(there.path(), deep, flag);
    EXPECT_EQ(b.raw, a.raw);
    EXPECT_EQ(b.gsas, a.gsas);  // the title card and parameter record name run0001
    EXPECT_EQ(b.inst, a.inst);
    // Names whole in messages: a formatted line keeps a long name on its
    // line; a free-form item that would reach column 80 starts a line.
    EXPECT_NE(b.tessup_err.find(" Creating " + deep + ".raw\n"), std::string::npos) << b.tessup_err;
    EXPECT_NE(b.tessup_err.find(" Opening file \n " + deep + ".vx2\n"), std::string::npos);
    EXPECT_NE(b.merlow_err.find(" Reading input from " + deep + ".raw\n"), std::string::npos);
    EXPECT_NE(b.merlow_err.find(" Creating \n " + deep + ".gsas\n"), std::string::npos);
    EXPECT_EQ(b.statcheck.substr(0, 7 + deep.size() + 6), " file \n " + deep + ".raw\n");
  }
}

TEST(LongPaths, SumAndPipeOfDeepScans) {
  TempDir dir;
  const std::string d = std::string(120, 'd') + "/" + std::string(80, 'e');
  fs::create_directories(dir / d);
  write_file(dir / d / "one.vx2", scan);
  write_file(dir / d / "two.vx2", scan);
  auto t = run_program(TESSUP_BIN, {"-s", "-k", d + "/one", d + "/two.vx2"}, dir.path());
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.err.find("Adding files: " + d + "/one "), std::string::npos) << t.err;
  EXPECT_TRUE(fs::exists(dir / d / "one.raw"));
  EXPECT_FALSE(fs::exists(dir / d / "two.raw"));
  auto p = run_program(TESSUP_BIN, {"-p", d + "/one"}, dir.path());
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.out.substr(0, 49), "Example scan: corundum standard, room temperature");
}

TEST(LongPaths, DropListAndCutAngleReadFromTheWholeArgument) {
  TempDir dir;
  write_file(dir / "x.vx2", scan);
  std::string all = "-d1";
  for (int j = 2; j <= 32; ++j) {
    all += ',';
    all += std::to_string(j);
  }
  ASSERT_GT(all.size(), 50u);
  auto r = run_program(TESSUP_BIN, {"-k", all, "x"}, dir.path());
  EXPECT_EQ(r.status, 0);
  const std::string raw = read_file(dir / "x.raw");
  // Detector 32 is dropped: its counts are written negated.
  const size_t det32 = raw.rfind("   32   81");
  ASSERT_NE(det32, std::string::npos);
  EXPECT_NE(raw.find('-', det32), std::string::npos);
  EXPECT_NE(r.err.find("Dropping detectors:\n     1\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\n     32\n"), std::string::npos);
}

}  // namespace
