/*
 * Loads one scan file into a Scan holding one Detector record per detector. A path ending in
 * ".raw" goes to the raw reader, and any other path to the vx2 scan reader. Both readers fill in
 * the detector number, start, step, header scale factor, zero offset, the counts and a per-point
 * used flag. Both do their I/O through unit 21. vx2 files are checked for early ends, header
 * errors and impossible steps, and each check ends in an error or a warning.
 */
#include "scans.hpp"

#include <memory>

#include "rawfile.hpp"
#include "rawscan.hpp"
#include "scanfile.hpp"
#include "stream.hpp"

namespace vx2cal {
namespace {

// The I/O unit for both readers. load_vx2 opens it and closes it again on every path after the
// open.
constexpr int scan_unit = 21;

// The match is case-sensitive, so "X.RAW" goes to the vx2 reader.
bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A negative count marks a point to leave out. Its magnitude is kept and its used flag is 0, so
// -37 becomes a count of 37 with used 0.
bool load_raw(const std::string& path, Scan& scan, std::string& error) {
  vx::raw::RawScan raw;
  if (!vx::raw::read_raw(path, scan_unit, raw, error)) return false;
  for (const vx::raw::RawDetector& r : raw.detectors) {
    Detector d;
    d.number = r.block;
    d.start = r.tmin;
    d.step = r.fstep;
    d.scale = r.fmult;
    // Multiplied by 100 to match the report's zero offsets, which are in hundredths of a degree.
    d.zero = static_cast<double>(r.zero) * 100;
    for (float c : r.counts) {
      d.counts.push_back(c < 0 ? -static_cast<double>(c) : c);
      d.used.push_back(c >= 0 ? 1 : 0);
    }
    scan.detectors.push_back(std::move(d));
  }
  return true;
}

bool load_vx2(const std::string& path, Scan& scan, std::string& error, std::string& warning) {
  auto s = std::make_unique<vx::scan::Scan>();
  if (!vx::open_to_read(scan_unit, path, error)) return false;
  vx::scan::ReadOptions opt;
  opt.msg_unit = -1;
  vx::scan::Ended ended;
  // Stop means the header could not be read. The unit is closed in both paths so the next load can
  // open it again.
  try {
    ended = vx::scan::read(scan_unit, path, path, opt, *s);
  } catch (const vx::Stop&) {
    // The header could not be read; the report above says where.
    vx::close(scan_unit);
    error = path + ": the header of a scan file cannot be read";
    return false;
  }
  vx::close(scan_unit);
  using vx::scan::Ended;
  switch (ended) {
    case Ended::complete:
      break;
    // An early end is the only failed read that still loads: only the complete points are kept,
    // and the caller gets a warning rather than an error.
    case Ended::truncated:
      warning = path + ": the scan ends early; its " + std::to_string(s->npts) + " complete points are used";
      break;
    case Ended::bad_number:
      error = path + ": a count after point " + std::to_string(s->npts) + " cannot be read";
      return false;
    case Ended::too_many_points:
      error = path + ": more than " + std::to_string(vx::scan::max_data) + " points";
      return false;
    case Ended::bad_detectors:
      error = path + ": an unsupported number of detectors (" + std::to_string(s->scl) + ")";
      return false;
    case Ended::bad_motor:
      error = path + ": a motor line for a motor other than 3 or 4";
      return false;
    case Ended::not_a_scan:
    case Ended::refused:
      error = path + ": not a scan file";
      return false;
  }
  // Even a complete file is refused if it holds no points.
  if (s->npts < 1) {
    error = path + ": the scan holds no point";
    return false;
  }
  // Written as a negated test so that a NaN step is rejected too.
  if (!(s->ainc[4] > 0)) {
    error = path + ": the motor-4 step (" + std::to_string(s->ainc[4]) + ") is not above 0";
    return false;
  }
  // Detector j starts delta further along than detector j-1. With abeg[4] 1.30 and delta 5.0,
  // detector 3 starts at 11.30. Unlike the raw path, negative counts are set to 0 and every point
  // is used.
  for (int32_t j = 1; j <= s->scl; ++j) {
    Detector d;
    d.number = j;
    d.start = static_cast<double>(s->abeg[4]) + (j - 1) * static_cast<double>(s->delta);
    d.step = s->ainc[4];
    d.scale = s->scale[j - 1];
    d.zero = s->offset[j - 1];
    for (int32_t i = 1; i <= s->npts; ++i) {
      d.counts.push_back(s->idata(i, j) < 0 ? 0.0 : s->idata(i, j));
      d.used.push_back(1);
    }
    scan.detectors.push_back(std::move(d));
  }
  return true;
}

}  // namespace

// Scan is reset first, so nothing from an earlier load survives. After a failure the scan may
// still hold the detectors read so far.
bool load(const std::string& path, Scan& scan, std::string& error, std::string& warning) {
  scan = Scan{};
  scan.path = path;
  return ends_with(path, ".raw") ? load_raw(path, scan, error) : load_vx2(path, scan, error, warning);
}

}  // namespace vx2cal
