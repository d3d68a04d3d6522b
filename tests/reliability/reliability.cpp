/*
 * Starts the built programs for the reliability tests and judges what they leave behind. run and
 * start fork a child that redirects its standard streams, changes to the test's directory and
 * execs the program, and wait_for turns the child's end into one status. temporary and strays sort
 * the names left in a directory, and record_ends and whole_records_of check that stat.check holds
 * only whole records. Every test in the process adds to one tally, which is printed once after the
 * last test.
 */
#include "reliability.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

namespace rel {

// A function-local static, so the tests and the helpers below all add to the same counters.
Tally& tally() {
  static Tally t;
  return t;
}

namespace {

// The tally in one line.
std::string tally_line(const Tally& t) {
  std::ostringstream o;
  o << "reliability: " << t.runs << " runs, " << t.sigkill + t.sigterm << " killed (SIGKILL " << t.sigkill
    << ", SIGTERM " << t.sigterm << "), injected faults: write " << t.faults[0] << ", close " << t.faults[1]
    << ", ftruncate " << t.faults[2] << ", fsync " << t.faults[3] << ", flock " << t.faults[4] << ", "
    << t.short_writes << " short writes, " << t.full_disks << " full-disk runs, " << t.planted << " planted, "
    << t.concurrent << " concurrent, " << t.records << " records checked\n";
  return o.str();
}

// The tally, printed when the test program ends, and appended to the file
// named by VX_RELIABILITY_TALLY (one line per test program, whose numbers
// add up over the processes ctest starts, one per test).
class PrintTally : public testing::Environment {
 public:
  // Runs once, after every test of the program.
  void TearDown() override {
    const std::string line = tally_line(tally());
    std::cout << line << std::flush;
    const char* file = std::getenv("VX_RELIABILITY_TALLY");
    if (!file || !*file) return;
    // One write to a file opened for appending: lines of processes that end
    // together do not mix.
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // O_APPEND makes the one write land at the end of the file even when other processes append at
    // the same time.
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      std::cerr << "cannot append the tally to " << file << ": " << std::strerror(errno) << "\n";
    if (fd >= 0) ::close(fd);
  }
};
// Registered during static initialization, before main runs the tests; gtest takes ownership of
// the object.
[[maybe_unused]] testing::Environment* const print_tally = testing::AddGlobalTestEnvironment(new PrintTally);

void exec(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // execv does not search PATH, so program must be a path; if the exec fails, the child exits with
  // 127.
  execv(program.c_str(), argv.data());
  _exit(127);
}

// Opens path (or the null device) on descriptor to in the child.
void redirect(const fs::path& path, int flags, int to) {
  // An empty path gives the null device, read and write, so the same call serves an empty standard
  // input and a discarded stream.
  const int fd = path.empty() ? ::open("/dev/null", O_RDWR) : ::open(path.c_str(), flags, 0644);
  if (fd < 0 || dup2(fd, to) < 0) _exit(127);
  ::close(fd);
}

}  // namespace

vxtest::RunResult run(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
                      const Env& env, const std::string& stdin_text, unsigned timeout) {
  ++tally().runs;
  vxtest::TempDir io;
  // The input goes to a file before the fork, so the child reads it from a file and the parent
  // never blocks feeding a pipe.
  vxtest::write_file(io / "in", stdin_text);
  const pid_t pid = fork();
  if (pid == 0) {
    redirect(io / "in", O_RDONLY, 0);
    redirect(io / "out", O_WRONLY | O_CREAT | O_TRUNC, 1);
    redirect(io / "err", O_WRONLY | O_CREAT | O_TRUNC, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    // After timeout seconds SIGALRM ends the program, and wait_for reports 128 + SIGALRM; a
    // timeout of 0 sets no alarm.
    alarm(timeout);  // outlives the exec
    exec(program, args);
  }
  vxtest::RunResult r;
  // Output and errors are read only after the child has ended, so they are complete.
  r.status = wait_for(pid);
  r.out = vxtest::read_file(io / "out");
  r.err = vxtest::read_file(io / "err");
  return r;
}

pid_t start(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
            const fs::path& in, const fs::path& out) {
  ++tally().runs;
  const pid_t pid = fork();
  if (pid == 0) {
    redirect(in, O_RDONLY, 0);
    redirect(out, O_WRONLY | O_CREAT | O_TRUNC, 1);
    // start discards standard error; only standard output is kept, in out.
    redirect({}, 0, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    exec(program, args);
  }
  return pid;
}

int wait_for(pid_t pid) {
  int st = 0;
  // Retried only when interrupted by a signal; any other failure leaves st at 0, which reads as
  // exit status 0.
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // Shell style: exit 1 gives 1, death by SIGKILL (9) gives 137.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

bool temporary(const std::string& n) {
  const size_t tmp = n.rfind(".tmp-");
  // A leading dot, then ".tmp-" followed by exactly six characters: for ".a.tmp-" plus six
  // characters, tmp is 2 and the size is 13 = 2 + 11.
  return n.size() > 1 && n[0] == '.' && tmp != std::string::npos && n.size() == tmp + 11;
}

// Names in known are skipped; every other entry is sorted as temporary or unknown.
Strays strays(const fs::path& dir, const std::set<std::string>& known) {
  Strays s;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (known.count(n)) continue;
    (temporary(n) ? s.temporaries : s.unknown).push_back(n);
  }
  return s;
}

// Returns the byte offsets where records end, starting with 0, or an empty vector for a torn last
// line or an unknown line. A "   Warning:" record is four lines with no heading among the last
// three; a " file" record takes one line, or two when the next line is no heading. Example: " file
// a\n" then "x\n" gives {0, 10}.
std::vector<size_t> record_ends(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    if (nl == std::string::npos) return {};  // a torn line
    lines.push_back(text.substr(at, nl + 1 - at));
    at = nl + 1;
  }
  auto starts = [](const std::string& line, const char* head) { return line.rfind(head, 0) == 0; };
  auto heading = [&](const std::string& line) { return starts(line, " file") || starts(line, "   Warning:"); };
  std::vector<size_t> ends{0};
  size_t offset = 0;
  for (size_t i = 0; i < lines.size();) {
    size_t n = 0;
    if (starts(lines[i], "   Warning:")) {
      n = 4;
      if (i + n > lines.size()) return {};
      for (size_t k = 1; k < n; ++k)
        if (heading(lines[i + k])) return {};
    } else if (starts(lines[i], " file")) {
      n = i + 1 < lines.size() && !heading(lines[i + 1]) ? 2 : 1;
    } else {
      return {};
    }
    for (size_t k = 0; k < n; ++k) offset += lines[i + k].size();
    ends.push_back(offset);
    i += n;
  }
  return ends;
}

bool whole_records_of(const std::string& text, const std::string& full) {
  // text must be a prefix of full and end exactly at one of full's record ends; k is then the
  // number of whole records in text, so an empty text matches 0 and counts none.
  if (full.compare(0, text.size(), text) != 0) return false;
  const std::vector<size_t> ends = record_ends(full);
  for (size_t k = 0; k < ends.size(); ++k)
    if (ends[k] == text.size()) {
      tally().records += static_cast<long>(k);
      return true;
    }
  return false;
}

std::string clashing_pair(int points) {
  std::string raw = "Two detectors that disagree                         1.5400  7 20 GE311  1000.000    \n"
                    "987654     1     2     3     4\n";
  // Two banks, each a header line and points six-wide counts, twelve to a line: with 30 points
  // each bank has three count lines of 12, 12 and 6.
  for (int j = 1; j <= 2; ++j) {
    char line[96];
    std::snprintf(line, sizeof line, "%8d%8d%8d%8.4f%8.4f%5d%5d     12-Dec-2024\n", 1000, 25, 1000 + 25 * (points - 1),
                  1.0, 0.0, j, points);
    raw += line;
    for (int i = 1; i <= points; ++i) {
      std::snprintf(line, sizeof line, "%6d", j == 1 ? 900 : 400);
      raw += line;
      if (i % 12 == 0 || i == points) raw += "\n";
    }
  }
  return raw;
}

std::string example(const std::string& name) { return vxtest::read_file(fs::path(EXAMPLES_DIR) / name); }
std::string fixture(const std::string& name) { return vxtest::read_file(fs::path(FIXTURES_DIR) / name); }

}  // namespace rel

// Every test was skipped (no root, no tmpfs): status 77, which ctest
// reports as a skip.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  const testing::UnitTest& u = *testing::UnitTest::GetInstance();
  // Returns 77 only when no test failed and every test that was to run was skipped.
  if (status == 0 && u.test_to_run_count() > 0 && u.skipped_test_count() == u.test_to_run_count()) return 77;
  return status;
}
