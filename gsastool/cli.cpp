/*
 * Shared command-line plumbing for the gsastool subcommands. parse() reads arguments against a
 * Syntax into Args, printing usage() for --help and reporting misuse through usage_error() with
 * the usage status. load_gsas() reads an input and rejects it on the first unreadable problem.
 * output_name() and write_output() pick and write the result: an existing file is never replaced
 * without force, and with force it is replaced through a temporary file and a rename. ascii(),
 * number() and AngleText turn header text and values into output text.
 */
#include "cli.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace gsastool {

namespace {

namespace fs = std::filesystem;

// "-o, --output=FILE" as the option's head in the usage text.
std::string head(const Option& o) {
  std::string s = "  ";
  if (o.short_name != '\0') {
    s += '-';
    s += o.short_name;
    s += ", ";
  } else {
    // Four blanks stand in for "-o, " so that long names without a short form line up with the
    // others.
    s += "    ";
  }
  s += "--";
  s += o.long_name;
  if (!o.value_name.empty()) {
    s += '=';
    s += o.value_name;
  }
  return s;
}

const Option* by_long(const Syntax& syntax, std::string_view name) {
  for (const Option& o : syntax.options)
    if (o.long_name == name) return &o;
  return nullptr;
}

const Option* by_short(const Syntax& syntax, char c) {
  for (const Option& o : syntax.options)
    if (o.short_name != '\0' && o.short_name == c) return &o;
  return nullptr;
}

// Loops over partial writes and retries after EINTR; on false, errno holds the reason.
bool write_all(int fd, std::string_view content) {
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Compares device and inode, so two different paths to one file match; it is false when either
// path cannot be stat'ed, such as an output that does not exist yet.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

std::string usage(const Syntax& syntax) {
  std::string s = "Usage: gsastool " + std::string(syntax.name) + " [OPTIONS] " + std::string(syntax.operands) + "\n\n";
  s += syntax.summary;
  s += "\n\nOptions:\n";
  size_t width = 0;
  // Every help text starts three columns after the widest head.
  for (const Option& o : syntax.options) width = std::max(width, head(o).size());
  for (const Option& o : syntax.options) {
    const std::string h = head(o);
    s += h;
    s.append(width - h.size() + 3, ' ');
    s += o.help;
    s += '\n';
  }
  return s;
}

void error(std::string_view cmd, std::string_view text) {
  std::fprintf(stderr, "gsastool %.*s: %.*s\n", static_cast<int>(cmd.size()), cmd.data(),
               static_cast<int>(text.size()), text.data());
}

// Prints the message with a pointer to the command's --help and returns status_usage, so callers
// can return it directly.
int usage_error(std::string_view cmd, std::string_view text) {
  error(cmd, std::string(text) + "; see 'gsastool " + std::string(cmd) + " --help'");
  return status_usage;
}

// A returned value is the exit status to stop with; nullopt means the arguments are good and the
// command goes on.
std::optional<int> parse(const Syntax& syntax, int argc, char** argv, Args& args) {
  // A first pass finds --help or -h anywhere before "--", so help wins over any error in the other
  // arguments.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      const std::string text = usage(syntax);
      std::fwrite(text.data(), 1, text.size(), stdout);
      return std::fflush(stdout) == 0 ? 0 : status_failure;
    }
  }
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // "-" alone and anything after "--" count as files, not options.
    if (options_done || a == "-" || !a.starts_with("-")) {
      args.files.emplace_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    if (a.starts_with("--")) {
      const size_t eq = a.find('=');
      // "--output=x" gives the name "output"; without '=', the whole rest of the argument is the
      // name.
      const std::string_view name = a.substr(2, eq == std::string_view::npos ? std::string_view::npos : eq - 2);
      const Option* o = by_long(syntax, name);
      if (o == nullptr) return usage_error(syntax.name, "unknown option '--" + std::string(name) + "'");
      if (o->value_name.empty()) {
        if (eq != std::string_view::npos)
          return usage_error(syntax.name, "option '--" + std::string(name) + "' takes no value");
        args.values[std::string(o->long_name)] = "";
      } else if (eq != std::string_view::npos) {
        args.values[std::string(o->long_name)] = std::string(a.substr(eq + 1));
      } else if (i + 1 < argc) {
        // A value may also be the next argument: "--output x" consumes both.
        args.values[std::string(o->long_name)] = argv[++i];
      } else {
        return usage_error(syntax.name, "option '--" + std::string(name) + "' needs a value (" +
                                          std::string(o->value_name) + ")");
      }
      continue;
    }
    // One or more short options: "-f", "-fo out.xye", "-oout.xye".
    for (size_t k = 1; k < a.size(); ++k) {
      const Option* o = by_short(syntax, a[k]);
      if (o == nullptr) return usage_error(syntax.name, "unknown option '-" + std::string(1, a[k]) + "'");
      if (o->value_name.empty()) {
        args.values[std::string(o->long_name)] = "";
        continue;
      }
      // In "-fo out.xye", f is a flag and o takes the next argument; in "-oout.xye", o takes the
      // rest of the same argument. Either way, the cluster ends at the first option that takes a
      // value.
      if (k + 1 < a.size())
        args.values[std::string(o->long_name)] = std::string(a.substr(k + 1));
      else if (i + 1 < argc)
        args.values[std::string(o->long_name)] = argv[++i];
      else
        return usage_error(syntax.name, "option '-" + std::string(1, a[k]) + "' needs a value (" +
                                          std::string(o->value_name) + ")");
      break;
    }
  }
  if (args.files.size() < syntax.min_files)
    return usage_error(syntax.name, "missing " + std::string(syntax.operands.substr(0, syntax.operands.find(' '))));
  if (args.files.size() > syntax.max_files)
    return usage_error(syntax.name, "unexpected operand '" + args.files[syntax.max_files] + "'");
  return std::nullopt;
}

// On a bad number the usage error is reported here, so callers only need to stop.
bool number_option(std::string_view cmd, const Args& args, std::string_view name, double& value) {
  const std::string text = args.value(name);
  if (vx::parse_number(text, value)) return true;
  usage_error(cmd, "option '--" + std::string(name) + "' needs a number, not '" + text + "'");
  return false;
}

bool temperature_option(std::string_view cmd, const Args& args, std::optional<double>& temperature) {
  if (!args.has("temperature")) return true;
  double t = 0.0;
  if (!number_option(cmd, args, "temperature", t)) return false;
  // Written as !(t > 0) so that NaN is rejected along with zero and negative values.
  if (!(t > 0.0)) {
    usage_error(cmd, "option '--temperature' needs a temperature above 0 K");
    return false;
  }
  temperature = t;
  return true;
}

// Record 3 with point 0 gives "path: record 3: text"; record 0 with point 5 gives "path: point 5:
// text".
std::string where(const std::string& path, const vx::Problem& p) {
  std::string s = path;
  if (p.record > 0) s += ": record " + std::to_string(p.record);
  if (p.point > 0) s += (p.record > 0 ? ", point " : ": point ") + std::to_string(p.point);
  return s + ": " + p.text;
}

std::optional<vx::gsas::ReadResult> load_gsas(std::string_view cmd, const std::string& path) {
  vx::gsas::ReadResult r = vx::gsas::read_file(path);
  if (!r.opened) {
    // When the file could not be opened, the first problem's text is taken as the reason.
    error(cmd, "cannot read " + path + ": " + r.problems.front().text);
    return std::nullopt;
  }
  if (const vx::Problem* p = vx::first_unreadable(r.problems)) {
    error(cmd, "cannot read " + where(path, *p));
    return std::nullopt;
  }
  return r;
}

// "runs/a.gsa" gives "runs/a.inst" when that is a regular file; otherwise the empty string, and
// errors are swallowed through ec.
std::string inst_beside(const std::string& gsas_path) {
  fs::path p(gsas_path);
  p.replace_extension(".inst");
  std::error_code ec;
  return fs::is_regular_file(p, ec) ? p.string() : std::string();
}

std::string output_name(const Args& args, const std::string& input, std::string_view ext) {
  if (args.has("output")) return args.value("output");
  // The stem drops the directory, so "/data/run1.gsa" with ".xye" gives "run1.xye" in the current
  // directory.
  return fs::path(input).stem().string() + std::string(ext);
}

int write_output(std::string_view cmd, const std::string& path, std::string_view content, bool force,
                 const std::string& input) {
  if (path == "-") {
    std::fwrite(content.data(), 1, content.size(), stdout);
    // Checks the flush and the stream's error flag, since fwrite's own result is not checked.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      error(cmd, std::string("cannot write standard output: ") + std::strerror(errno));
      return status_failure;
    }
    return 0;
  }
  if (path.empty()) {
    error(cmd, "empty output file name");
    return status_failure;
  }
  if (same_file(path, input)) {
    error(cmd, path + " is the input file: give another output name");
    return status_failure;
  }
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    error(cmd, path + " is a directory");
    return status_failure;
  }
  if (!force) {
    // O_EXCL makes creation fail when the file exists, so the check and the create cannot race; a
    // write that fails later removes the partial file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST)
        error(cmd, path + " exists; use --force to replace it");
      else
        error(cmd, "cannot create " + path + ": " + std::strerror(errno));
      return status_failure;
    }
    const bool ok = write_all(fd, content);
    // errno is saved before close() can change it, so a failed write reports its own reason.
    const int e = errno;
    if (::close(fd) != 0 || !ok) {
      error(cmd, "cannot write " + path + ": " + std::strerror(ok ? errno : e));
      ::unlink(path.c_str());
      return status_failure;
    }
    return 0;
  }
  // The old file stays whole until the new one is complete.
  std::string tmp = path + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    error(cmd, "cannot create " + path + ": " + std::strerror(errno));
    return status_failure;
  }
  // umask() can only be read by setting it, so it is set and restored. The temporary file from
  // mkstemp is then given the mode a normal create would get, before the rename puts it in place.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  (void)::fchmod(fd, 0666 & ~mask);
  const bool ok = write_all(fd, content);
  const int e = errno;
  if (::close(fd) != 0 || !ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    error(cmd, "cannot write " + path + ": " + std::strerror(ok ? errno : e));
    ::unlink(tmp.c_str());
    return status_failure;
  }
  return 0;
}

std::string ascii(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    // Anything outside printable ASCII becomes '?', so the output stays one line of plain text.
    out += u >= 0x20 && u < 0x7f ? c : '?';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string number(double v) {
  if (v == 0.0) v = 0.0;  // no "-0"
  char buf[64];
  // to_chars without a format gives the shortest text that reads back as the same double; on
  // failure the result is "0".
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

AngleText::AngleText(const vx::gsas::ReadResult& r) {
  // start and step are centidegrees: d decimals of degrees are d - 2 of them.
  auto whole = [](double v) { return std::fabs(v - std::round(v)) <= 1e-7 * std::max(1.0, std::fabs(v)); };
  // Picks the fewest decimals that show start and step exactly. For start 1000 and step 5 (10.00
  // and 0.05 degrees), d = 1 gives 0.5, which is not whole, and d = 2 gives 1000 and 5, so 2
  // decimals. When no d up to 8 fits, decimals_ is left as it was.
  for (int d = 1; d <= 8; ++d) {
    const double f = std::pow(10.0, d - 2);
    if (whole(r.start * f) && whole(r.step * f)) {
      decimals_ = d;
      return;
    }
  }
}

std::string AngleText::operator()(double tth) const {
  if (decimals_ < 0) return number(tth);
  char buf[64];
  // Negative zero compares equal to 0.0 and is printed as plain zero.
  std::snprintf(buf, sizeof buf, "%.*f", decimals_, tth == 0.0 ? 0.0 : tth);
  return buf;
}

}  // namespace gsastool
