/*
 * Gives each fuzz input a clean working directory and runs code the way a program's entry does.
 * fresh_directory() makes one temporary directory per process on its first call, enters it, and
 * empties it on every call. write_file() lays the inputs down. run_program() installs a command
 * line and calls run_stage(), which catches vx::Stop and hands the outcome to vx::finish_run().
 */
#include "harness.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "args.hpp"
#include "stream.hpp"

namespace fuzz {

namespace {
std::string g_dir;
}  // namespace

void fresh_directory() {
  if (g_dir.empty()) {
    char tmpl[] = "/tmp/vxfuzz-XXXXXX";
    // Any setup failure aborts, because no later input could run without the directory.
    if (mkdtemp(tmpl) == nullptr) std::abort();
    g_dir = tmpl;
    if (chdir(tmpl) != 0) std::abort();
  }
  DIR* d = opendir(".");
  if (d == nullptr) std::abort();
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) unlink(e->d_name);
  closedir(d);
}

void write_file(const char* name, std::string_view data) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  close(fd);
}

void run_stage(void (*fn)()) {
  // A default Stop stands for a stage that returned normally.
  vx::Stop s;
  try {
    fn();
  } catch (const vx::Stop& stopped) {
    s = stopped;
  }
  vx::finish_run(s);
}

void run_program(void (*fn)(), const std::vector<std::string>& args) {
  // Static, so the strings and pointers handed to vx::set_args stay valid after this call returns.
  static std::vector<std::string> store;
  static std::vector<char*> argv;
  // argv[0] is a fixed name, and args follow it.
  store.assign(1, "program");
  store.insert(store.end(), args.begin(), args.end());
  argv.clear();
  for (auto& a : store) argv.push_back(a.data());
  // A null pointer ends argv, as it does in a real program.
  argv.push_back(nullptr);
  vx::set_args(static_cast<int>(store.size()), argv.data());
  run_stage(fn);
}

}  // namespace fuzz
