/*
 * Turns scan files of two formats into one Scan/Detector form. load picks the reader from a ".raw"
 * suffix. load_raw copies the intermediate file's detectors, while load_vx2 rebuilds each
 * detector's angles from the scan reader's header fields. load_all runs load over a list of paths
 * and prints their warnings, and read_file is a separate, size-bounded whole-file reader.
 */
#include "scans.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "rawfile.hpp"
#include "rawscan.hpp"
#include "scanfile.hpp"

namespace vx2::cal {
namespace {

constexpr int scan_unit = 21;

bool ends_with(const std::string& s, std::string_view tail) {
  // The suffix test is case-sensitive, so "SCAN.RAW" does not match ".raw" and goes to the scan
  // reader.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A negative count marks a point dropped from the intermediate file: its magnitude is kept in
// counts and used is set to 0. For example, -37 becomes count 37 with used 0.
bool load_raw(const std::string& path, Scan& scan, std::string& error) {
  vx::raw::RawScan raw;
  if (!vx::raw::read_raw(path, scan_unit, raw, error)) return false;
  for (const vx::raw::RawDetector& r : raw.detectors) {
    Detector d;
    d.number = r.block;
    d.start = r.tmin;
    d.step = r.fstep;
    d.scale = r.fmult;
    // The file's zero is multiplied by 100 into the hundredths of a degree that Detector::zero
    // holds, so 0.05 becomes 5.
    d.zero = static_cast<double>(r.zero) * 100;
    for (float c : r.counts) {
      d.counts.push_back(c < 0 ? -static_cast<double>(c) : c);
      d.used.push_back(c >= 0 ? 1 : 0);
    }
    scan.detectors.push_back(std::move(d));
  }
  return true;
}

// The scan reader's own loading: a header it cannot read is a failure of
// this file, never the end of the run.
bool load_vx2(const std::string& path, Scan& scan, std::string& error, std::string& warning) {
  vx::scan::Loaded loaded = vx::scan::load(path, scan_unit);
  if (!loaded.scan) {
    error = loaded.error;
    return false;
  }
  warning = loaded.warning;
  const vx::scan::Scan* s = loaded.scan.get();
  // Detectors and points are 1-based here, so index j-1 picks the header's per-detector scale and
  // offset.
  for (int32_t j = 1; j <= s->scl; ++j) {
    Detector d;
    d.number = j;
    // s->delta: the reader's spacing, vx::instrument::spacing of the count.
    d.start = static_cast<double>(s->abeg[4]) + (j - 1) * static_cast<double>(s->delta);
    d.step = s->ainc[4];
    d.scale = s->scale[j - 1];
    d.zero = s->offset[j - 1];
    for (int32_t i = 1; i <= s->npts; ++i) {
      // Negative counts are clamped to 0 and every point counts as used.
      d.counts.push_back(s->idata(i, j) < 0 ? 0.0 : s->idata(i, j));
      d.used.push_back(1);
    }
    scan.detectors.push_back(std::move(d));
  }
  return true;
}

}  // namespace

bool load_all(std::string_view name, const std::vector<std::string>& paths, std::vector<Scan>& scans,
              std::string& error) {
  // Scans are appended to what the vector already holds. On the first failure, the scans loaded
  // before it stay in it.
  for (const std::string& p : paths) {
    Scan s;
    std::string warning;
    if (!load(p, s, error, warning)) return false;
    if (!warning.empty())
      std::fprintf(stderr, "%.*s: warning: %s\n", static_cast<int>(name.size()), name.data(), warning.c_str());
    scans.push_back(std::move(s));
  }
  return true;
}

bool read_file(const std::string& path, std::string& content, std::string& error, size_t limit) {
  struct stat st;
  // A directory is refused up front with EISDIR's message. If stat itself fails, fopen is left to
  // report the cause.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = path + ": " + std::strerror(EISDIR);
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  content.clear();
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    content.append(buf, got);
    // The limit is checked after each 64 KiB block, so a file of exactly limit bytes is accepted.
    if (content.size() > limit) {
      std::fclose(f);
      error = path + ": larger than any scan file (" + std::to_string(limit) + " bytes)";
      return false;
    }
  }
  // fread returning 0 covers both end of file and a read error, and ferror tells them apart.
  const bool bad = std::ferror(f);
  std::fclose(f);
  if (bad) error = path + ": cannot be read";
  return !bad;
}

bool load(const std::string& path, Scan& scan, std::string& error, std::string& warning) {
  // The scan is reset first, so detectors from an earlier load never carry over.
  scan = Scan{};
  scan.path = path;
  return ends_with(path, ".raw") ? load_raw(path, scan, error) : load_vx2(path, scan, error, warning);
}

}  // namespace vx2::cal
