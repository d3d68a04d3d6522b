// vx2: the companion tools of the reduction as commands of one program. One
// table of commands drives the help text and the dispatch: a new command
// is one row here and one file beside it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "commands.hpp"
#include "version.hpp"

namespace {

// One row of the command table: the word typed after vx2, the function that runs it (given the
// arguments from that word on, so the word is its argv[0]), and the line the top-level help shows
// for it.
struct Command {
  std::string_view name;
  int (*main)(int argc, char** argv);
  std::string_view description;
};

// The help lists the commands in the order of these rows, and find stops at the first row whose
// name matches, so a later row with the same name could never run.
constexpr Command commands[] = {
    {"plot", vx2::plot_main, "draw the pattern, and the detectors of .raw files, as SVG"},
    {"xye", vx2::xye_main, "write the pattern as three columns: two-theta, intensity, ESD"},
    {"cif", vx2::cif_main, "write the pattern as a powder CIF for deposition"},
    {"check", vx2::check_main, "list what a refinement program would reject or misread"},
    {"sim", vx2::sim_main, "write a simulated scan file, and the truth behind it"},
    {"cal", vx2::cal_main, "detector scale factors and zero offsets from overlaps or a vanadium"},
    {"health", vx2::health_main, "per-detector health of scans: dead channels, spikes, drifts"},
    {"report", vx2::report_main, "one HTML page of a pattern, its detectors and its runs, to open offline"},
    {"reduce", vx2::reduce_main, "reduce a whole archive with tessup and merlow, resumably"},
    {"nexus", vx2::nexus_main, "write a pattern, its detectors and its run summaries as a NeXus (HDF5) file"},
};

// Linear search over the rows; nullptr tells the caller to report an unknown command.
const Command* find(std::string_view name) {
  for (const Command& c : commands)
    if (c.name == name) return &c;
  return nullptr;
}

int top_help() {
  std::string s =
      "Usage: vx2 COMMAND [OPTION]... [FILE]...\n"
      "\n"
      "Companion tools of the VX2 reduction: look at, export and check the GSAS data file\n"
      "(.gsas) of a merged pattern, simulate scans, calibrate the detectors and report\n"
      "their health.\n"
      "\n"
      "Commands:\n";
  size_t width = 0;
  // Every description starts three spaces past the longest name: with "health" (6) the longest,
  // "plot" (4) is followed by 6 - 4 + 3 = 5 spaces.
  for (const Command& c : commands) width = std::max(width, c.name.size());
  for (const Command& c : commands)
    s += "  " + std::string(c.name) + std::string(width - c.name.size() + 3, ' ') + std::string(c.description) + "\n";
  s +=
      "\n"
      "Options:\n"
      "  -h, --help     print this help and exit\n"
      "  --version      print the version and exit\n"
      "\n"
      "'vx2 help COMMAND' or 'vx2 COMMAND --help' shows the options of a command.\n";
  // 0 only when the whole text went out and the flush succeeded; a closed or full standard output
  // gives status_failure.
  return std::fwrite(s.data(), 1, s.size(), stdout) == s.size() && std::fflush(stdout) == 0 ? 0
                                                                                            : vx2::status_failure;
}

// what is "command" or "option"; the %.*s forms print string_views, which need not end in a NUL.
int unknown(std::string_view what, std::string_view name) {
  std::fprintf(stderr, "vx2: unknown %.*s '%.*s'; see 'vx2 --help'\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(name.size()), name.data());
  return vx2::status_usage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "vx2: no command given; see 'vx2 --help'\n");
    return vx2::status_usage;
  }
  const std::string_view first = argv[1];
  // Help and version are checked before any command lookup, so they also work where no command of
  // that name exists.
  if (first == "--help" || first == "-h") return top_help();
  if (first == "--version") {
    vx::print_version("vx2");
    return std::ferror(stdout) ? vx2::status_failure : 0;
  }
  if (first == "help") {
    // Bare "vx2 help" and "vx2 help help" show the top-level help, since help is not a row of the
    // table.
    if (argc < 3 || std::string_view(argv[2]) == "help") return top_help();
    const Command* c = find(argv[2]);
    if (c == nullptr) return unknown("command", argv[2]);
    // The command's main takes char**, so "--help" goes into a writable local array rather than
    // being passed as a string literal; args ends with nullptr as argv does.
    char help[] = "--help";
    char* args[] = {argv[2], help, nullptr};
    return c->main(2, args);
  }
  // Any other leading dash is reported as an unknown option before the lookup, so "-x" is not
  // called an unknown command.
  if (first.starts_with("-")) return unknown("option", first);
  const Command* c = find(first);
  if (c == nullptr) return unknown("command", first);
  // argv + 1 makes the command's name its argv[0]; argc - 1 drops "vx2".
  return c->main(argc - 1, argv + 1);
}
