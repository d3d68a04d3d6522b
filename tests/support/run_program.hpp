// Runs a built program in a directory with given arguments and standard
// input, and captures what it did: standard output, standard error, exit
// status. Also small helpers for temporary directories and files.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace vxtest {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status; 128 + signal number when killed by a signal
};

// Runs program (a path) with args in dir; stdin_text is fed to its standard input.
// With a timeout (seconds), a program still running then is killed by
// SIGALRM (status 128 + 14): a run that hangs fails its test instead of
// blocking it.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& dir, const std::string& stdin_text = "",
                      unsigned timeout = 0);

// A fresh empty directory under the system temp folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);

// The record library's run-ending functions call exit(); tests of them
// run a function in a child process and capture what it writes.
RunResult run_in_child(void (*fn)(), const std::string& stdin_text = "");

}  // namespace vxtest
