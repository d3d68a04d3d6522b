// End-to-end cases of the programs: each folder under cases/ is one run of
// a built program in a fresh temporary directory, compared byte for byte.
//
//   cmd         the program (tessup, merlow or vx2), then one argument per line
//   inputs      optional: fixture files (paths under tests/) put in place,
//               one a line, optionally followed by the name to give it
//   before/     optional: more files put in place before the run
//   stdin_from  optional: a fixture file (path under tests/) fed to standard input
//   status      the exit status
//   stdout, stderr   expected (absent: empty)
//   after/      every file the run leaves in the directory that it wrote
//
// Files put in place must be unchanged after the run unless after/ names
// them, and no other file may appear.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace {

namespace fs = std::filesystem;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

const fs::path tests_dir(FIXTURES_DIR);
const fs::path cases_dir = tests_dir / "e2e" / "cases";

std::string optional_file(const fs::path& p) { return fs::exists(p) ? read_file(p) : std::string(); }

std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> v;
  if (!fs::exists(p)) return v;
  std::istringstream in(read_file(p));
  for (std::string line; std::getline(in, line);) v.push_back(line);
  return v;
}

// Where two texts first differ, as a record number and the two records.
std::string first_difference(const std::string& got, const std::string& want) {
  std::istringstream a(got), b(want);
  std::string la, lb;
  for (int n = 1;; ++n) {
    bool ga = static_cast<bool>(std::getline(a, la)), gb = static_cast<bool>(std::getline(b, lb));
    if (!ga && !gb) return "the same records, other line ends";
    if (la != lb || ga != gb)
      return "first difference in record " + std::to_string(n) + ":\n  got:  " + (ga ? la : "(none)") +
             "\n  want: " + (gb ? lb : "(none)");
  }
}

#define EXPECT_SAME(got, want, what) \
  EXPECT_TRUE((got) == (want)) << (what) << ": " << first_difference(got, want)

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(cases_dir))
    if (e.is_directory()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Case : public testing::TestWithParam<std::string> {};

TEST_P(Case, MatchesExpectedOutput) {
  const fs::path c = cases_dir / GetParam();
  const std::vector<std::string> cmd = lines_of(c / "cmd");
  ASSERT_FALSE(cmd.empty()) << c / "cmd";
  const std::map<std::string, std::string> programs = {
      {"tessup", TESSUP_BIN}, {"merlow", MERLOW_BIN}, {"vx2", VX2_BIN}};
  const auto found = programs.find(cmd[0]);
  ASSERT_NE(found, programs.end()) << c / "cmd" << ": no program " << cmd[0];
  const std::string& program = found->second;
  const std::vector<std::string> args(cmd.begin() + 1, cmd.end());

  TempDir dir;
  std::map<std::string, std::string> put;  // every file put in place, with its contents
  for (const auto& line : lines_of(c / "inputs")) {
    const size_t blank = line.find(' ');
    const std::string from = line.substr(0, blank);
    const std::string name = blank == std::string::npos ? fs::path(from).filename().string() : line.substr(blank + 1);
    put[name] = read_file(tests_dir / from);
  }
  if (fs::is_directory(c / "before"))
    for (const auto& e : fs::directory_iterator(c / "before"))
      put[e.path().filename().string()] = read_file(e.path());
  for (const auto& [name, text] : put) write_file(dir / name, text);

  const auto stdin_from = lines_of(c / "stdin_from");
  const std::string in = stdin_from.empty() ? "" : read_file(tests_dir / stdin_from[0]);
  const vxtest::RunResult r = vxtest::run_program(program, args, dir.path(), in);

  EXPECT_EQ(r.status, std::stoi(read_file(c / "status")));
  EXPECT_SAME(r.out, optional_file(c / "stdout"), "stdout");
  EXPECT_SAME(r.err, optional_file(c / "stderr"), "stderr");

  std::map<std::string, fs::path> want;
  if (fs::is_directory(c / "after"))
    for (const auto& e : fs::directory_iterator(c / "after")) want[e.path().filename().string()] = e.path();
  for (const auto& [name, path] : want) {
    ASSERT_TRUE(fs::exists(dir / name)) << name << " was not written";
    EXPECT_SAME(read_file(dir / name), read_file(path), "file " + name);
  }
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (want.count(name)) continue;
    if (put.count(name))
      EXPECT_EQ(read_file(e.path()), put[name]) << name << " was changed";
    else
      ADD_FAILURE() << "unexpected file " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, Case, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
