// vx2sim: writes a simulated instrument scan file (.vx2).
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "version.hpp"
#include "options.hpp"
#include "scanfile_write.hpp"
#include "simulate.hpp"

namespace {

// The instrument records its own file name in capitals.
std::string recorded_name(const std::string& output) {
  std::string base = output.empty() ? "VX2SIM.VX2" : std::filesystem::path(output).filename().string();
  for (char& ch : base) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return base.substr(0, 12);
}

int fail(int status, const std::string& message) {
  std::fprintf(stderr, "vx2sim: %s\n", message.c_str());
  return status;
}

// An output file, created (or with force replaced) before anything is
// written, and removed again when the run fails.
struct Output {
  std::string name;
  const std::string* text = nullptr;
  std::FILE* f = nullptr;
  bool made = false;  // opened by this run, so removed if the run fails
};

bool open_output(Output& o, bool force, std::string& error) {
  o.f = std::fopen(o.name.c_str(), force ? "wb" : "wbx");
  o.made = o.f != nullptr;
  if (!o.f)
    error = errno == EEXIST ? o.name + ": file exists (give --force to replace it)" : o.name + ": " + std::strerror(errno);
  return o.f != nullptr;
}

bool write_output(Output& o, std::string& error) {
  errno = 0;
  bool ok = std::fwrite(o.text->data(), 1, o.text->size(), o.f) == o.text->size();
  ok = std::fclose(o.f) == 0 && ok;
  o.f = nullptr;
  if (!ok) error = o.name + ": cannot write: " + (errno ? std::strerror(errno) : "write error");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vx2sim;
  Cli cli;
  try {
    cli = parse_command_line(argc, argv);
  } catch (const UsageError& e) {
    return fail(2, e.what());
  }
  if (cli.action == Cli::Action::help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (cli.action == Cli::Action::version) {
    vx::print_version("vx2sim");
    return 0;
  }
  if (cli.truncate && *cli.truncate >= static_cast<std::size_t>(cli.settings.points))
    return fail(2, "--truncate: " + std::to_string(*cli.truncate) + " is not below the number of points (" +
                       std::to_string(cli.settings.points) + ")");
  const bool to_stdout = cli.output.empty() || cli.output == "-";
  if (!to_stdout && cli.output == cli.truth) return fail(2, "--truth: the same file as --output");

  // Everything is made before any file is touched: a refused setting leaves
  // no file behind.
  cli.settings.file_name = recorded_name(to_stdout ? std::string() : cli.output);
  std::string scan, truth;
  try {
    Simulation sim = simulate(cli.settings);
    vx::scan::WriteOptions o;
    o.crlf = cli.crlf;
    o.cut_after_point = cli.truncate;
    scan = vx::scan::format(sim.scan, o);
    if (!cli.truth.empty()) truth = truth_csv(sim);
  } catch (const SettingsError& e) {
    return fail(2, e.what());
  } catch (const vx::scan::WriteError& e) {
    return fail(2, e.what());
  }

  // Both files are opened before either is written; after a failure
  // neither is left behind.
  std::vector<Output> files;
  if (!cli.truth.empty()) files.push_back({cli.truth, &truth});
  if (!to_stdout) files.push_back({cli.output, &scan});
  std::string error;
  bool ok = true;
  for (Output& o : files) {
    ok = open_output(o, cli.force, error);
    if (!ok) break;
  }
  if (ok)
    for (Output& o : files) ok = write_output(o, error) && ok;
  if (ok && to_stdout && (std::fwrite(scan.data(), 1, scan.size(), stdout) != scan.size() || std::fflush(stdout) != 0)) {
    error = std::string("standard output: ") + std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    for (Output& o : files) {
      if (o.f) std::fclose(o.f);
      if (o.made) std::remove(o.name.c_str());
    }
    return fail(1, error);
  }
  return 0;
}
