// Helpers of the tests of vx2 plot, xye, cif and check: hand-made GSAS files, runs of the built
// program in a temporary directory, and the outputs of the example run.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "run_program.hpp"

namespace pattern_test {

namespace fs = std::filesystem;

// A record of 80 columns ended by CR LF.
inline std::string rec(std::string text) {
  text.resize(80, ' ');
  return text + "\r\n";
}

inline std::string bank(int npnts, int nrec, double start = 1000, double step = 25) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "BANK  1 %8d%8d CONST %10.2f%10.2f 0 0 ESD", npnts, nrec, start, step);
  return rec(buf);
}

using Pair = std::pair<std::string, std::string>;  // intensity and ESD fields as written

// Data records of the pairs, five to a record, each field right-aligned in
// eight columns; the last record is filled with "0. 0." pairs.
inline std::string data(std::vector<Pair> pairs) {
  while (pairs.size() % 5 != 0) pairs.push_back({"0.", "0."});
  std::string out;
  for (size_t i = 0; i < pairs.size(); i += 5) {
    std::string line;
    for (size_t k = i; k < i + 5; ++k) {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%8s%8s", pairs[k].first.c_str(), pairs[k].second.c_str());
      line += buf;
    }
    out += rec(line);
  }
  return out;
}

// A data file as merlow writes one: title card, parameter-file record,
// BANK record (start 10.00, step 0.25 degrees) and the data records.
inline std::string gsas(const std::vector<Pair>& pairs, const std::string& title = "Small pattern") {
  const int n = static_cast<int>(pairs.size());
  return rec(title) + rec("Instrument parameter file:small.inst") + bank(n, (n - 1) / 5 + 1) + data(pairs);
}

// Seven points: two undefined (0. 0.), one negative intensity.
inline std::vector<Pair> seven() {
  return {{"3179.", "31."}, {"0.", "0."}, {"-12.", "4."}, {"6848.", "122."},
          {"0.", "0."},    {"978.", "61."}, {"15.", "4."}};
}

// Replaces line n (from 1) of a text whose lines end with '\n'.
inline std::string replace_line(const std::string& text, int n, const std::string& line) {
  size_t pos = 0;
  for (int k = 1; k < n; ++k) pos = text.find('\n', pos) + 1;
  const size_t end = text.find('\n', pos);
  return text.substr(0, pos) + line + text.substr(end);
}

inline std::string fixture(const std::string& path) { return vxtest::read_file(fs::path(FIXTURES_DIR) / path); }

// An instrument parameter file as merlow writes one (wavelength 1.54).
inline std::string pair_inst() { return fixture("e2e/cases/merlow_pair_L2/after/pair.inst"); }

inline vxtest::RunResult run(const vxtest::TempDir& dir, const std::vector<std::string>& args) {
  return vxtest::run_program(VX2_BIN, args, dir.path());
}

// A program on the PATH, or an empty path.
inline fs::path on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path != nullptr ? path : "";
  size_t pos = 0;
  while (pos <= p.size()) {
    const size_t end = p.find(':', pos);
    const fs::path cand = fs::path(p.substr(pos, end == std::string::npos ? std::string::npos : end - pos)) / name;
    std::error_code ec;
    if (!cand.parent_path().empty() && fs::is_regular_file(cand, ec) && ::access(cand.c_str(), X_OK) == 0)
      return cand;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return {};
}

// The bundled example run once for all tests: tessup -c3 and merlow in a
// directory of their own, leaving example.raw, example.gsas and example.inst.
inline const fs::path& example_dir() {
  static vxtest::TempDir dir;
  static const bool done = [] {
    fs::copy_file(fs::path(EXAMPLES_DIR) / "example.vx2", dir / "example.vx2");
    if (vxtest::run_program(TESSUP_BIN, {"-c3", "example"}, dir.path()).status != 0 ||
        vxtest::run_program(MERLOW_BIN, {"example"}, dir.path()).status != 0 ||
        !fs::exists(dir / "example.gsas") || !fs::exists(dir / "example.inst"))
      throw std::runtime_error("the example run failed");
    return true;
  }();
  (void)done;
  return dir.path();
}

}  // namespace pattern_test
