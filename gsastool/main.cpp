// gsastool: look at, export and check the GSAS data file of a merged
// pattern. One table of subcommands drives the help text and the dispatch.
#include <cstdio>
#include <string>
#include <string_view>

#include "version.hpp"
#include "cli.hpp"
#include "commands.hpp"

namespace {

// One row of the dispatch table: the name is matched exactly against the first argument (or the
// one after "help"), and the description becomes its line in the top-level help.
struct Command {
  std::string_view name;
  int (*main)(int argc, char** argv);
  std::string_view description;
};

// Row order is the order of the help's command list; find returns the first matching row, so only
// the first of two rows sharing a name could ever run.
constexpr Command commands[] = {
    {"plot", gsastool::plot_main, "draw the pattern, and the detectors of .raw files, as SVG"},
    {"xye", gsastool::xye_main, "write the pattern as three columns: two-theta, intensity, ESD"},
    {"cif", gsastool::cif_main, "write the pattern as a powder CIF for deposition"},
    {"check", gsastool::check_main, "list what a refinement program would reject or misread"},
};

const Command* find(std::string_view name) {
  for (const Command& c : commands)
    if (c.name == name) return &c;
  return nullptr;
}

int top_help() {
  std::string s =
      "Usage: gsastool COMMAND [OPTIONS] FILE...\n"
      "\n"
      "Look at, export and check a GSAS data file (.gsas) of a merged powder pattern,\n"
      "with the instrument parameter file (.inst) of the same name beside it.\n"
      "\n"
      "Commands:\n";
  // The longest name sets the column where every description starts, three blanks after it:
  // "check" (5) gets 3 blanks, "xye" (3) gets 5.
  size_t width = 0;
  for (const Command& c : commands) width = std::max(width, c.name.size());
  for (const Command& c : commands)
    s += "  " + std::string(c.name) + std::string(width - c.name.size() + 3, ' ') + std::string(c.description) + "\n";
  s +=
      "\n"
      "Options:\n"
      "  -h, --help     print this help and exit\n"
      "  --version      print the version and exit\n"
      "\n"
      "'gsastool help COMMAND' or 'gsastool COMMAND --help' shows the options of a command.\n";
  std::fwrite(s.data(), 1, s.size(), stdout);
  // A failed flush turns into status_failure, so help text that never reached standard output is
  // not reported as success.
  return std::fflush(stdout) == 0 ? 0 : gsastool::status_failure;
}

int unknown(std::string_view what, std::string_view name) {
  // Precision arguments bound each string_view, since its text need not end in a null character.
  std::fprintf(stderr, "gsastool: unknown %.*s '%.*s'; see 'gsastool --help'\n", static_cast<int>(what.size()),
               what.data(), static_cast<int>(name.size()), name.data());
  return gsastool::status_usage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "gsastool: no command given; see 'gsastool --help'\n");
    return gsastool::status_usage;
  }
  const std::string_view first = argv[1];
  if (first == "--help" || first == "-h") return top_help();
  if (first == "--version") {
    vx::print_version("gsastool");
    return std::fflush(stdout) == 0 ? 0 : gsastool::status_failure;
  }
  if (first == "help") {
    // Both "gsastool help" and "gsastool help help" show the top-level help instead of looking up
    // a command.
    if (argc < 3 || std::string_view(argv[2]) == "help") return top_help();
    const Command* c = find(argv[2]);
    if (c == nullptr) return unknown("command", argv[2]);
    // Writable storage is needed because the entry points take char**; the command then sees "CMD
    // --help" with a null-terminated argv, as if typed.
    char help[] = "--help";
    char* args[] = {argv[2], help, nullptr};
    return c->main(2, args);
  }
  if (first.starts_with("-")) return unknown("option", first);
  const Command* c = find(first);
  if (c == nullptr) return unknown("command", first);
  // Shifting by one makes the command name the command's own argv[0].
  return c->main(argc - 1, argv + 1);
}
