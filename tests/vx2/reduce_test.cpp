// vx2 reduce on small archives, with the built programs: the class and
// reason of every kind of scan a facility meets, what a rerun does and does
// not do again, lists longer than a command line, timeouts, crashes and
// interrupts, a full and a read-only output root, and shards.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "run_program.hpp"
#include "simulated_scan.hpp"

namespace {

namespace fs = std::filesystem;
using vxtest::read_file;
using vxtest::run_program;
using vxtest::RunResult;
using vxtest::simulate;
using vxtest::TempDir;
using vxtest::write_file;

using Row = std::map<std::string, std::string>;

// The rows of a CSV table (RFC 4180 quoting) by their header's names.
std::vector<Row> read_csv(const std::string& text) {
  std::vector<std::vector<std::string>> lines(1);
  std::string cell;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      lines.back().push_back(cell);
      cell.clear();
    } else if (c == '\n') {
      lines.back().push_back(cell);
      cell.clear();
      lines.emplace_back();
    } else {
      cell += c;
    }
  }
  std::vector<Row> rows;
  for (size_t l = 1; l < lines.size(); ++l) {
    if (lines[l].empty()) continue;
    Row r;
    for (size_t k = 0; k < lines[0].size() && k < lines[l].size(); ++k) r[lines[0][k]] = lines[l][k];
    EXPECT_EQ(lines[l].size(), lines[0].size()) << "row " << l;
    rows.push_back(r);
  }
  return rows;
}

std::map<std::string, Row> by_scan(const std::vector<Row>& rows) {
  std::map<std::string, Row> out;
  for (const Row& r : rows) out[r.at("scan")] = r;
  return out;
}

RunResult reduce(const TempDir& d, std::vector<std::string> args, const std::string& in = "") {
  args.insert(args.begin(), "reduce");
  return run_program(VX2_BIN, args, d.path(), in);
}

std::map<std::string, Row> table(const TempDir& d, const std::string& out = "reduced") {
  return by_scan(read_csv(read_file(d / out / "table.csv")));
}

// Every file below dir with its size and modification time: what a run
// must leave as it was.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    out[e.path().string()] = std::to_string(st.st_size) + "/" + std::to_string(st.st_mtim.tv_sec) + "." +
                             std::to_string(st.st_mtim.tv_nsec) + "/" + std::to_string(st.st_mode);
  }
  return out;
}

void executable_script(const fs::path& p, const std::string& text) {
  write_file(p, text);
  fs::permissions(p, fs::perms::owner_all);
}

// The argument limit of the system, which a long list must not go through.
size_t arg_max() { return static_cast<size_t>(::sysconf(_SC_ARG_MAX)); }

// ---- an archive of every kind of scan ----

TEST(Reduce, ClassesEveryKindOfScanAndARerunDoesNothingAgain) {
  TempDir d;
  fs::create_directories(d / "archive/a");
  fs::create_directories(d / "archive/b");
  fs::create_directories(d / "elsewhere");
  const std::string sample = read_file(fs::path(EXAMPLES_DIR) / "sample.vx2");
  write_file(d / "archive/a/sample.vx2", sample);
  write_file(d / "archive/b/sample.vx2", sample);  // the same base name in another folder
  simulate(d, "archive/short.vx2", {"--points", "100"});
  simulate(d, "archive/trunc.vx2", {"--points", "200", "--truncate", "120"});
  write_file(d / "archive/notscan.vx2", std::string(1100000, 'x'));
  std::string broken = sample;
  broken[57] = 'x';  // a letter in a number field of the header
  write_file(d / "archive/broken.vx2", broken);
  write_file(d / "archive/empty.vx2", "");
  fs::create_symlink("nowhere.vx2", d / "archive/dangling.vx2");
  write_file(d / "elsewhere/outside.vx2", sample);
  const std::vector<std::string> args = {"-c3",           "-j2",
                                         "--root",        "archive",
                                         "archive/a/sample.vx2", "archive/b/sample.vx2",
                                         "archive/short.vx2",    "archive/trunc.vx2",
                                         "archive/notscan.vx2",  "archive/broken.vx2",
                                         "archive/empty.vx2",    "archive/dangling.vx2",
                                         "elsewhere/outside.vx2", "./archive/a/../a/sample.vx2"};
  const auto before = snapshot(d / "archive");

  RunResult r = reduce(d, args);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("1 repeated name left out"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("9 scans: 2 ok, 1 warnings, 1 data dropped, 5 failed (7 run now, 0 up to date)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(snapshot(d / "archive"), before) << "something was written beside the scans";
  const std::string first_table = read_file(d / "reduced/table.csv");
  auto rows = table(d);
  ASSERT_EQ(rows.size(), 9u) << first_table;

  struct Expect {
    std::string scan, cls, reason, cause, tessup, merlow, folder;
  };
  const std::vector<Expect> expected = {
      {"archive/a/sample.vx2", "ok", "", "", "0", "0", "jobs/a/sample"},
      {"archive/b/sample.vx2", "ok", "", "", "0", "0", "jobs/b/sample"},
      {"archive/short.vx2", "warnings", "Warning ", "", "0", "0", "jobs/short"},
      {"archive/trunc.vx2", "data dropped", "truncation: 80 points of trunc.vx2", "", "0", "0", "jobs/trunc"},
      {"archive/notscan.vx2", "failed",
       "File: notscan.vx2 is not a scan file: a line is longer than 1048576 characters", "data", "1", "",
       "jobs/notscan"},
      {"archive/broken.vx2", "failed",
       "broken header: fmt: read unexpected character; apparent state: unit 2 named broken.vx2",
       "data", "1", "", "jobs/broken"},
      {"archive/empty.vx2", "failed", "empty file: fmt: end of file", "data", "1", "", "jobs/empty"},
      {"archive/dangling.vx2", "failed", "archive/dangling.vx2: No such file or directory", "data", "", "", ""},
      {"elsewhere/outside.vx2", "failed", "not below the archive root " + (d / "archive").string() + " (give --root)",
       "data", "", "", ""},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.scan);
    ASSERT_EQ(rows.count(e.scan), 1u);
    const Row& row = rows[e.scan];
    EXPECT_EQ(row.at("class"), e.cls);
    EXPECT_EQ(row.at("reason").substr(0, e.reason.size()), e.reason);
    EXPECT_EQ(row.at("cause"), e.cause);
    EXPECT_EQ(row.at("tessup_status"), e.tessup);
    EXPECT_EQ(row.at("merlow_status"), e.merlow);
    EXPECT_EQ(row.at("job_folder"), e.folder);
    EXPECT_EQ(row.at("attempt"), e.folder.empty() ? "" : "1");
    if (e.merlow == "0") {
      EXPECT_GT(std::stol(row.at("points_written")), 0);
      EXPECT_FALSE(row.at("consistency_warnings").empty());
    }
  }
  // One job folder per scan, the scan linked by its absolute path.
  EXPECT_EQ(fs::read_symlink(d / "reduced/jobs/a/sample/sample.vx2"), d / "archive/a/sample.vx2");
  EXPECT_TRUE(fs::exists(d / "reduced/jobs/b/sample/sample.gsas"));
  EXPECT_FALSE(fs::exists(d / "reduced/jobs/dangling"));
  const std::string json = read_file(d / "reduced/table.json");
  EXPECT_NE(json.find("\"counts\": {\"ok\": 2, \"warnings\": 1, \"data dropped\": 1, \"failed\": 5}"), std::string::npos)
      << json.substr(0, 400);
  EXPECT_NE(json.find("{\"scan\": \"archive/dangling.vx2\", \"job_folder\": null, \"class\": \"failed\", \"reason\": "
                      "\"archive/dangling.vx2: No such file or directory\", \"tessup_status\": null"),
            std::string::npos);

  // Again: nothing is run (no attempt 2 anywhere), the same table.
  r = reduce(d, args);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("(0 run now, 7 up to date)"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(d / "reduced/table.csv"), first_table);
  for (const auto& e : fs::recursive_directory_iterator(d / "reduced"))
    EXPECT_EQ(e.path().filename().string().find(".2."), std::string::npos) << e.path();
  // --table on the output root: the same table, nothing run.
  r = reduce(d, {"--table", "--root", "archive", "archive/a/sample.vx2", "archive/b/sample.vx2", "archive/short.vx2",
                 "archive/trunc.vx2", "archive/notscan.vx2", "archive/broken.vx2", "archive/empty.vx2",
                 "archive/dangling.vx2", "elsewhere/outside.vx2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(d / "reduced/table.csv"), first_table);
  // Without a list: every job folder, in name order.
  r = reduce(d, {"--table"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(table(d).size(), 7u);

  // A data failure stays failed without --retry; --retry redoes those only.
  r = reduce(d, {"-c3", "--root", "archive", "archive/broken.vx2", "archive/short.vx2"});
  EXPECT_FALSE(fs::exists(d / "reduced/jobs/broken/tessup.2.summary.json"));
  r = reduce(d, {"-c3", "--retry", "--root", "archive", "archive/broken.vx2", "archive/short.vx2"});
  EXPECT_NE(r.err.find("(1 run now, 1 up to date)"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(d / "reduced/jobs/broken/tessup.2.summary.json"));
  EXPECT_TRUE(fs::exists(d / "reduced/jobs/broken/tessup.1.summary.json"));
  EXPECT_FALSE(fs::exists(d / "reduced/jobs/short/tessup.2.summary.json"));
  EXPECT_EQ(table(d)["archive/broken.vx2"].at("reason"), rows["archive/broken.vx2"].at("reason"));
}

// ---- what a rerun does again ----

TEST(Reduce, RedoesAJobWhoseRecordOrResultsAreNotInPlace) {
  TempDir d;
  fs::create_directories(d / "archive");
  const std::vector<std::string> names = {"keep", "nomerlow", "cutshort", "planted", "changed", "nogsas", "export"};
  std::vector<std::string> args = {"-c3", "-j2"};
  for (size_t i = 0; i < names.size(); ++i) {
    simulate(d, "archive/" + names[i] + ".vx2", {"--points", "100", "--seed", std::to_string(i + 1)});
    args.push_back("archive/" + names[i] + ".vx2");
  }
  ASSERT_EQ(reduce(d, args).status, 0);
  const fs::path jobs = d / "reduced/jobs/archive";

  fs::remove(jobs / "nomerlow/merlow.1.summary.json");
  const std::string t = read_file(jobs / "cutshort/tessup.1.summary.json");
  write_file(jobs / "cutshort/tessup.1.summary.json", t.substr(0, t.size() / 2));
  write_file(jobs / "planted/.planted.raw.tmp-abc123", "half a file");
  write_file(jobs / "planted/merlow.1.summary.json", "");
  simulate(d, "archive/changed.vx2", {"--points", "100", "--seed", "99", "--force"});
  fs::remove(jobs / "nogsas/nogsas.gsas");

  // What the table says of them before they are redone.
  RunResult r = reduce(d, {"--table", "--list", "-"}, "archive/nomerlow.vx2\narchive/cutshort.vx2\narchive/planted.vx2\n");
  EXPECT_EQ(r.status, 1);
  auto rows = table(d);
  EXPECT_EQ(rows["archive/nomerlow.vx2"].at("reason"), "merlow.1.summary.json: missing");
  EXPECT_EQ(rows["archive/cutshort.vx2"].at("reason"), "tessup.1.summary.json: cut short (killed?)");
  EXPECT_EQ(rows["archive/planted.vx2"].at("reason"), "merlow.1.summary.json: empty");
  for (const auto& [scan, row] : rows) EXPECT_EQ(row.at("cause"), "environment") << scan;

  // The damaged jobs are done again, the others left alone; the planted
  // temporary file is gone and the earlier summaries stay.
  r = reduce(d, args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("(5 run now, 2 up to date)"), std::string::npos) << r.err;
  rows = table(d);
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    const bool damaged = n != "keep" && n != "export";
    EXPECT_EQ(rows["archive/" + n + ".vx2"].at("attempt"), damaged ? "2" : "1");
    EXPECT_EQ(rows["archive/" + n + ".vx2"].at("class"), "warnings");
    EXPECT_EQ(fs::exists(jobs / n / "tessup.2.summary.json"), damaged);
    if (n != "cutshort") {
      EXPECT_TRUE(fs::exists(jobs / n / "tessup.1.summary.json"));
    }
  }
  EXPECT_FALSE(fs::exists(jobs / "planted/.planted.raw.tmp-abc123"));

  // An export asked for now and not before makes every job again; a lost
  // export makes its job again; another cut angle (another command line)
  // every job.
  args.push_back("--xye");
  r = reduce(d, args);
  EXPECT_NE(r.err.find("(7 run now, 0 up to date)"), std::string::npos) << r.err;
  for (const std::string& n : names) EXPECT_TRUE(fs::exists(jobs / n / (n + ".xye"))) << n;
  fs::remove(jobs / "export/export.xye");
  r = reduce(d, args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("(1 run now, 6 up to date)"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(jobs / "export/export.xye"));
  args[0] = "-c2.5";
  r = reduce(d, args);
  EXPECT_NE(r.err.find("(7 run now, 0 up to date)"), std::string::npos) << r.err;

  // Another tessup build (another revision) makes every job again; the
  // same build under another path does not.
  auto wrapper = [&](const std::string& name, const std::string& version) {
    executable_script(d / name, "#!/bin/sh\n"
                                "[ \"$1\" = --version ] && { echo '" + version + "'; exit 0; }\n"
                                "exec " TESSUP_BIN " \"$@\"\n");
  };
  const std::string real = run_program(TESSUP_BIN, {"--version"}, d.path()).out;
  wrapper("other-build", "tessup 1.0.0 (source other)");
  wrapper("same-build", real.substr(0, real.find('\n')));
  std::vector<std::string> with = args;
  with.insert(with.begin(), {"--tessup", "./same-build"});
  r = reduce(d, with);
  EXPECT_NE(r.err.find("(0 run now, 7 up to date)"), std::string::npos) << r.err;
  with[1] = "./other-build";
  r = reduce(d, with);
  EXPECT_NE(r.err.find("(7 run now, 0 up to date)"), std::string::npos) << r.err;

  // A link to the scan that cannot be made fails the job with the reason.
  fs::remove(jobs / "nogsas/nogsas.gsas");
  fs::remove(jobs / "nogsas/nogsas.vx2");
  fs::create_directory(jobs / "nogsas/nogsas.vx2");
  r = reduce(d, args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(table(d)["archive/nogsas.vx2"].at("reason"), "nogsas.vx2: Is a directory");
  EXPECT_EQ(table(d)["archive/nogsas.vx2"].at("cause"), "environment");
  fs::remove(jobs / "nogsas/nogsas.vx2");

  // A job whose lock another process holds is left to it.
  const int fd = ::open((jobs / "keep/job.lock").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  fs::remove(jobs / "keep/keep.gsas");
  r = reduce(d, args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(table(d)["archive/keep.vx2"].at("reason"), "being reduced by another process");
  r = reduce(d, {"--table", "archive/keep.vx2"});
  EXPECT_EQ(table(d)["archive/keep.vx2"].at("reason"), "being reduced by another process");
  ::close(fd);
  EXPECT_EQ(reduce(d, args).status, 0);
}

// ---- lists ----

TEST(Reduce, ListsLongerThanACommandLineNulSeparatedAndOnStandardInput) {
  TempDir d;
  fs::create_directories(d / "archive");
  simulate(d, "archive/real.vx2", {"--points", "100"});
  // Long paths: a few real scans through links in deep folders, and many
  // names of scans that do not exist.
  const std::string deep = "archive/" + std::string(120, 'd') + "/" + std::string(120, 'e');
  fs::create_directories(d / deep);
  std::string list = "\n";  // blank lines are skipped
  for (int i = 0; i < 3; ++i) {
    fs::create_symlink(d / "archive/real.vx2", d / deep / ("link" + std::to_string(i) + ".vx2"));
    list += deep + "/link" + std::to_string(i) + ".vx2\r\n";  // one CR stripped
  }
  constexpr int missing = 150000;
  for (int i = 0; i < missing; ++i) list += "archive/missing/s" + std::to_string(i) + ".vx2\n";
  list += deep + "/link0.vx2\n";  // a repeated name
  ASSERT_GT(list.size(), arg_max());
  write_file(d / "scans.txt", list);

  RunResult r = reduce(d, {"-k", "--list", "scans.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("1 repeated name left out"), std::string::npos) << r.err.substr(0, 2000);
  // The table's lines (no name here holds a line end), the rows looked at
  // read as CSV.
  std::vector<std::string> lines;
  const std::string text = read_file(d / "reduced/table.csv");
  for (size_t i = 0; i < text.size();) {
    const size_t nl = std::min(text.find('\n', i), text.size());
    lines.push_back(text.substr(i, nl - i));
    i = nl + 1;
  }
  ASSERT_EQ(lines.size(), 1u + 3 + missing);
  const std::vector<Row> rows = read_csv(lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n" +
                                         lines[4 + 4711] + "\n");
  ASSERT_EQ(rows.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].at("scan"), deep + "/link" + std::to_string(i) + ".vx2");
    EXPECT_EQ(rows[i].at("class"), "warnings") << rows[i].at("reason");
  }
  EXPECT_EQ(rows[3].at("reason"), "archive/missing/s4711.vx2: No such file or directory");
  EXPECT_FALSE(fs::exists(d / "reduced/jobs/archive/missing"));

  // NUL-separated names hold any byte but NUL: a line feed, a comma, a quote.
  fs::create_symlink(d / "archive/real.vx2", d / "archive/odd\nname, \"quoted\".vx2");
  std::string in = "archive/odd\nname, \"quoted\".vx2";
  in += '\0';
  in += '\0';  // an empty name is skipped
  in += "archive/none.vx2";
  in += '\0';
  r = reduce(d, {"-k", "--null", "--list", "-", "-o", "nul"}, in);
  EXPECT_EQ(r.status, 1) << r.err;
  const std::vector<Row> nul = read_csv(read_file(d / "nul/table.csv"));
  ASSERT_EQ(nul.size(), 2u);
  EXPECT_EQ(nul[0].at("scan"), "archive/odd\nname, \"quoted\".vx2");
  EXPECT_EQ(nul[0].at("class"), "warnings");
  EXPECT_TRUE(fs::exists(d / "nul/jobs/archive/odd\nname, \"quoted\"/odd\nname, \"quoted\".gsas"));
  EXPECT_EQ(nul[1].at("reason"), "archive/none.vx2: No such file or directory");
}

// ---- programs that hang, crash or are interrupted ----

class ReduceSlowPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(d / "archive");
    for (const char* n : {"slow1", "crash", "slow2"}) simulate(d, std::string("archive/") + n + ".vx2", {"--points", "50"});
    // A tessup that answers --version, crashes on one scan and otherwise
    // hangs in a child of its own, which must die with it.
    executable_script(d / "fake-tessup", "#!/bin/sh\n"
                                         "case \"$1\" in --version) echo 'tessup 0.0 (source fake)'; exit 0;; esac\n"
                                         "for a; do last=$a; done\n"
                                         "[ \"$last\" = crash ] && kill -SEGV $$\n"
                                         "sleep 60 &\n"
                                         "echo $! > \"" + (d / "sleepers").string() + "/$last\"\n"
                                         "wait\n");
    fs::create_directories(d / "sleepers");
  }
  // Whether a process runs (a zombie waiting for its parent's parent to
  // reap it does not).
  static bool runs(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z' && stat[paren + 2] != 'X';
  }
  // The sleeping children the fake program started are gone.
  void expect_no_sleepers() {
    for (const auto& e : fs::directory_iterator(d / "sleepers")) {
      const pid_t pid = std::stoi(read_file(e.path()));
      for (int k = 0; k < 50 && runs(pid); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_FALSE(runs(pid)) << e.path().filename() << " still runs";
    }
  }
  TempDir d;
};

TEST_F(ReduceSlowPrograms, ATimeoutOrACrashFailsOneRowAndTheBatchGoesOn) {
  const auto start = std::chrono::steady_clock::now();
  RunResult r = reduce(d, {"-k", "-j2", "--timeout", "0.5", "--tessup", "./fake-tessup", "archive/slow1.vx2",
                           "archive/crash.vx2", "archive/slow2.vx2"});
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10);
  EXPECT_EQ(r.status, 1);
  auto rows = table(d);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows["archive/slow1.vx2"].at("reason"), "tessup timed out after 0.5 s");
  EXPECT_EQ(rows["archive/slow2.vx2"].at("reason"), "tessup timed out after 0.5 s");
  EXPECT_EQ(rows["archive/crash.vx2"].at("reason"), "tessup killed by signal 11 (SIGSEGV)");
  for (const auto& [scan, row] : rows) EXPECT_EQ(row.at("cause"), "environment") << scan;
  expect_no_sleepers();
}

TEST_F(ReduceSlowPrograms, AnInterruptKillsTheJobsAndWritesTheTable) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(d.path().c_str()) != 0) _exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execl(VX2_BIN, "vx2", "reduce", "-k", "-j2", "--tessup", "./fake-tessup", "archive/slow1.vx2",
            "archive/slow2.vx2", "archive/crash.vx2", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Both workers busy: the two sleepers have started.
  for (int k = 0; k < 1500 && std::distance(fs::directory_iterator(d / "sleepers"), fs::directory_iterator()) < 2; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  auto rows = table(d);
  EXPECT_EQ(rows["archive/slow1.vx2"].at("reason"), "tessup interrupted (vx2 reduce stopped by SIGINT)");
  EXPECT_EQ(rows["archive/slow2.vx2"].at("reason"), "tessup interrupted (vx2 reduce stopped by SIGINT)");
  EXPECT_EQ(rows["archive/crash.vx2"].at("reason"), "never reduced");
  expect_no_sleepers();
}

// ---- a full and a read-only output root ----

// A tmpfs mounted on dir; skips the test when that cannot be done (not root,
// or not allowed in this container).
class ReduceMountedRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
    fs::create_directories(d / "out");
    fs::create_directories(d / "archive");
    if (::mount("tmpfs", (d / "out").c_str(), "tmpfs", 0, "size=200k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    mounted = true;
    for (int i = 1; i <= 4; ++i)
      simulate(d, "archive/s" + std::to_string(i) + ".vx2", {"--points", "100", "--seed", std::to_string(i)});
  }
  void TearDown() override {
    if (mounted) ::umount2((d / "out").c_str(), MNT_DETACH);
  }
  bool remount(unsigned long flags, const char* options) {
    return ::mount(nullptr, (d / "out").c_str(), nullptr, MS_REMOUNT | flags, options) == 0;
  }
  std::vector<std::string> args(int n) const {
    std::vector<std::string> a = {"-c3", "-j2", "-o", "out"};
    for (int i = 1; i <= n; ++i) a.push_back("archive/s" + std::to_string(i) + ".vx2");
    return a;
  }
  // No temporary file of an output writer left in any job folder.
  void expect_no_temporaries() {
    for (const auto& e : fs::recursive_directory_iterator(d / "out"))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
  TempDir d;
  bool mounted = false;
};

TEST_F(ReduceMountedRoot, AFullDiskFailsTheJobsAndALargerOneRecoversThem) {
  RunResult r = reduce(d, args(4));
  EXPECT_EQ(r.status, 1);
  // Each failed job says why (what fails first depends on the timing: a
  // summary, a result, the job record, the table).
  EXPECT_NE(r.err.find("failed: "), std::string::npos) << r.err;
  for (size_t at = r.err.find("failed: "); at != std::string::npos; at = r.err.find("failed: ", at + 1)) {
    const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
    EXPECT_NE(line.find("No space left on device"), std::string::npos) << line;
  }
  expect_no_temporaries();
  ASSERT_TRUE(remount(0, "size=20m"));
  r = reduce(d, args(4));
  EXPECT_EQ(r.status, 0) << r.err;
  auto rows = table(d, "out");
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& [scan, row] : rows) EXPECT_EQ(row.at("class"), "warnings") << scan << ": " << row.at("reason");
  expect_no_temporaries();
}

TEST_F(ReduceMountedRoot, AReadOnlyRootFailsNewJobsKeepsTheOldAndRecovers) {
  ASSERT_TRUE(remount(0, "size=20m"));
  ASSERT_EQ(reduce(d, args(2)).status, 0);
  ASSERT_TRUE(remount(MS_RDONLY, nullptr));
  RunResult r = reduce(d, args(3));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("archive/s3.vx2: failed: cannot create " + (d / "out/jobs/archive/s3").string() +
                       ": Read-only file system"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("(0 run now, 2 up to date)"), std::string::npos) << r.err;
  ASSERT_TRUE(remount(0, nullptr));
  r = reduce(d, args(3));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("(1 run now, 2 up to date)"), std::string::npos) << r.err;
}

// ---- shards ----

TEST(Reduce, ShardsShareTheListOutEachScanOnce) {
  TempDir d;
  fs::create_directories(d / "archive");
  std::string list;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "archive/s" + std::to_string(i) + ".vx2";
    if (i % 2 == 0) simulate(d, name, {"--points", "50", "--seed", std::to_string(i + 1)});
    list += name + "\n";  // the odd ones do not exist
  }
  write_file(d / "scans.txt", list);
  for (int k = 1; k <= 3; ++k) {
    const RunResult r = reduce(d, {"-k", "--shard", std::to_string(k) + "/3", "--list", "scans.txt"});
    EXPECT_EQ(r.status, 1);  // each share holds a missing scan
    EXPECT_NE(r.err.find("shard " + std::to_string(k) + "/3: " + (k < 3 ? "3" : "2") + " scans"), std::string::npos)
        << r.err;
  }
  EXPECT_FALSE(fs::exists(d / "reduced/table.csv"));  // a share writes no table
  for (int i = 0; i < 8; i += 2) {
    const fs::path job = d / "reduced/jobs/archive" / ("s" + std::to_string(i));
    EXPECT_TRUE(fs::exists(job / "merlow.1.summary.json")) << i;
    EXPECT_FALSE(fs::exists(job / "tessup.2.summary.json")) << i;
  }
  RunResult r = reduce(d, {"--table", "--shards", "3", "--list", "scans.txt"});
  const std::vector<Row> rows = read_csv(read_file(d / "reduced/table.csv"));
  ASSERT_EQ(rows.size(), 8u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].at("shard"), std::to_string(i % 3 + 1));
    EXPECT_EQ(rows[i].at("class"), i % 2 ? "failed" : "warnings") << rows[i].at("reason");
  }
  r = reduce(d, {"--failed-shards", "3", "--list", "scans.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1,2,3\n");  // s1 (shard 2), s3 (1), s5 (3), s7 (2)
  write_file(d / "scans.txt", "archive/s0.vx2\narchive/s2.vx2\narchive/s4.vx2\narchive/s1.vx2\n");
  r = reduce(d, {"--failed-shards", "2", "--list", "scans.txt"});
  EXPECT_EQ(r.out, "2\n");
  write_file(d / "scans.txt", "archive/s0.vx2\n");
  r = reduce(d, {"--failed-shards", "2", "--list", "scans.txt"});
  EXPECT_EQ(r.out, "\n");
}

// ---- the reports and the index page ----

// The rows of OUT/index.html: the row's class attribute, then the text of
// each cell as written (markup and references kept).
struct IndexRow {
  std::string css;
  std::vector<std::string> cells;
};
std::vector<IndexRow> index_rows(const std::string& html) {
  std::vector<IndexRow> rows;
  const size_t body = html.find("<tbody>"), end = html.find("</tbody>");
  EXPECT_NE(body, std::string::npos);
  for (size_t at = html.find("<tr class=\"", body); at < end; at = html.find("<tr class=\"", at + 1)) {
    IndexRow r;
    const size_t quote = html.find('"', at + 11);
    r.css = html.substr(at + 11, quote - at - 11);
    const size_t stop = html.find("</tr>", at);
    for (size_t td = html.find("<td", at); td < stop; td = html.find("<td", td + 1)) {
      const size_t open = html.find('>', td) + 1;
      r.cells.push_back(html.substr(open, html.find("</td>", open) - open));
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// A vx2 that writes a stand-in report (and fails it for a scan whose name
// holds "badreport"), records each report command line, and hands every
// other command to the built vx2.
void fake_vx2(const TempDir& d, const std::string& name, bool has_report = true) {
  executable_script(d / name, std::string("#!/bin/sh\n") +
                                  "if [ \"$1\" = report ]; then\n" +
                                  (has_report ? "" : "  echo \"vx2: unknown command 'report'\" >&2; exit 2\n") +
                                  "  [ \"$2\" = --help ] && exit 0\n"
                                  "  echo \"$*\" >> \"" + (d / "report-calls").string() + "\"\n"
                                  "  for a; do [ \"$prev\" = -o ] && out=$a; prev=$a; done\n"
                                  "  case $out in *badreport*)\n"
                                  "    echo \"vx2 report: $2: line 3: not a GSAS record\" >&2; exit 1;;\n"
                                  "  esac\n"
                                  "  echo \"<html>$out</html>\" > \"$out\"; exit 0\n"
                                  "fi\n"
                                  "exec " VX2_BIN " \"$@\"\n");
}

// Each job ends with its report; one that cannot be written fails the job,
// one that is lost makes the job again; the index page has a row per scan
// with its class, everything from names and reasons escaped, and a link
// to each report that is there.
TEST(ReduceReport, EachJobEndsWithItsReportAndTheIndexLinksTheReportsThere) {
  TempDir d;
  fs::create_directories(d / "archive");
  write_file(d / "archive/sample.vx2", read_file(fs::path(EXAMPLES_DIR) / "sample.vx2"));
  simulate(d, "archive/<&\">.vx2", {"--points", "100"});
  simulate(d, "archive/badreport.vx2", {"--points", "100", "--seed", "2"});
  write_file(d / "archive/notes<i>.vx2", "not a scan\n");
  fake_vx2(d, "fake-vx2");
  const std::vector<std::string> args = {"-c3", "-j2", "--vx2", "./fake-vx2", "--root", "archive",
                                         "archive/sample.vx2", "archive/<&\">.vx2", "archive/notes<i>.vx2",
                                         "archive/badreport.vx2"};
  RunResult r = reduce(d, args);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("4 scans: 1 ok, 1 warnings, 0 data dropped, 2 failed (4 run now, 0 up to date); table: "
                       "reduced/table.csv, reduced/table.json, reduced/index.html"),
            std::string::npos)
      << r.err;
  const fs::path jobs = d / "reduced/jobs";
  EXPECT_NE(read_file(d / "report-calls")
                .find("report ./sample.gsas ./sample.raw --summary merlow.1.summary.json --summary "
                      "tessup.1.summary.json -o ./sample.html --force\n"),
            std::string::npos)
      << read_file(d / "report-calls");
  EXPECT_TRUE(fs::exists(jobs / "sample/sample.html"));
  EXPECT_FALSE(fs::exists(jobs / "notes<i>/notes<i>.html"));
  auto rows = table(d);
  EXPECT_EQ(rows["archive/badreport.vx2"].at("reason"), "vx2 report: ./badreport.gsas: line 3: not a GSAS record");
  EXPECT_EQ(rows["archive/badreport.vx2"].at("cause"), "data");

  // The index: the rows of the table in its order, every name escaped, a
  // link (relative, percent-encoded) where a report is.
  const std::string html = read_file(d / "reduced/index.html");
  EXPECT_EQ(html.find("<&\">"), std::string::npos);
  EXPECT_EQ(html.find("notes<i>"), std::string::npos);
  EXPECT_NE(html.find("<h1>4 scans: 1 ok, 1 warnings, 0 data dropped, 2 failed</h1>"), std::string::npos);
  struct Expect {
    std::string css, scan, cls, reason_start, link;
  };
  const std::vector<Expect> expected = {
      {"c-ok", "archive/sample.vx2", "ok", "", "<a href=\"jobs/sample/sample.html\">report</a>"},
      {"c-warnings", "archive/&lt;&amp;&quot;&gt;.vx2", "warnings", "Warning",
       "<a href=\"jobs/%3C%26%22%3E/%3C%26%22%3E.html\">report</a>"},
      {"c-failed", "archive/notes&lt;i&gt;.vx2", "failed", "not a scan file: ", ""},
      {"c-failed", "archive/badreport.vx2", "failed", "vx2 report: ./badreport.gsas", ""},
  };
  std::vector<IndexRow> index = index_rows(html);
  ASSERT_EQ(index.size(), expected.size()) << html;
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].scan);
    ASSERT_EQ(index[i].cells.size(), 5u);
    EXPECT_EQ(index[i].css, expected[i].css);
    EXPECT_EQ(index[i].cells[0], std::to_string(i + 1));
    EXPECT_EQ(index[i].cells[1], expected[i].scan);
    EXPECT_EQ(index[i].cells[2], expected[i].cls);
    EXPECT_EQ(index[i].cells[3].substr(0, expected[i].reason_start.size()), expected[i].reason_start);
    EXPECT_EQ(index[i].cells[4], expected[i].link);
  }
  EXPECT_NE(index[2].cells[3].find("named notes&lt;i&gt;.vx2"), std::string::npos) << index[2].cells[3];

  // A lost report makes its job again; the table alone links only the
  // reports that are there.
  fs::remove(jobs / "sample/sample.html");
  r = reduce(d, args);
  EXPECT_NE(r.err.find("(1 run now, 3 up to date)"), std::string::npos) << r.err;
  EXPECT_EQ(table(d)["archive/sample.vx2"].at("attempt"), "2");
  EXPECT_TRUE(fs::exists(jobs / "sample/sample.html"));
  fs::remove(jobs / "<&\">/<&\">.html");
  r = reduce(d, {"--table", "--root", "archive", "archive/sample.vx2", "archive/<&\">.vx2"});
  EXPECT_EQ(r.status, 0) << r.err;
  index = index_rows(read_file(d / "reduced/index.html"));
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].cells[4], expected[0].link);
  EXPECT_EQ(index[1].cells[4], "");

  // --no-report: no report, no link; a vx2 without the report command
  // writes none either, and says so.
  r = reduce(d, {"-c3", "--no-report", "--vx2", "./fake-vx2", "-o", "plain", "archive/sample.vx2"});
  EXPECT_EQ(r.status, 0) << r.err;
  fake_vx2(d, "old-vx2", false);
  r = reduce(d, {"-c3", "--vx2", "./old-vx2", "-o", "old", "archive/sample.vx2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("./old-vx2 report --help: exit status 2: that vx2 has no report command"), std::string::npos)
      << r.err;
  for (const char* out : {"plain", "old"}) {
    SCOPED_TRACE(out);
    EXPECT_FALSE(fs::exists(d / out / "jobs/archive/sample/sample.html"));
    EXPECT_EQ(read_file(d / out / "jobs/archive/sample/job.json").find("report"), std::string::npos);
    index = index_rows(read_file(d / out / "index.html"));
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].cells[4], "");
  }
}

// The report of this build's vx2 report, by default (skipped while this
// vx2 has no report command).
TEST(ReduceReport, TheDefaultReportIsThisVx2s) {
  TempDir d;
  if (run_program(VX2_BIN, {"report", "--help"}, d.path()).status != 0)
    GTEST_SKIP() << "this vx2 has no report command";
  write_file(d / "sample.vx2", read_file(fs::path(EXAMPLES_DIR) / "sample.vx2"));
  const RunResult r = reduce(d, {"-c3", "sample.vx2"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = read_file(d / "reduced/jobs/sample/sample.html");
  EXPECT_EQ(page.substr(0, 15), "<!DOCTYPE html>") << page.substr(0, 200);
  const std::vector<IndexRow> index = index_rows(read_file(d / "reduced/index.html"));
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].cells[4], "<a href=\"jobs/sample/sample.html\">report</a>");
}

// ---- command lines ----

TEST(Reduce, CommandLinesThatCannotBeRun) {
  TempDir d;
  struct Case {
    std::vector<std::string> args;
    std::string message;
    int status;
  };
  const std::vector<Case> cases = {
      {{"x.vx2"}, "give -c ANGLE or -k", 2},
      {{"-c3", "-k", "x.vx2"}, "give one cut", 2},
      {{"-c3"}, "no scan given", 2},
      {{"-c", "200", "x.vx2"}, "--cut: '200' is outside 0..180", 2},
      {{"-k", "--shard", "4/3", "x.vx2"}, "--shard: '4' is outside 1..3", 2},
      {{"-k", "--shard", "2", "x.vx2"}, "--shard: '2' is not K/N", 2},
      {{"-k", "-j", "0", "x.vx2"}, "--jobs: '0' is outside", 2},
      {{"-k", "--tessup-option", "-p", "x.vx2"}, "--tessup-option: '-p' is not one a job can take", 2},
      {{"-k", "--merlow-option", "-a", "x.vx2"}, "--merlow-option: '-a' is not one a job can take", 2},
      {{"-k", "--tessup", "./none", "x.vx2"}, "--tessup ./none: not an executable file", 2},
      {{"--shards", "3", "x.vx2"}, "--shards goes with --table", 2},
      {{"--table", "--shard", "1/2"}, "--shard reduces", 2},
      {{"-k", "--list", "missing.txt"}, "cannot read the list missing.txt: No such file or directory", 1},
  };
  for (const Case& c : cases) {
    const RunResult r = reduce(d, c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(d / "reduced"));
}

}  // namespace
