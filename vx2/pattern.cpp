/*
 * Holds the pieces the pattern commands share: option setters that fill PatternSettings, loading a
 * GSAS file with messages naming the file, record and point, finding the .inst file beside it, and
 * choosing and writing the output. A command usually calls load_gsas first, then names its output
 * with output_name, then passes the finished text to write_output. write_output sends it to
 * standard output for "-" and otherwise to vx::write_output_file, along with the input path and
 * the force flag.
 */
#include "pattern.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "output_file.hpp"

namespace vx2 {

namespace fs = std::filesystem;

void set_output(PatternSettings& s, std::string_view value) { s.output = std::string(value); }

void set_temperature(PatternSettings& s, std::string_view value) {
  const double t = vx::cli::number(value);
  // The negated comparison also rejects NaN, which a plain t <= 0 test would let through.
  if (!(t > 0.0)) throw vx::cli::BadValue("'" + std::string(value) + "' is not a temperature above 0 K");
  s.temperature = t;
}

std::string where(const std::string& path, const vx::Problem& p) {
  std::string s = path;
  // Record and point are left out when 0: record 3, point 0 gives "f.gsas: record 3: text", and
  // record 0, point 7 gives "f.gsas: point 7: text".
  if (p.record > 0) s += ": record " + std::to_string(p.record);
  if (p.point > 0) s += (p.record > 0 ? ", point " : ": point ") + std::to_string(p.point);
  return s + ": " + p.text;
}

std::optional<vx::gsas::ReadResult> load_gsas(std::string_view cmd, const std::string& path) {
  vx::gsas::ReadResult r = vx::gsas::read_file(path);
  // A file that did not open is reported with the text of its first problem.
  if (!r.opened) {
    vx::cli::error(cmd, "cannot read " + path + ": " + r.problems.front().text);
    return std::nullopt;
  }
  // Other problems stay in the returned result for the caller to use.
  if (const vx::Problem* p = vx::first_unreadable(r.problems)) {
    vx::cli::error(cmd, "cannot read " + where(path, *p));
    return std::nullopt;
  }
  return r;
}

std::string inst_beside(const std::string& gsas_path) {
  fs::path p(gsas_path);
  p.replace_extension(".inst");
  std::error_code ec;
  // The error_code overload keeps a permission or I/O error from throwing; such a path counts as
  // absent and gives an empty string.
  return fs::is_regular_file(p, ec) ? p.string() : std::string();
}

std::string output_name(const PatternSettings& s, const std::string& input, std::string_view ext) {
  if (s.output) return *s.output;
  // stem drops the directory and the last extension, so "data/run.gsas" with ".svg" gives
  // "run.svg", in the current directory.
  return fs::path(input).stem().string() + std::string(ext);
}

int write_output(std::string_view cmd, const std::string& path, std::string_view content, bool force,
                 const std::string& input) {
  if (path == "-") {
    // A short write and a failed flush both count as failure; errno from the failing call gives
    // the reason.
    if (std::fwrite(content.data(), 1, content.size(), stdout) != content.size() || std::fflush(stdout) != 0) {
      vx::cli::error(cmd, std::string("cannot write standard output: ") + std::strerror(errno));
      return status_failure;
    }
    return 0;
  }
  if (path.empty()) {
    vx::cli::error(cmd, "empty output file name");
    return status_failure;
  }
  // The input goes to the writer as a one-element array that the options refer to.
  const std::string inputs[] = {input};
  std::string why;
  if (!vx::write_output_file(path, content, {.replace = force, .inputs = inputs}, why)) {
    vx::cli::error(cmd, path + ": " + why);
    return status_failure;
  }
  return 0;
}

}  // namespace vx2
