// The scans vx2 cal and vx2 health read, whatever their format: per detector its nominal
// angles, raw counts and the header's scale factor and zero offset.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vx2::cal {

struct Detector {
  int number = 0;      // 1..vx::instrument::detectors
  double start = 0;    // nominal two-theta of point 1, degrees (before the zero offset)
  double step = 0;     // degrees
  double scale = 0;    // header: multiplier that normalises the counts
  double zero = 0;     // header: zero offset, hundredths of a degree (true = nominal - zero/100)
  std::vector<double> counts;  // raw counts, as the detector saw them
  std::vector<char> used;      // 0: a point left out (dropped by tessup)
  double angle(size_t i) const { return start + static_cast<double>(i) * step; }
  size_t size() const { return counts.size(); }
};

struct Scan {
  std::string path;
  std::vector<Detector> detectors;  // in detector order, 1..n
};

// Reads a scan file (.vx2) or an intermediate file (.raw, by its suffix).
// Returns false with error naming the file and what is wrong; warning is
// set for a scan that ended early (its points are used).
bool load(const std::string& path, Scan& scan, std::string& error, std::string& warning);

// Every file of paths loaded in turn, a warning printed as "NAME: warning:
// ..." (NAME the command's name); false with error at the first that fails.
bool load_all(std::string_view name, const std::vector<std::string>& paths, std::vector<Scan>& scans,
              std::string& error);

// The whole file, at most limit bytes; false with error naming the file.
bool read_file(const std::string& path, std::string& content, std::string& error, size_t limit = 64u << 20);

}  // namespace vx2::cal
