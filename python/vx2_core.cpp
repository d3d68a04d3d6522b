// The readers of common/formats as a Python extension (vx2._core): scan
// files, intermediate files, GSAS data and instrument parameter files, as
// objects whose arrays are numpy arrays and whose names carry their units.
// A file that cannot be used raises vx2.Error with the reader's message.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gsasfile.hpp"
#include "numeric.hpp"
#include "text.hpp"
#include "instfile.hpp"
#include "problems.hpp"
#include "rawscan.hpp"
#include "scanfile.hpp"
#include "stream.hpp"

namespace py = pybind11;

namespace {

// Raised as vx2.Error (a RuntimeError).
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Marks marker slots with no marker line and the intensity and ESD of undefined GSAS points.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr int raw_unit = 22;  // stream unit of read_raw (20-29)


// Hundredths of a degree as written, in degrees.
double from_centideg(float centi) { return vx::as_decimal(centi) / 100.0; }

// Copies the view from vx::trimmed into an owned string, so the result does not depend on the
// buffer it came from.
std::string right_trimmed(std::string_view s) { return std::string(vx::trimmed(s)); }

// A one-dimensional numpy array of v.size() elements, filled by copying v in order; an empty
// vector gives a length-0 array. Every 1-D array handed to Python is built here.
template <class T>
py::array_t<T> array(const std::vector<T>& v) {
  py::array_t<T> a(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

// "FILE: record R, point P: text", the parts that are 0 left out.
std::string where(const std::string& path, const vx::Problem& p) {
  std::string s = path;
  if (p.record > 0) s += ": record " + std::to_string(p.record);
  if (p.point > 0) s += (p.record > 0 ? ", point " : ": point ") + std::to_string(p.point);
  return s + ": " + p.text;
}

// One message per problem, in the order the reader reported them.
std::vector<std::string> problem_texts(const std::string& path, const std::vector<vx::Problem>& problems) {
  std::vector<std::string> out;
  for (const vx::Problem& p : problems) out.push_back(where(path, p));
  return out;
}

// Runs a reader; whatever it throws becomes an Error naming the file.
template <class F>
auto guarded(const std::string& path, F f) {
  // The return type is whatever f returns. Error is caught first and rethrown untouched, because
  // it also derives from std::exception and would otherwise get the path prefixed twice. vx::Stop
  // carries no message here, so it becomes a generic one.
  try {
    return f();
  } catch (const Error&) {
    throw;
  } catch (const vx::Stop&) {
    throw Error(path + ": the file cannot be read");
  } catch (const std::exception& e) {
    throw Error(path + ": " + e.what());
  }
}

// The path of a str or os.PathLike; an empty one, or a directory, is
// refused here with a plain message.
std::string path_text(const py::object& p) {
  // os.fspath accepts both str and os.PathLike objects. is_directory with an error code does not
  // throw: a missing path yields false and is left for the reader to report.
  const std::string path = py::str(py::module_::import("os").attr("fspath")(p));
  if (path.empty()) throw Error("an empty file name");
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw Error(path + ": Is a directory");
  return path;
}

// ---------------------------------------------------------------- scan files

struct Motor {
  // Only motors 3 and 4 are filled, each with its own number.
  int number = 0;
  double start_deg = 0, step_deg = 0, end_deg = 0;
};

struct Markers {
  py::array_t<double> angle_deg, count_time_s, temperature_k;
};

struct ScanData {
  std::string path, file_name, date, title, monochromator, monitor_kind, count_kind, warning;
  int scan_type = 0, prefactor = 0, detectors = 0, points = 0;
  double monitor = 0, wavelength_angstrom = 0, temperature_k = 0, second_temperature_k = 0, field = 0;
  double spacing_deg = 0;
  std::vector<int> parameters, collimations_arcmin, mosaic;
  std::map<int, Motor> motors;
  Markers markers;
  py::array_t<int32_t> counts;
  py::array_t<double> scale, zero_centideg, zero_deg;
};

// The marker lines of each point as the reader meets them; the last marker
// read while a point is being filled is that point's.
class MarkerListener : public vx::scan::Listener {
 public:
  // Indexed by point number minus 1. They grow to the highest point met, and slots of points with
  // no marker stay NaN.
  std::vector<double> angle, time, temp;
  void marker(int32_t i, float a) override {
    // Later count-time and temperature lines belong to this point until the next marker.
    point_ = i;
    // E.g. with one entry held, a marker for point 3 grows every vector to 3, leaving point 2 NaN.
    if (static_cast<size_t>(i) > angle.size()) {
      angle.resize(static_cast<size_t>(i), nan);
      time.resize(static_cast<size_t>(i), nan);
      temp.resize(static_cast<size_t>(i), nan);
    }
    angle[static_cast<size_t>(i - 1)] = vx::as_decimal(a);
    // A repeated marker for a point clears the time and temperature read for it before, so only
    // values following the last marker count.
    time[static_cast<size_t>(i - 1)] = nan;
    temp[static_cast<size_t>(i - 1)] = nan;
  }
  void count_time(float t) override {
    // Values met before any marker line (point_ still 0) are ignored.
    if (point_ > 0) time[static_cast<size_t>(point_ - 1)] = vx::as_decimal(t);
  }
  void temperature(float t) override {
    if (point_ > 0) temp[static_cast<size_t>(point_ - 1)] = vx::as_decimal(t);
  }

 private:
  int32_t point_ = 0;
};

ScanData read_scan(const py::object& where_) {
  const std::string path = path_text(where_);
  MarkerListener markers;
  // The listener collects the marker lines while the file loads; a scan that fails to load leaves
  // l.scan empty and its message in l.error.
  vx::scan::Loaded l = guarded(path, [&] { return vx::scan::load(path, vx::scan::load_unit, &markers); });
  if (!l.scan) throw Error(l.error);
  const vx::scan::Scan& s = *l.scan;
  ScanData d;
  d.path = path;
  d.warning = l.warning;
  d.file_name = std::string(s.filenam2.trim());
  d.date = std::string(s.datum.trim());
  d.title = std::string(s.label.trim());
  d.monochromator = std::string(s.mono.trim());
  d.monitor_kind = std::string(s.mtyp.trim());
  d.count_kind = std::string(s.dtyp.trim());
  d.scan_type = s.typ;
  d.monitor = vx::as_decimal(s.mon);
  d.prefactor = s.mpre;
  d.detectors = s.scl;
  d.points = s.npts;
  d.wavelength_angstrom = vx::as_decimal(s.wl);
  d.temperature_k = vx::as_decimal(s.tmp);
  d.second_temperature_k = vx::as_decimal(s.itmp);
  d.field = vx::as_decimal(s.hf);
  d.spacing_deg = vx::as_decimal(s.delta);
  d.parameters.assign(std::begin(s.ipram), std::end(s.ipram));
  d.collimations_arcmin.assign(std::begin(s.coll), std::end(s.coll));
  d.mosaic.assign(std::begin(s.mos), std::end(s.mos));
  // The keys are the motor numbers, so Python sees {3: Motor, 4: Motor}.
  for (int m : {3, 4}) d.motors[m] = {m, vx::as_decimal(s.abeg[m]), vx::as_decimal(s.ainc[m]), vx::as_decimal(s.aend[m])};

  // The marker vectors are cut or padded to the points the scan kept.
  const auto npts = static_cast<size_t>(s.npts);
  markers.angle.resize(npts, nan);  // points without a marker line: NaN; a marker of a lost point: dropped
  markers.time.resize(npts, nan);
  markers.temp.resize(npts, nan);
  d.markers = {array(markers.angle), array(markers.time), array(markers.temp)};

  // Rows are points and columns detectors; s.idata is 1-based, hence the shifted indices.
  d.counts = py::array_t<int32_t>({static_cast<py::ssize_t>(s.npts), static_cast<py::ssize_t>(s.scl)});
  auto c = d.counts.mutable_unchecked<2>();
  for (int32_t i = 1; i <= s.npts; ++i)
    for (int32_t j = 1; j <= s.scl; ++j) c(i - 1, j - 1) = s.idata(i, j);
  std::vector<double> scale, zero, zero_deg;
  for (int32_t j = 0; j < s.scl; ++j) {
    scale.push_back(vx::as_decimal(s.scale[j]));
    zero.push_back(vx::as_decimal(s.offset[j]));
    // The offsets are written in hundredths of a degree, e.g. 250 becomes 2.5 degrees.
    zero_deg.push_back(zero.back() / 100.0);
  }
  d.scale = array(scale);
  d.zero_centideg = array(zero);
  d.zero_deg = array(zero_deg);
  return d;
}

// ---------------------------------------------------------------- intermediate files

struct RawDetectorData {
  int number = 0, number_written = 0, record = 0;
  double start_deg = 0, step_deg = 0, end_deg = 0, scale = 0, zero_deg = 0;
  py::array_t<double> counts, two_theta_deg;
};

struct RawData {
  std::string path, title, monochromator, parameters;
  double monitor = 0, wavelength_angstrom = 0;
  std::vector<int> collimations_arcmin;
  std::vector<RawDetectorData> detectors;
};

RawData read_raw(const py::object& where_) {
  const std::string path = path_text(where_);
  vx::raw::RawScan scan;
  std::string error;
  // read_raw reports a usable file by returning true and otherwise fills error; exceptions are
  // turned into Error by guarded.
  if (!guarded(path, [&] { return vx::raw::read_raw(path, raw_unit, scan, error); })) throw Error(error);
  RawData r;
  r.path = path;
  r.title = scan.title;
  r.monochromator = scan.mono;
  r.parameters = scan.parameters;
  r.monitor = vx::as_decimal(scan.preset);
  r.wavelength_angstrom = vx::as_decimal(scan.wavelength);
  // The two collimations become a two-element list.
  r.collimations_arcmin = {scan.coll1, scan.coll2};
  for (const vx::raw::RawDetector& det : scan.detectors) {
    RawDetectorData d;
    d.number = det.block;
    // number is the block's position in the file, number_written the detector number the file
    // itself records.
    d.number_written = det.number;
    d.record = det.record;
    d.start_deg = from_centideg(det.ang1);
    d.step_deg = from_centideg(det.dang);
    d.end_deg = from_centideg(det.ang2);
    d.scale = vx::as_decimal(det.fmult);
    d.zero_deg = from_centideg(det.zero_written);
    std::vector<double> counts, tth;
    for (size_t i = 0; i < det.counts.size(); ++i) {
      // Counts are kept as written, negative marks of excluded points included.
      counts.push_back(static_cast<double>(det.counts[i]));
      // True angles of each point, e.g. start 10.00, zero 0.05, step 0.05: the point at i = 2 lies
      // at 10.05 degrees.
      tth.push_back(d.start_deg - d.zero_deg + static_cast<double>(i) * d.step_deg);
    }
    d.counts = array(counts);
    d.two_theta_deg = array(tth);
    r.detectors.push_back(std::move(d));
  }
  return r;
}

// ---------------------------------------------------------------- GSAS files

struct Profile {
  int number = 0, type = 0;
  double cutoff = 0;
  py::array_t<double> coefficients;
};

struct Pattern {
  std::string path, title, title_card, parameter_file;
  std::optional<std::string> inst_path;
  double start_deg = 0, step_deg = 0;
  py::array_t<double> two_theta_deg, intensity, esd;
  py::array_t<bool> defined;
  std::optional<double> wavelength_angstrom;
  std::optional<double> zero_as_written;  // the .inst ICONS zero, as it stands in the file
  std::optional<std::pair<double, double>> two_theta_range_deg;
  std::vector<Profile> profiles;
  std::vector<std::string> problems;

  // A missing, zero, negative or NaN wavelength all fail the test, so d and Q are only ever
  // computed from a positive wavelength.
  double wavelength() const {
    if (!wavelength_angstrom || !(*wavelength_angstrom > 0))
      throw Error(path + ": no wavelength: no instrument parameter file with an ICONS record was read");
    return *wavelength_angstrom;
  }
  // d = lambda / (2 sin theta); NaN where the intensity is undefined is kept
  // out: every point gets its d.
  py::array_t<double> d_spacing() const {
    const double wl = wavelength();
    auto t = two_theta_deg.unchecked<1>();
    py::array_t<double> out(t.shape(0));
    auto o = out.mutable_unchecked<1>();
    for (py::ssize_t i = 0; i < t.shape(0); ++i) {
      // t degrees of two-theta times pi/360 is theta in radians. E.g. two-theta 60, wavelength
      // 1.5: sin 30 = 0.5, d = 1.5.
      const double s = std::sin(t(i) * M_PI / 360.0);
      // At two-theta 0 the sine is 0 and d is given as infinity instead of dividing by zero.
      o(i) = s > 0 ? wl / (2.0 * s) : std::numeric_limits<double>::infinity();
    }
    return out;
  }
  py::array_t<double> q() const {
    const double wl = wavelength();
    auto t = two_theta_deg.unchecked<1>();
    py::array_t<double> out(t.shape(0));
    auto o = out.mutable_unchecked<1>();
    // E.g. two-theta 60, wavelength 1.5: Q = 4 pi x 0.5 / 1.5, about 4.19; two-theta 0 gives 0.
    for (py::ssize_t i = 0; i < t.shape(0); ++i) o(i) = 4.0 * M_PI * std::sin(t(i) * M_PI / 360.0) / wl;
    return out;
  }
};

// given says the caller named the file: then an unreadable file raises Error; otherwise the reason
// is recorded in p.problems and the pattern stays without instrument data.
void add_inst(Pattern& p, const std::string& inst, bool given) {
  vx::inst::ReadResult ir = vx::inst::read_file(inst);
  const vx::Problem* bad = vx::first_unreadable(ir.problems);
  if (!ir.opened || bad) {
    const std::string why = where(inst, bad ? *bad : ir.problems.front());
    if (given) throw Error(why);
    p.problems.push_back(why + " (instrument parameter file left out)");
    return;
  }
  // Only a file read without an unreadable problem sets inst_path; its lesser problems are
  // appended to the pattern's.
  p.inst_path = inst;
  for (std::string& t : problem_texts(inst, ir.problems)) p.problems.push_back(std::move(t));
  // Each value is set only when the reader found it, so the optionals stay None in Python
  // otherwise.
  if (ir.has_wavelength) p.wavelength_angstrom = ir.wavelength;
  if (ir.has_zero) p.zero_as_written = ir.zero;
  if (ir.has_range) p.two_theta_range_deg = std::make_pair(ir.tmin, ir.tmax);
  for (const vx::inst::Profile& pr : ir.profiles)
    p.profiles.push_back({pr.number, pr.type, pr.cutoff, array(pr.coef)});
}

Pattern read_gsas(const py::object& where_, const py::object& inst) {
  const std::string path = path_text(where_);
  // A file that cannot be opened is reported with the reader's first problem; any unreadable
  // problem raises, and the remaining problems are kept on the pattern.
  vx::gsas::ReadResult r = guarded(path, [&] { return vx::gsas::read_file(path); });
  if (!r.opened) throw Error(where(path, r.problems.front()));
  if (const vx::Problem* bad = vx::first_unreadable(r.problems)) throw Error(where(path, *bad));
  Pattern p;
  p.path = path;
  p.title_card = r.title;
  // The title card is cut to its first 50 characters before trimming; a shorter card is taken
  // whole.
  p.title = right_trimmed(std::string_view(r.title).substr(0, 50));
  p.parameter_file = right_trimmed(r.parmfile);
  // Start and step are stored in hundredths of a degree.
  p.start_deg = r.start / 100.0;
  p.step_deg = r.step / 100.0;
  p.problems = problem_texts(path, r.problems);
  std::vector<double> tth, y, e;
  std::vector<bool> def;
  for (const vx::gsas::Point& pt : r.points) {
    tth.push_back(pt.tth);
    // An ESD of zero or less marks an undefined point: it keeps its angle but gets NaN intensity
    // and ESD and defined False.
    const bool ok = pt.esd > 0;
    def.push_back(ok);
    y.push_back(ok ? pt.intensity : nan);
    e.push_back(ok ? pt.esd : nan);
  }
  p.two_theta_deg = array(tth);
  p.intensity = array(y);
  p.esd = array(e);
  // One bool per point, in the same order as the other arrays.
  p.defined = py::array_t<bool>(static_cast<py::ssize_t>(def.size()));
  for (size_t i = 0; i < def.size(); ++i) p.defined.mutable_data()[i] = def[i];

  if (!inst.is_none()) {
    // A named instrument file must read; one that fails raises Error.
    add_inst(p, path_text(inst), true);
  } else {
    // Otherwise the same path with the extension replaced, e.g. run1.gsa gives run1.inst; a path
    // without an extension gets .inst appended. It is read only if it is a regular file, and its
    // failure is only recorded.
    std::filesystem::path beside(path);
    beside.replace_extension(".inst");
    std::error_code ec;
    if (std::filesystem::is_regular_file(beside, ec)) add_inst(p, beside.string(), false);
  }
  return p;
}

// E.g. "<vx2.Scan /data/x.vx2>"; T needs a path member.
template <class T>
std::string short_repr(const char* kind, const T& x) {
  return std::string("<vx2.") + kind + " " + x.path + ">";
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "Readers of the VX2 reduction's files (scan, intermediate, GSAS data and instrument parameter files).";
  // Error thrown in any bound call reaches Python as the module's Error, a subclass of
  // RuntimeError.
  py::register_exception<Error>(m, "Error", PyExc_RuntimeError);

  py::class_<Motor>(m, "Motor", "A motor line of a scan file: start, step and end in degrees.")
      .def_readonly("number", &Motor::number)
      .def_readonly("start_deg", &Motor::start_deg)
      .def_readonly("step_deg", &Motor::step_deg)
      .def_readonly("end_deg", &Motor::end_deg)
      .def("__repr__", [](const Motor& x) {
        // std::to_string prints six decimals; the end angle is not shown.
        return "<vx2.Motor " + std::to_string(x.number) + ": start " + std::to_string(x.start_deg) + ", step " +
               std::to_string(x.step_deg) + " deg>";
      });

  py::class_<Markers>(m, "Markers",
                      "The marker line of each point: angle, count time and temperature (NaN where absent).")
      .def_readonly("angle_deg", &Markers::angle_deg)
      .def_readonly("count_time_s", &Markers::count_time_s)
      .def_readonly("temperature_k", &Markers::temperature_k);

  // def_readonly only stops reassignment: the numpy arrays returned are the held objects, while
  // the vectors and the motors map are converted to new lists and a dict on each access.
  py::class_<ScanData>(m, "Scan", "A scan file (.vx2) read whole.")
      .def_readonly("path", &ScanData::path)
      .def_readonly("file_name", &ScanData::file_name, "the name the instrument recorded")
      .def_readonly("date", &ScanData::date)
      .def_readonly("title", &ScanData::title)
      .def_readonly("scan_type", &ScanData::scan_type)
      .def_readonly("parameters", &ScanData::parameters, "the five integer parameters of the header line")
      .def_readonly("monitor", &ScanData::monitor, "monitor count")
      .def_readonly("prefactor", &ScanData::prefactor, "monitor prefactor")
      .def_property_readonly("monitor_total", [](const ScanData& d) { return d.monitor * d.prefactor; },
                             "prefactor x monitor count, the monitor of the .raw file")
      .def_readonly("monitor_kind", &ScanData::monitor_kind)
      .def_readonly("count_kind", &ScanData::count_kind)
      .def_readonly("collimations_arcmin", &ScanData::collimations_arcmin)
      .def_readonly("mosaic", &ScanData::mosaic)
      .def_readonly("wavelength_angstrom", &ScanData::wavelength_angstrom)
      .def_readonly("temperature_k", &ScanData::temperature_k, "the first temperature of the parameter values")
      .def_readonly("second_temperature_k", &ScanData::second_temperature_k)
      .def_readonly("field", &ScanData::field, "the eleventh parameter value")
      .def_readonly("detectors", &ScanData::detectors)
      .def_readonly("points", &ScanData::points)
      .def_readonly("spacing_deg", &ScanData::spacing_deg, "nominal spacing of neighbouring detectors")
      .def_readonly("monochromator", &ScanData::monochromator)
      .def_readonly("motors", &ScanData::motors, "{3: Motor, 4: Motor}")
      .def_property_readonly("motor4", [](const ScanData& d) { return d.motors.at(4); })
      .def_readonly("markers", &ScanData::markers)
      .def_readonly("counts", &ScanData::counts, "int32 array, points x detectors")
      .def_readonly("scale", &ScanData::scale, "scale factor of each detector")
      .def_readonly("zero_centideg", &ScanData::zero_centideg, "zero offsets as written, hundredths of a degree")
      .def_readonly("zero_deg", &ScanData::zero_deg, "zero offsets in degrees")
      .def_readonly("warning", &ScanData::warning, "set when the scan ends early (its complete points are kept)")
      .def("__repr__", [](const ScanData& d) { return short_repr("Scan", d); });

  py::class_<RawDetectorData>(m, "RawDetector", "One detector block of an intermediate file.")
      .def_readonly("number", &RawDetectorData::number, "position in the file, from 1 (the number merlow uses)")
      .def_readonly("number_written", &RawDetectorData::number_written)
      .def_readonly("record", &RawDetectorData::record, "record number of the detector record")
      .def_readonly("start_deg", &RawDetectorData::start_deg, "nominal two-theta of the first point")
      .def_readonly("step_deg", &RawDetectorData::step_deg)
      .def_readonly("end_deg", &RawDetectorData::end_deg, "nominal two-theta of the last point")
      .def_readonly("scale", &RawDetectorData::scale, "the multiplier of every count (fmult)")
      .def_readonly("zero_deg", &RawDetectorData::zero_deg)
      .def_readonly("counts", &RawDetectorData::counts, "a negative count is an excluded (dropped) point")
      .def_readonly("two_theta_deg", &RawDetectorData::two_theta_deg, "true angles: start - zero + i step")
      .def("__repr__", [](const RawDetectorData& d) { return "<vx2.RawDetector " + std::to_string(d.number) + ">"; });

  py::class_<RawData>(m, "RawScan", "An intermediate file (.raw) read whole.")
      .def_readonly("path", &RawData::path)
      .def_readonly("title", &RawData::title)
      .def_readonly("wavelength_angstrom", &RawData::wavelength_angstrom)
      .def_readonly("collimations_arcmin", &RawData::collimations_arcmin)
      .def_readonly("monochromator", &RawData::monochromator)
      .def_readonly("monitor", &RawData::monitor, "prefactor x monitor count (summed over added scans)")
      .def_readonly("parameters", &RawData::parameters, "the parameter record")
      .def_readonly("detectors", &RawData::detectors)
      .def("__repr__", [](const RawData& d) { return short_repr("RawScan", d); });

  py::class_<Profile>(m, "Profile", "A profile block (PRCFn records) of an instrument parameter file.")
      .def_readonly("number", &Profile::number)
      .def_readonly("type", &Profile::type)
      .def_readonly("cutoff", &Profile::cutoff)
      .def_readonly("coefficients", &Profile::coefficients);

  // __len__ counts every point, undefined ones included; the d and Q methods raise Error when no
  // wavelength was read.
  py::class_<Pattern>(m, "Pattern", "A GSAS data file and its instrument parameter file.")
      .def_readonly("path", &Pattern::path)
      .def_readonly("title", &Pattern::title, "the title: columns 1-50 of the title card")
      .def_readonly("title_card", &Pattern::title_card, "the whole first record (the input names follow the title)")
      .def_readonly("parameter_file", &Pattern::parameter_file, "the name on the instrument parameter file record")
      .def_readonly("inst_path", &Pattern::inst_path, "the instrument parameter file read, or None")
      .def_readonly("start_deg", &Pattern::start_deg)
      .def_readonly("step_deg", &Pattern::step_deg)
      .def_readonly("two_theta_deg", &Pattern::two_theta_deg)
      .def_readonly("intensity", &Pattern::intensity, "NaN where undefined (ESD 0)")
      .def_readonly("esd", &Pattern::esd, "NaN where undefined (ESD 0)")
      .def_readonly("defined", &Pattern::defined)
      .def_readonly("wavelength_angstrom", &Pattern::wavelength_angstrom)
      .def_readonly("zero_as_written", &Pattern::zero_as_written, "the ICONS zero as it stands in the .inst")
      .def_readonly("two_theta_range_deg", &Pattern::two_theta_range_deg, "the ITYP range, or None")
      .def_readonly("profiles", &Pattern::profiles)
      .def_readonly("problems", &Pattern::problems, "what the readers found that does not stop the reading")
      .def("d_spacing_angstrom", &Pattern::d_spacing, "d = wavelength / (2 sin theta) of every point")
      .def("q_inv_angstrom", &Pattern::q, "Q = 4 pi sin theta / wavelength of every point")
      .def("__len__", [](const Pattern& p) { return p.two_theta_deg.shape(0); })
      .def("__repr__", [](const Pattern& p) { return short_repr("Pattern", p); });

  m.def("read_scan", &read_scan, py::arg("path"), "Reads a scan file (.vx2).");
  m.def("read_raw", &read_raw, py::arg("path"), "Reads an intermediate file (.raw).");
  // With inst left as None, the .inst beside the data file is tried and a failure only recorded; a
  // given inst must read.
  m.def("read_gsas", &read_gsas, py::arg("path"), py::arg("inst") = py::none(),
        "Reads a GSAS data file and the instrument parameter file beside it (or inst).");
}
