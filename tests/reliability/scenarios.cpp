/*
 * Builds the interrupted-run cases and judges what an interrupted run left behind. scenarios()
 * declares each case, and reference() runs it once, uninterrupted, in a fresh directory, storing
 * the outputs, standard output and stat.check text it produced. The tessup cases get their
 * references first because the merlow cases take the first one's sum1.raw as input. A test then
 * calls prepare() on its own directory, runs and interrupts the program, and passes the directory
 * to check(). check() compares the directory with the stored reference and uses known() to tell
 * expected names from leftovers.
 */
#include "scenarios.hpp"

#include <gtest/gtest.h>

#include "json.hpp"

namespace rel {

void Scenario::prepare(const fs::path& dir) const {
  // Inputs go in first and old outputs after them, so if a name appears in both maps, the old
  // content is what the run finds.
  for (const auto& [name, content] : inputs) vxtest::write_file(dir / name, content);
  for (const auto& [name, content] : old) vxtest::write_file(dir / name, content);
}

// Every name a run may leave: outputs, inputs, the summary and stat.check. strays() reports any
// other name as unknown.
std::set<std::string> Scenario::known() const {
  std::set<std::string> k(finals.begin(), finals.end());
  for (const auto& [name, content] : inputs) k.insert(name);
  if (!summary.empty()) k.insert(summary);
  if (stat_check) k.insert("stat.check");
  return k;
}

std::vector<std::string> Scenario::check(const fs::path& dir, const std::string& run_out, bool killed,
                                         bool stat_check_torn) const {
  for (const std::string& f : finals) {
    const fs::path p = dir / f;
    const auto o = old.find(f);
    // symlink_status, not status: a symbolic link left at the name counts as something there, even
    // if it points nowhere.
    if (!fs::exists(fs::symlink_status(p))) {
      // A name is never without a file once it had one.
      EXPECT_TRUE(o == old.end()) << f << " is gone";
      continue;
    }
    const std::string got = vxtest::read_file(p);
    // Anything else, including a partly written result, fails. result.at requires that reference()
    // filled this case's results.
    EXPECT_TRUE(got == result.at(f) || (o != old.end() && got == o->second))
        << f << " holds " << got.size() << " bytes that are neither the old file nor the complete result";
  }
  // The summary only has to parse as JSON when it exists; its content is not compared with the
  // reference.
  if (!summary.empty() && fs::exists(dir / summary)) {
    vx::json::Value doc;
    vx::json::ReadError e;
    EXPECT_TRUE(vx::json::parse(vxtest::read_file(dir / summary), doc, e)) << summary << ": " << e.what;
  }
  if (stat_check && fs::exists(dir / "stat.check")) {
    const std::string got = vxtest::read_file(dir / "stat.check");
    // compare returns 0 only when got is a prefix of appended; a got longer than appended compares
    // unequal.
    if (stat_check_torn)
      EXPECT_EQ(appended.compare(0, got.size(), got), 0) << "stat.check is not the beginning of a complete run's:\n"
                                                         << got;
    else
      EXPECT_TRUE(whole_records_of(got, appended)) << "stat.check is not whole records of a complete run:\n" << got;
  }
  // If run_out is longer than out, substr yields all of out and the comparison fails. So extra
  // output is caught as well as different output.
  EXPECT_EQ(run_out, out.substr(0, run_out.size())) << "standard output is not the beginning of the result";
  const Strays s = strays(dir, known());
  EXPECT_TRUE(s.unknown.empty()) << "left behind: " << testing::PrintToString(s.unknown);
  // Only a killed run may leave temporaries. They are returned either way, so the caller can act
  // on them.
  if (!killed) {
    EXPECT_TRUE(s.temporaries.empty()) << "left behind: " << testing::PrintToString(s.temporaries);
  }
  return s.temporaries;
}

namespace {

// Runs the scenario in a fresh directory and keeps what it made.
void reference(Scenario& s) {
  vxtest::TempDir d;
  s.prepare(d.path());
  // Cases without stdin_name get empty standard input; at() requires stdin_name to name one of the
  // inputs.
  const std::string in = s.stdin_name.empty() ? "" : s.inputs.at(s.stdin_name);
  const auto r = run(s.program, s.args, d.path(), {}, in);
  // ASSERT_* returns from this function on failure, so the case is left without results, output or
  // appended text.
  ASSERT_EQ(r.status, 0) << s.label << ": " << r.err;
  for (const std::string& f : s.finals) s.result[f] = vxtest::read_file(d / f);
  s.out = r.out;
  s.err = r.err;
  if (s.stat_check) s.appended = vxtest::read_file(d / "stat.check");
  // A stat.check case must append at least two whole records. Text that is not whole records gives
  // no offsets and fails here too.
  ASSERT_FALSE(s.stat_check && record_ends(s.appended).size() < 2) << s.label << ": " << s.appended;
}

}  // namespace

std::vector<Scenario> scenarios(int points) {
  const std::map<std::string, std::string> scans{{"sum1.vx2", example("sum1.vx2")}, {"sum2.vx2", example("sum2.vx2")}};
  std::vector<Scenario> v;
  v.push_back({.label = "tessup: one .raw",
               .program = TESSUP_BIN,
               .args = {"-s", "-c3", "sum1", "sum2"},
               .inputs = scans,
               .finals = {"sum1.raw"}});
  v.push_back({.label = "tessup: .raw and --summary",
               .program = TESSUP_BIN,
               .args = {"-s", "-c3", "sum1", "sum2", "--summary", "run.json"},
               .inputs = scans,
               .finals = {"sum1.raw"},
               .summary = "run.json"});
  v.push_back({.label = "tessup -p: results on standard output",
               .program = TESSUP_BIN,
               .args = {"-p", "-k", "sum1", "sum2"},
               .inputs = scans});
  // References for the three tessup cases are made before the merlow cases are added, because
  // those cases read v[0]'s sum1.raw.
  for (auto& s : v) reference(s);
  const std::string raw = v[0].result.at("sum1.raw");
  // With no offsets, each of the points disagreeing points becomes one warning group in
  // stat.check.
  const std::string clash = clashing_pair(points);
  v.push_back({.label = "merlow: .gsas and .inst",
               .program = MERLOW_BIN,
               .args = {"sum1"},
               .inputs = {{"sum1.raw", raw}},
               .finals = {"sum1.gsas", "sum1.inst"},
               .stat_check = true});
  v.push_back({.label = "merlow -c: over older files",
               .program = MERLOW_BIN,
               .args = {"-c", "sum1"},
               .inputs = {{"sum1.raw", raw}},
               .old = {{"sum1.gsas", "an older result\r\n"}, {"sum1.inst", "older parameters\r\n"}},
               .finals = {"sum1.gsas", "sum1.inst"},
               .stat_check = true});
  v.push_back({.label = "merlow: warning groups in stat.check",
               .program = MERLOW_BIN,
               .args = {"-o", "-L2", "clash"},
               .inputs = {{"clash.raw", clash}},
               .finals = {"clash.gsas", "clash.inst"},
               .stat_check = true});
  v.push_back({.label = "merlow -f: standard input to standard output",
               .program = MERLOW_BIN,
               .args = {"-f", "-o", "-L2"},
               .inputs = {{"clash.raw", clash}},
               .stdin_name = "clash.raw",
               .stat_check = true});
  // Only the merlow cases, index 3 onward, still lack references.
  for (size_t k = 3; k < v.size(); ++k) reference(v[k]);
  return v;
}

}  // namespace rel
