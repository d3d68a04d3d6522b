// A scan file read whole for a companion tool: the reader without its
// messages, every way the reading can end turned into a text for the tool
// to show.
#include <string>

#include "scanfile.hpp"

namespace vx::scan {

// The scan is read with no messages and with header errors returned, so a bad file never ends the
// run. The unit is closed right after the read, before the outcome is judged.
Loaded load(const std::string& path, int unit, Listener* listener) {
  Loaded l;
  if (!open_to_read(unit, path, l.error)) return l;
  auto s = std::make_unique<Scan>();
  ReadOptions opt;
  opt.msg_unit = -1;
  opt.header_errors_returned = true;
  opt.listener = listener;
  const Ended ended = read(unit, path, path, opt, *s);
  close(unit);
  switch (ended) {
    case Ended::complete:
      break;
    // The only early end that can still give a usable scan. The warning stands only if at least
    // one point was completed.
    case Ended::truncated:
      l.warning = path + ": the scan ends early; its " + std::to_string(s->npts) + " complete points are used";
      break;
    case Ended::bad_number:
      l.error = path + ": a count after point " + std::to_string(s->npts) + " cannot be read";
      return l;
    case Ended::too_many_points:
      l.error = path + ": more than " + std::to_string(max_data) + " points";
      return l;
    case Ended::bad_detectors:
      l.error = path + ": an unsupported number of detectors (" + std::to_string(s->scl) + ")";
      return l;
    case Ended::bad_motor:
      l.error = path + ": a motor line for a motor other than 3 or 4";
      return l;
    case Ended::bad_header:
      l.error = path + ": the header of a scan file cannot be read";
      return l;
    case Ended::not_a_scan:
    case Ended::refused:
      l.error = path + ": not a scan file";
      return l;
  }
  // After truncation, npts counts only the completed points. A file cut inside point 1 gives 0, so
  // the error says so.
  if (s->npts < 1) {
    l.error = path + (ended == Ended::truncated ? ": the scan ends before its first point"
                                                 : ": the scan holds no point");
    l.warning.clear();  // "its 0 complete points are used" would contradict the error
    return l;
  }
  // Written as a negation so that a NaN step is refused as well.
  if (!(s->ainc[4] > 0)) {
    l.error = path + ": the motor-4 step (" + std::to_string(s->ainc[4]) + ") is not above 0";
    return l;
  }
  l.scan = std::move(s);
  return l;
}

Looks looks_like(std::string_view head) noexcept {
  if (head.empty()) return Looks::empty;
  // Each landmark begins with a newline, so it is found only at the start of a line after the
  // first. Finding any one of them is enough.
  for (std::string_view landmark : {"\n Mot:", "\n Detector scale factors", "\n$ M4="})
    if (head.find(landmark) != std::string_view::npos) return Looks::scan;
  return Looks::not_a_scan;
}

}  // namespace vx::scan
