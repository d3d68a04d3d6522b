// vx2sim: writes a simulated instrument scan file (.vx2).
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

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

// Writes text to a new file (or, with force, over an existing one).
bool put_file(const std::string& name, const std::string& text, bool force, std::string& error) {
  std::FILE* f = std::fopen(name.c_str(), force ? "wb" : "wbx");
  if (!f) {
    error = errno == EEXIST ? name + ": file exists (give --force to replace it)" : name + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) error = name + ": cannot write: " + std::strerror(errno);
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
    std::puts("vx2sim " VX2SIM_VERSION);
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

  std::string error;
  if (!cli.force) {
    for (const std::string* name : {&cli.output, &cli.truth})
      if (!name->empty() && *name != "-" && std::filesystem::exists(*name))
        return fail(1, *name + ": file exists (give --force to replace it)");
  }
  if (!cli.truth.empty() && !put_file(cli.truth, truth, cli.force, error)) return fail(1, error);
  if (to_stdout) {
    if (std::fwrite(scan.data(), 1, scan.size(), stdout) != scan.size() || std::fflush(stdout) != 0)
      return fail(1, std::string("standard output: ") + std::strerror(errno));
  } else if (!put_file(cli.output, scan, cli.force, error)) {
    return fail(1, error);
  }
  return 0;
}
