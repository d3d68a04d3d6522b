/*
 * Runs a program or a function in a forked child, with standard input, output and error redirected
 * to files in a temporary directory, and returns what it wrote and how it ended. run_program and
 * run_in_child each hand a body to fork_capture, which does the redirection, waits for the child
 * and reads the files back. TempDir, read_file and write_file serve both this runner and the
 * tests.
 */
#include "run_program.hpp"

#include "stream.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vxtest {
namespace fs = std::filesystem;

namespace {

std::string slurp_fd_file(const fs::path& p) { return read_file(p); }

// Forks; in the child: stdin from a file, stdout and stderr to files, then body().
template <class Body>
RunResult fork_capture(const fs::path& dir, const std::string& stdin_text, Body body) {
  // The child leaves through _exit or std::exit, neither of which destroys this local, so only the
  // parent removes the directory.
  TempDir io;
  // Standard input is a file, so the child reads stdin_text and then end of file.
  write_file(io / "stdin", stdin_text);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = ::open((io / "stdin").c_str(), O_RDONLY);
    // Output goes to files, not pipes, so the parent can simply wait: a child that writes a lot
    // never blocks on a full pipe.
    int out = ::open((io / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 127 means redirection or chdir failed, and 126 means body returned instead of ending the
    // process. The caller sees both as ordinary exit statuses.
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    body();
    _exit(126);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  RunResult r;
  r.out = slurp_fd_file(io / "stdout");
  r.err = slurp_fd_file(io / "stderr");
  // For example, a child ended by SIGKILL (9) reports 137.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const fs::path& dir, const std::string& stdin_text, unsigned timeout) {
  return fork_capture(dir, stdin_text, [&] {
    // The alarm outlives the exec.
    if (timeout > 0) alarm(timeout);
    std::vector<char*> argv;
    // argv[0] is the program path as given. The list ends in the null pointer that execv requires.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  });
}

RunResult run_in_child(void (*fn)(), const std::string& stdin_text) {
  // fn either returns, leaving s default-constructed, or throws vx::Stop; in both cases finish_run
  // picks the exit status. std::exit flushes C stdio buffers into the captured files before the
  // child ends.
  return fork_capture(fs::current_path(), stdin_text, [&] {
    vx::Stop s;
    try {
      fn();
    } catch (const vx::Stop& stopped) {
      s = stopped;
    }
    std::exit(vx::finish_run(s));
  });
}

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "vxtest-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so tmpl then holds
  // the new name.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions are added back first, so remove_all can still empty a directory whose
  // permissions a test took away. Errors are ignored, so the destructor never throws.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& p) {
  // Reads the whole file as bytes; a file that cannot be opened reads as empty text.
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& content) {
  // Creates the file, or truncates an existing one before writing.
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << content;
}

}  // namespace vxtest
