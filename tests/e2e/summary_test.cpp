// --summary FILE: the JSON account of a run, validated against
// docs/summary.schema.json, for the runs a facility meets (clean, a
// truncated scan, a sum with a shorter scan, failures), and the class and
// reason each gets; --no-question. A run with a summary writes the same
// bytes as one without.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "simulated_scan.hpp"

namespace {

namespace fs = std::filesystem;
using vxtest::read_file;
using vxtest::run_program;
using vxtest::simulate;
using vxtest::RunResult;
using vxtest::TempDir;
using vxtest::write_file;

const fs::path project = fs::path(EXAMPLES_DIR).parent_path();
const fs::path fixtures(FIXTURES_DIR);

RunResult python(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<std::string> all{"python3"};
  all.insert(all.end(), args.begin(), args.end());
  return run_program("/usr/bin/env", all, dir);
}

// Validates the summary and returns the values of the expressions (JSON,
// one per line); the test is skipped without jsonschema.
std::vector<std::string> query(const fs::path& summary, const std::vector<std::string>& exprs) {
  std::vector<std::string> args{(fixtures / "e2e/summary_query.py").string(),
                                (project / "docs/summary.schema.json").string(), summary.string()};
  args.insert(args.end(), exprs.begin(), exprs.end());
  RunResult r = python(args, summary.parent_path());
  if (r.status == 77) return {"skip"};
  EXPECT_EQ(r.status, 0) << summary << "\n" << r.out << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

#define QUERY(var, summary, ...)                                          \
  const std::vector<std::string> var = query(summary, {__VA_ARGS__});    \
  if (var.size() == 1 && var[0] == "skip") GTEST_SKIP() << "no jsonschema"

std::string sha256_of(const fs::path& p) {
  RunResult r = python({"-c", "import hashlib,sys;print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())",
                        p.string()},
                       p.parent_path());
  std::string quoted(1, '"');
  quoted.append(r.out, 0, 64).push_back('"');
  return quoted;
}

TEST(Summary, CleanRunsAccountForEveryFileAndChangeNoByte) {
  TempDir plain, with;
  for (const TempDir* d : {&plain, &with})
    write_file(*d / "sample.vx2", read_file(fs::path(EXAMPLES_DIR) / "sample.vx2"));
  RunResult a = run_program(TESSUP_BIN, {"-c3", "sample"}, plain.path());
  RunResult b = run_program(TESSUP_BIN, {"-c3", "--summary", "t.json", "sample"}, with.path());
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.err, b.err);
  EXPECT_EQ(read_file(plain / "sample.raw"), read_file(with / "sample.raw"));
  QUERY(t, with / "t.json", "d['program']", "d['exit_status']", "d['class']", "d['command_line'][1:]",
        "d['working_directory'] == d['working_directory'].strip()",
        "[(i['name'], i['size']) for i in d['inputs']]", "d['inputs'][0]['sha256']",
        "[(o['name'], o['size']) for o in d['outputs']]", "d['outputs'][0]['sha256']",
        "[d['settings'][k] for k in ('mode', 'cut_angle', 'cut_source', 'cut_detectors', 'sum_groups')]",
        "[(r['output'], r['inputs'], r['points_written']) for r in d['results']]",
        "[(x['reason'], x['points'], x.get('detector')) for x in d['results'][0]['dropped']]",
        "sorted({m['class'] for m in d['messages']})", "d['messages'][-1]['text']");
  ASSERT_EQ(t.size(), 14u);
  EXPECT_EQ(t[0], "\"tessup\"");
  EXPECT_EQ(t[1], "0");
  EXPECT_EQ(t[2], "\"ok\"");
  EXPECT_EQ(t[3], "[\"-c3\", \"--summary\", \"t.json\", \"sample\"]");
  EXPECT_EQ(t[5], "[[\"sample.vx2\", " + std::to_string(fs::file_size(with / "sample.vx2")) + "]]");
  EXPECT_EQ(t[6], sha256_of(with / "sample.vx2"));
  EXPECT_EQ(t[7], "[[\"sample.raw\", " + std::to_string(fs::file_size(with / "sample.raw")) + "]]");
  EXPECT_EQ(t[8], sha256_of(with / "sample.raw"));
  EXPECT_EQ(t[9], "[\"files\", 3, \"-c\", [1, 2, 3], [[\"sample.vx2\"]]]");
  EXPECT_EQ(t[10], "[[\"sample.raw\", [{\"name\": \"sample.vx2\", \"points_expected\": 400, \"points_read\": 400}], 400]]");
  EXPECT_EQ(t[11], "[[\"low-angle cut\", 85, 1], [\"low-angle cut\", 85, 2], [\"low-angle cut\", 85, 3]]");
  EXPECT_EQ(t[12], "[\"info\"]");
  EXPECT_EQ(t[13], "\"File complete\"");

  // merlow on the result: stat.check is an appended output.
  RunResult m = run_program(MERLOW_BIN, {"--summary", "m.json", "-L30", "sample"}, with.path());
  RunResult n = run_program(MERLOW_BIN, {"-L30", "sample"}, plain.path());
  EXPECT_EQ(m.status, 0);
  EXPECT_EQ(m.err, n.err);
  EXPECT_EQ(read_file(plain / "sample.gsas"), read_file(with / "sample.gsas"));
  QUERY(q, with / "m.json", "d['class']", "[(o['name'], o['appended']) for o in d['outputs']]",
        "d['settings']['last_detector']",
        "[(i['name'], i['detectors_read']) for i in d['results'][0]['inputs']]",
        "d['results'][0]['output']", "d['messages'][-1]");
  ASSERT_EQ(q.size(), 6u);
  EXPECT_EQ(q[0], "\"ok\"");
  EXPECT_EQ(q[1], "[[\"stat.check\", true], [\"sample.gsas\", false], [\"sample.inst\", false]]");
  EXPECT_EQ(q[2], "30");
  EXPECT_EQ(q[3], "[[\"sample.raw\", 30]]");
  EXPECT_EQ(q[4], "\"sample.gsas\"");
  EXPECT_EQ(q[5], "{\"class\": \"info\", \"text\": \"STOP OK statement executed\"}");
}

TEST(Summary, TruncatedScanIsDataDropped) {
  TempDir d;
  simulate(d, "cut.vx2", {"--truncate", "250"});
  RunResult r = run_program(TESSUP_BIN, {"-k", "--summary", "s.json", "cut"}, d.path());
  EXPECT_EQ(r.status, 0);
  QUERY(q, d / "s.json", "d['class']", "d['reason']", "d['settings']['cut_angle']",
        "d['settings']['cut_source']", "d['results'][0]['inputs']", "d['results'][0]['dropped']",
        "[(s['detector'], s['point'], s['reason']) for s in d['results'][0]['stopped_at_detector']]",
        "[m['class'] for m in d['messages'] if 'truncated' in m['text']]");
  ASSERT_EQ(q.size(), 8u);
  EXPECT_EQ(q[0], "\"data dropped\"");
  EXPECT_EQ(q[1], "\"truncation: 150 points of cut.vx2\"");
  EXPECT_EQ(q[2], "null");
  EXPECT_EQ(q[3], "\"-k\"");
  EXPECT_EQ(q[4], "[{\"name\": \"cut.vx2\", \"points_expected\": 400, \"points_read\": 250}]");
  EXPECT_EQ(q[5], "[{\"file\": \"cut.vx2\", \"points\": 150, \"reason\": \"truncation\"}]");
  EXPECT_EQ(q[6].substr(0, 2), "[[");
  EXPECT_NE(q[6].find(", 251, \"truncation\"]]"), std::string::npos) << q[6];
  EXPECT_EQ(q[7], "[\"warning\"]");
}

TEST(Summary, SumWithAShorterScanDropsItsLength) {
  TempDir d;
  simulate(d, "a.vx2", {"--seed", "3"});
  simulate(d, "b.vx2", {"--seed", "4", "--points", "380"});
  RunResult r = run_program(TESSUP_BIN, {"-s", "-c3", "--summary", "s.json", "a", "b"}, d.path());
  EXPECT_EQ(r.status, 0);
  QUERY(q, d / "s.json", "d['class']", "d['settings']['mode']", "d['settings']['sum_groups']",
        "d['results'][0]['inputs']", "d['results'][0]['points_written']",
        "[x for x in d['results'][0]['dropped'] if x['reason'] == 'sum length']",
        "[m['class'] for m in d['messages'] if 'Dropping' in m['text']]");
  ASSERT_EQ(q.size(), 7u);
  EXPECT_EQ(q[0], "\"data dropped\"");
  EXPECT_EQ(q[1], "\"sum\"");
  EXPECT_EQ(q[2], "[[\"a.vx2\", \"b.vx2\"]]");
  EXPECT_EQ(q[3], "[{\"name\": \"a.vx2\", \"points_expected\": 400, \"points_read\": 400}, "
                  "{\"name\": \"b.vx2\", \"points_expected\": 380, \"points_read\": 380}]");
  EXPECT_EQ(q[4], "380");
  EXPECT_EQ(q[5], "[{\"file\": \"b.vx2\", \"points\": 20, \"reason\": \"sum length\"}]");
  // The cut the user asked for is information; the points lost to the sum a warning.
  EXPECT_EQ(q[6], "[\"info\", \"warning\", \"info\", \"info\", \"info\"]");
}

TEST(Summary, FailedRunsNameTheRemovedOutputs) {
  TempDir d;
  const std::string small = read_file(fixtures / "tessup/data/small.vx2");
  write_file(d / "first.vx2", small);
  std::string broken = small;
  broken[57] = 'x';  // the monitor prefactor of the header line: the fatal report
  write_file(d / "second.vx2", broken);
  RunResult r = run_program(TESSUP_BIN, {"-k", "first", "second", "--summary", "t.json"}, d.path());
  EXPECT_EQ(r.status, 1);
  QUERY(t, d / "t.json", "d['exit_status']", "d['class']", "d['reason']", "d['outputs']",
        "[m['text'] for m in d['messages'] if m['class'] == 'error']");
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0], "1");
  EXPECT_EQ(t[1], "\"failed\"");
  EXPECT_EQ(t[2], "\"fmt: read unexpected character; apparent state: unit 2 named second.vx2\"");
  EXPECT_NE(t[3].find("{\"appended\": false, \"name\": \"second.raw\", \"removed\": true}"), std::string::npos)
      << t[3];
  EXPECT_NE(t[3].find("\"name\": \"first.raw\", \"sha256\""), std::string::npos) << t[3];
  EXPECT_EQ(t[4].substr(0, 27), "[\"fmt: read unexpected char");

  // merlow: no abs.corr for -a, the group is removed; an unreadable count
  // in a scan: its result is written as far as read and the run fails.
  write_file(d / "pair.raw", read_file(fixtures / "merlow/data/pair.raw"));
  RunResult m = run_program(MERLOW_BIN, {"--summary", "m.json", "-a", "-L2", "pair"}, d.path());
  EXPECT_EQ(m.status, 1);
  QUERY(q, d / "m.json", "d['class']", "[o for o in d['outputs'] if o['name'] == 'pair.gsas']",
        "d['settings']['absorption_correction']");
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0], "\"failed\"");
  EXPECT_EQ(q[1], "[{\"appended\": false, \"name\": \"pair.gsas\", \"removed\": true}]");
  EXPECT_EQ(q[2], "true");

  // A detector header that cannot be read: the rest of the file is left
  // out, the result is written and the run fails.
  write_file(d / "broken.raw", read_file(fixtures / "merlow/data/broken.raw"));
  RunResult b = run_program(MERLOW_BIN, {"--summary", "b.json", "-L2", "broken"}, d.path());
  EXPECT_EQ(b.status, 1);
  QUERY(w, d / "b.json", "d['reason']", "d['results'][0]['inputs']", "d['results'][0]['stopped_at_detector']");
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0], "\"Cannot read the header of detector 2 in broken.raw\"");
  EXPECT_EQ(w[1], "[{\"detectors_read\": 1, \"name\": \"broken.raw\", \"pnorm\": 1, \"points_expected\": null, \"points_read\": 5}]");
  EXPECT_EQ(w[2], "[{\"detector\": 2, \"file\": \"broken.raw\", \"point\": 0, \"reason\": \"unreadable detector header\"}]");
}

TEST(Summary, UsageErrorsAndNoQuestion) {
  TempDir d;
  write_file(d / "first.vx2", read_file(fixtures / "tessup/data/small.vx2"));
  // Nothing is asked and nothing is created; the message names -c and -k.
  RunResult r = run_program(TESSUP_BIN, {"--no-question", "--summary", "s.json", "first"}, d.path(), "2.5\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("-c ANGLE or -k"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(d / "first.raw"));
  QUERY(q, d / "s.json", "d['class']", "d['exit_status']", "d['outputs']");
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0], "\"failed\"");
  EXPECT_EQ(q[1], "2");
  EXPECT_EQ(q[2], "[]");
  // A flag settles the angle: --no-question changes nothing.
  RunResult k = run_program(TESSUP_BIN, {"--no-question", "-k", "first"}, d.path());
  EXPECT_EQ(k.status, 0);
  EXPECT_TRUE(fs::exists(d / "first.raw"));
  // An invalid flag: the usage text, status 2, and the summary says so.
  RunResult u = run_program(TESSUP_BIN, {"--summary", "u.json", "-x", "first"}, d.path());
  EXPECT_EQ(u.status, 2);
  QUERY(v, d / "u.json", "d['class']", "d['reason']");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], "\"failed\"");
  EXPECT_EQ(v[1], "\"Invalid command line flag: -x\"");
  // --summary without a name is a usage error of its own.
  RunResult n = run_program(MERLOW_BIN, {"first", "--summary"}, d.path());
  EXPECT_EQ(n.status, 2);
  EXPECT_NE(n.err.find("--summary needs a file name"), std::string::npos) << n.err;
}

TEST(Summary, ASummaryThatCannotBeWrittenFailsTheRunAndLeavesNothing) {
  TempDir d;
  write_file(d / "first.vx2", read_file(fixtures / "tessup/data/small.vx2"));
  RunResult r = run_program(TESSUP_BIN, {"-k", "--summary", "no/such/dir/s.json", "first"}, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("tessup: cannot write the summary no/such/dir/s.json: No such file or directory\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(d / "first.raw"));
  // An existing summary is replaced whole, and no temporary file stays.
  write_file(d / "s.json", std::string(100000, 'x'));
  RunResult s = run_program(TESSUP_BIN, {"-p", "--summary", "s.json", "first"}, d.path());
  EXPECT_EQ(s.status, 0);
  QUERY(q, d / "s.json", "d['settings']['cut_source']", "d['outputs']");
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0], "\"-p\"");
  EXPECT_EQ(q[1], "[{\"name\": \"-\", \"stream\": \"standard output\"}]");
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(d.path())) ++files;
  EXPECT_EQ(files, 3);  // first.vx2, first.raw, s.json
}

TEST(Summary, FilterRunsNameTheStandardStreams) {
  TempDir d;
  const std::string scan = read_file(fixtures / "tessup/data/small.vx2");
  RunResult r = run_program(TESSUP_BIN, {"-f", "--summary", "s.json"}, d.path(), scan);
  RunResult plain = run_program(TESSUP_BIN, {"-f"}, d.path(), scan);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err, plain.err);
  QUERY(q, d / "s.json", "d['inputs']", "d['outputs']", "d['settings']['cut_source']",
        "[(x['output'], [i['name'] for i in x['inputs']]) for x in d['results']]");
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[0], "[{\"name\": \"-\", \"stream\": \"standard input\"}]");
  EXPECT_EQ(q[1], "[{\"name\": \"-\", \"stream\": \"standard output\"}]");
  EXPECT_EQ(q[2], "\"-f\"");
  EXPECT_EQ(q[3], "[[\"-\", [\"-\"]]]");
}

// Every bundled example reduced with a summary: each validates, and the
// runs with consistency warnings are the ones classed "warnings".
TEST(Summary, BundledExamplesValidateAndClassify) {
  TempDir d;
  for (const char* f : {"example.vx2", "sample.vx2", "vanadium.vx2", "sum1.vx2", "sum2.vx2", "abs.corr"})
    write_file(d / f, read_file(fs::path(EXAMPLES_DIR) / f));
  struct Run {
    const char* program;
    std::vector<std::string> args;
    const char* cls;
  };
  const Run runs[] = {
      {TESSUP_BIN, {"-c3", "example"}, "ok"},   {MERLOW_BIN, {"example"}, "warnings"},
      {TESSUP_BIN, {"-c3", "sample"}, "ok"},    {MERLOW_BIN, {"-m", "-o", "sample"}, "warnings"},
      {TESSUP_BIN, {"-k", "vanadium"}, "ok"},   {MERLOW_BIN, {"-L30", "vanadium"}, "ok"},
      {TESSUP_BIN, {"-s", "-k", "sum1", "sum2"}, "ok"}, {MERLOW_BIN, {"-a", "sum1"}, "ok"},
  };
  int n = 0;
  for (const Run& run : runs) {
    std::string name = "s";
    name += std::to_string(++n);
    name += ".json";
    std::vector<std::string> args = run.args;
    args.insert(args.begin(), {"--summary", name});
    EXPECT_EQ(run_program(run.program, args, d.path()).status, 0) << name;
    QUERY(q, d / name, "d['class']");
    ASSERT_EQ(q.size(), 1u);
    std::string quoted(1, '"');
    quoted.append(run.cls).push_back('"');
    EXPECT_EQ(q[0], quoted) << name;
  }
  QUERY(w, d / "s2.json", "d['reason']", "d['results'][0]['consistency_warnings']");
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0], "\"26 consistency warnings in 896 comparisons, more than chance gives (up to 1)\"");
  EXPECT_EQ(w[1], "{\"detector not consistent with previous\": 26}");
  // What merlow did with each detector: every warning is told against its
  // detector, every detector took part with an offset; the input's monitor
  // normalisation and the rescaling factor are those of its messages.
  QUERY(det, d / "s2.json", "len(d['results'][0]['detectors'])",
        "sum(x['consistency_warnings'] for x in d['results'][0]['detectors'])",
        "all(x['offset'] is not None and x['points'] > 0 for x in d['results'][0]['detectors'])",
        "d['results'][0]['inputs'][0]['pnorm'] > 0", "d['results'][0]['rescale_factor'] > 0");
  EXPECT_EQ(det, (std::vector<std::string>{"32", "26", "true", "true", "true"}));
}

// One consistency warning in thousands of comparisons is what chance gives:
// the run is "ok", and its reason says so.
TEST(Summary, ConsistencyWarningsWithinChanceAreNoWarning) {
  TempDir d;
  write_file(d / "sum1.vx2", read_file(fs::path(EXAMPLES_DIR) / "sum1.vx2"));
  ASSERT_EQ(run_program(TESSUP_BIN, {"-c3", "sum1"}, d.path()).status, 0);
  ASSERT_EQ(run_program(MERLOW_BIN, {"--summary", "m.json", "-m", "sum1"}, d.path()).status, 0);
  QUERY(q, d / "m.json", "d['class']", "d['reason']", "d['results'][0]['consistency_comparisons']");
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0], "\"ok\"");
  EXPECT_EQ(q[1], "\"1 consistency warning in 4479 comparisons, within chance (up to 2)\"");
  EXPECT_EQ(q[2], "4479");
}

// A letter typed into a count: the count is read as far as it goes, the
// run says so and ends with status 1, and its class is "data dropped" with
// the warning as the reason (the result is written; a rerun changes
// nothing).
TEST(Summary, TextAfterACountIsDataDropped) {
  TempDir d;
  simulate(d, "typo.vx2", {});
  std::string scan = read_file(d / "typo.vx2");
  const size_t line = scan.find('\n', scan.find("\n$ M4=", scan.size() / 2) + 1) + 1;
  const std::string count = scan.substr(line, scan.find(',', line) - line);
  scan = scan.substr(0, line + count.size()) + "O" + scan.substr(line + count.size());
  write_file(d / "typo.vx2", scan);
  RunResult r = run_program(TESSUP_BIN, {"-f", "--summary", "s.json"}, d.path(), scan);
  EXPECT_EQ(r.status, 1);
  const std::string warning = "Warning: text after a count ignored in stdin: " + count + "O";
  EXPECT_NE(r.err.find("\n " + warning + "\n line #"), std::string::npos) << r.err;
  QUERY(q, d / "s.json", "d['class']", "d['reason']", "d['exit_status']");
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0], "\"data dropped\"");
  EXPECT_EQ(q[1], "\"" + warning + "\"");
  EXPECT_EQ(q[2], "1");
}

// A scan cut short before its first point: tessup's result holds no point,
// and the pattern merlow makes of it is all undefined points. Neither run is
// "ok", no count is negative (detectors whose points were all cut hold
// none), and vx2 check reports the empty pattern.
TEST(Summary, APatternWithNothingInItIsNoResult) {
  TempDir d;
  simulate(d, "empty.vx2", {"--truncate", "0"});
  // tessup writes the result as it is, but a result without a point is no
  // success: the run failed, there is nothing to reduce further.
  ASSERT_EQ(run_program(TESSUP_BIN, {"-c3", "--summary", "t.json", "empty"}, d.path()).status, 1);
  ASSERT_EQ(run_program(MERLOW_BIN, {"--summary", "m.json", "empty"}, d.path()).status, 0);
  QUERY(t, d / "t.json", "d['class']", "d['reason']", "d['results'][0]['inputs'][0]['points_read']");
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0], "\"failed\"");
  EXPECT_EQ(t[1], "\"no point read from empty.vx2\"");
  EXPECT_EQ(t[2], "0");
  QUERY(m, d / "m.json", "d['class']", "d['reason']",
        "[(i['points_expected'], i['points_read']) for i in d['results'][0]['inputs']]",
        "d['results'][0]['points_written']");
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0], "\"data dropped\"");
  EXPECT_EQ(m[1], "\"no output point defined\"");
  EXPECT_EQ(m[2], "[[0, 0]]");
  EXPECT_NE(m[3], "0");
  const RunResult check = run_program(VX2_BIN, {"check", "empty.gsas"}, d.path());
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("has an ESD above 0.: the pattern holds nothing to refine"), std::string::npos)
      << check.out;
}

// The classes of the runs a facility meets, which vx2 reduce tables as they
// stand.
TEST(Summary, ClassesOfAnArchive) {
  TempDir d;
  for (const char* job : {"clean", "truncated", "summed", "broken"}) fs::create_directory(d / job);
  simulate(d, "clean/clean.vx2", {});
  simulate(d, "truncated/trunc.vx2", {"--truncate", "120"});
  simulate(d, "summed/a.vx2", {});
  simulate(d, "summed/b.vx2", {"--points", "390", "--seed", "2"});
  simulate(d, "broken/broken.vx2", {});
  // A count that cannot be read in the middle of the broken scan.
  std::string broken = read_file(d / "broken/broken.vx2");
  const size_t at = broken.find("\n$ M4=", broken.size() / 2);
  broken.replace(broken.find('\n', at + 1) + 1, 2, "x,");
  write_file(d / "broken/broken.vx2", broken);
  EXPECT_EQ(run_program(TESSUP_BIN, {"-c3", "--summary", "s.json", "clean"}, d / "clean").status, 0);
  EXPECT_EQ(run_program(TESSUP_BIN, {"-c3", "--summary", "s.json", "trunc"}, d / "truncated").status, 0);
  EXPECT_EQ(run_program(TESSUP_BIN, {"-s", "-k", "--summary", "s.json", "a", "b"}, d / "summed").status, 0);
  EXPECT_EQ(run_program(TESSUP_BIN, {"-c3", "--summary", "s.json", "broken"}, d / "broken").status, 1);
  const std::vector<std::vector<std::string>> expected = {
      {"0", "\"ok\"", "\"\""},
      {"0", "\"data dropped\"", "\"truncation: 280 points of trunc.vx2\""},
      {"0", "\"data dropped\"", "\"sum length: 10 points of b.vx2\""},
      // Status 1, but its result is written and a rerun changes nothing.
      {"1", "\"data dropped\"", "\"unreadable count: 202 points of broken.vx2\""},
  };
  int k = 0;
  for (const char* job : {"clean", "truncated", "summed", "broken"}) {
    QUERY(got, d / job / "s.json", "d['exit_status']", "d['class']", "d['reason']");
    EXPECT_EQ(got, expected[k++]) << job;
  }
}

}  // namespace
