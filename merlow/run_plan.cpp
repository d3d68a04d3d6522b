#include "run_plan.hpp"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "args.hpp"
#include "consistency.hpp"
#include "corrections.hpp"
#include "filename.hpp"
#include "gsasfile.hpp"
#include "instfile.hpp"
#include "line_read.hpp"
#include "merge.hpp"
#include "messages.hpp"
#include "offsets.hpp"
#include "raw_reader.hpp"
#include "record_io.hpp"
#include "run_record.hpp"
#include "stream.hpp"
#include "version.hpp"

namespace merlow {

namespace {

using vx::err_unit;
namespace msg = vx::msg;

const vx::Layout usage_head{"(/,1x,a)"};
const vx::Layout usage_line{"(9x,3a)"};
const vx::Layout usage_last{"(9x,2a,/)"};
const vx::Layout banner_layout{"('Transformation of 32 det VX2 data to GSAS format',/)"};
static_assert(vx::instrument::detectors == 32, "the banner and the usage text name the detector count");

// The flags: the letter (either case), the switch it sets, and its line of
// the usage text. The usage text is this table in order, after its head;
// -L, which takes the rest of its argument as a value, has its line here
// and its own parsing.
struct Flag {
  char letter;
  void (*set)(Settings&);
  const vx::Layout* layout;
  std::string_view a, b, c;
};
const Flag flags[] = {
    {'c', [](Settings& s) { s.overwrite = true; }, &usage_line, "-c: ",
     " overwrite (clobber) existing output files", {}},
    {'m', [](Settings& s) { s.interpolate = false; }, &usage_line, "-m:  move points to closest bin",
     "[default: interpolate]", {}},
    {'s', [](Settings& s) { s.sumflag = true; }, &usage_line, "-s: ",
     "sum multiple files [default: process each file independently", {}},
    {'o', [](Settings& s) { s.splineflag = false; }, &usage_line, "-o: ", " omit background spline",
     " [default: add offsets to spline backgd]"},
    {'f', [](Settings& s) { s.filterflag = s.pipeflag = true; }, &usage_line,
     "-f: run as filter: read from stdin and write to stdout", {}, {}},
    {'l', nullptr, &usage_line, "-Lxx or -lxx: ", "drop detectors xx-32 [default: use all]", {}},
    {'a', [](Settings& s) { s.absflag = true; }, &usage_last, "-a: ",
     "apply absorption correction from file abs.corr", {}},
    {'r', [](Settings& s) { s.rescale = false; }, &usage_last, "-r: ", "prevent rescaling to ~counts", {}},
};

// The switch of one flag letter; null for a letter that is none (l is only
// a flag as the first letter of its own argument).
const Flag* find_flag(char ch) noexcept {
  char lower = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
  for (const Flag& f : flags)
    if (f.letter == lower && f.set != nullptr) return &f;
  return nullptr;
}

void open_error(std::string_view filename) {
  vx::write(err_unit, msg::error_opening_layout, msg::error_opening, filename);
}

// The argument in a message field of 50 characters, whole when longer.
std::string_view arg_field(const vx::FileName& arg) { return arg.field(max_arg); }

// -Lxx: the value is read into the limit itself: a slash or a null leaves it
// as the previous -L argument (or the default) set it, and it is then
// checked again. False, with the message written, for a limit that is
// unreadable or outside 1..32.
bool read_limit(Settings& s, std::string_view arg) {
  const vx::FileName field(arg, {});
  vx::Outcome o = vx::list_read_text(arg.substr(2), vx::on_err_end, s.lastdet);
  if (o != vx::Outcome::ok) {
    vx::list_write(err_unit, "Unable to parse: ", arg_field(field));
    return false;
  }
  if (s.lastdet <= 0 || s.lastdet > max_det) {
    vx::list_write(err_unit, "Invalid detector number in: ", arg_field(field), s.lastdet);
    return false;
  }
  return true;
}

// The tables of a run: allocated once at start-up, owned by run().
struct Tables {
  Settings s;
  FileList fl;
  ScanHeader scan;
  TitleCard card;
  DetectorHeader det;
  DetectorData data;
  Grids grids;
  Pattern pattern;
  float fcorr[max_det] = {};
  int32_t statcheck = 0;  // warning groups written to stat.check
  bool lost = false;      // a detector of a file could not be read, or a file is missing
  // Output names of the current group.
  vx::FileName outfile, parmfile;
};

// Creates (or with -c overwrites) the GSAS data file of a group starting
// with base; or announces standard output. Returns the unit.
int open_group_output(Tables& t, std::string_view base) {
  if (t.s.pipeflag) {
    vx::write(err_unit, msg::line_layout, msg::sending_to_stdout);
    vx::record::standard_output();
    vx::record::result_output("-");
    return vx::out_unit;
  }
  t.outfile.set(base, ".gsas");
  t.parmfile.set(base, ".inst");
  const std::string_view out = vx::trimmed(t.outfile.name());
  bool ok = vx::open(data_unit, out, vx::Status::fresh, vx::Dir::out, false, true);
  if (!ok && t.s.overwrite) {
    ok = vx::open(data_unit, out, vx::Status::old, vx::Dir::out, false, true);
    if (!ok)
      vx::write(err_unit, msg::three_texts_layout, "  ***ERROR***  Unable to overwrite ", out,
                " Protection problem?");
  } else if (!ok) {
    vx::write(err_unit, msg::three_texts_layout, msg::unable_to_create, out, msg::does_it_exist);
  }
  if (!ok) {
    msg::open_failure_reason(err_unit);
    vx::stop(msg::failure_status);
  }
  vx::list_write(err_unit, "Creating ", out);
  vx::record::result_output(out);
  return data_unit;
}

// Opens input file ii (standard input in filter mode) and notes it.
int open_input(const Tables& t, std::string_view base) {
  if (t.s.filterflag) {
    vx::write(err_unit, msg::line_layout, " Reading input from stdin");
    vx::record::standard_input();
    vx::record::result_input("-");
    return vx::in_unit;
  }
  const vx::FileName filename(base, ".raw");
  if (!vx::open(scan_unit, filename.name(), vx::Status::old, vx::Dir::in, false, true)) {
    open_error(filename.name());
    vx::stop(msg::failure_status);
  }
  // The whole name, blank-padded to 50 characters when shorter.
  vx::write(err_unit, msg::line_layout, vx::FileName(" Reading input from ", filename.field(50)).name());
  // One write, however many lines a long name takes.
  vx::begin_group(statcheck_unit);
  vx::list_write(statcheck_unit, "file ", filename.name());
  vx::end_group(statcheck_unit);
  vx::record::result_input(filename.name());
  return scan_unit;
}

// Reads every detector of one input and places it on its grid.
void read_input(Tables& t, int nin, std::string_view base, bool group_start) {
  read_file_header(nin, t.s.sumflag, group_start, base, t.scan, t.card);
  // The input as messages name it.
  const vx::FileName name(t.s.filterflag ? std::string_view("stdin") : base,
                          t.s.filterflag ? std::string_view{} : std::string_view(".raw"));
  for (int32_t j = 1; j <= t.s.lastdet; ++j) {
    DetectorRead r = read_detector(nin, j, vx::trimmed(name.name()), t.scan, t.det, t.data);
    if (r == DetectorRead::too_many_points) vx::stop(msg::failure_status);
    if (r == DetectorRead::unreadable_header) {
      // The rest of the file is left out; the run says so and does not
      // report success.
      vx::list_write(err_unit, "Cannot read the header of detector", j,
                     vx::FileName(" in ", vx::trimmed(name.name())).name());
      vx::record::result_stopped(vx::trimmed(name.name()), j, 0, "unreadable detector header");
      vx::record::input_expected_unknown();
      t.lost = true;
      break;
    }
    // A detector whose points tessup cut all (a point count of 0 or below)
    // holds none.
    const int32_t points = t.det.ipt > 0 ? t.det.ipt : 0;
    vx::record::input_points(points, points);
    vx::record::detector_points(j, points);
    vx::record::input_detector_read();
    // A step that is not positive spaces no grid: a detector whose points
    // would be placed with it, or whose step the grid takes, ends the run.
    if (!(t.det.fstep > 0.0f) && (t.det.ipt > 0 || takes_step(t.grids, t.s))) {
      char text[vx::max_path + 64];
      vx::list_write(err_unit, "Cannot merge detector", j,
                     vx::concat(text, {" of ", vx::trimmed(name.name()), ": its step is not positive"}));
      vx::stop(msg::failure_status);
    }
    place_detector(t.grids, t.s, j, group_start, t.det, t.data.fint[j - 1], t.data.sig[j - 1],
                   t.statcheck);
  }
}

vx::gsas::Data data_file(const Tables& t) {
  vx::gsas::Data d;
  d.title_card = t.card.gcard;
  // The instrument file lies beside the data file: its name without
  // directories is what a reader needs.
  d.parmfile = vx::without_directory(vx::trimmed(t.parmfile.name()));
  d.with_parmfile = !t.s.pipeflag;
  d.npnts = t.pattern.npnts;
  d.tstart = t.pattern.tstart;
  d.gstep = t.pattern.gstep;
  d.fintv = std::span<const float>(t.pattern.fintv, static_cast<size_t>(t.pattern.npnts));
  d.sigv = std::span<const float>(t.pattern.sigv, static_cast<size_t>(t.pattern.npnts));
  return d;
}

vx::inst::Values inst_file(const Tables& t) {
  vx::inst::Values v;
  v.wl1 = t.scan.wl1;
  v.icol1 = t.scan.icol1;
  v.mono = t.scan.mono.view();
  v.id = t.scan.id.view();
  v.zero = t.det.zero;
  v.tmin = t.pattern.tstart;
  v.tmax = t.det.tmax;
  return v;
}

// Opens the instrument parameter file, announces it, writes and closes it.
// False, with nothing written, when it cannot be opened.
bool write_inst_file(std::string_view name, const vx::inst::Values& v) {
  if (!vx::open(inst_unit, name, vx::Status::unknown, vx::Dir::out, false, true)) return false;
  vx::list_write(err_unit, "Creating ", name);
  vx::inst::write(inst_unit, v);
  vx::close(inst_unit);
  return true;
}

// The end of an output group: offsets, merge, corrections, both files.
void finish_group(Tables& t, int nout) {
  compute_offsets(t.grids, t.s, t.fcorr);
  for (int32_t jx = 0; jx < t.s.lastdet; ++jx)
    if (t.grids.npt[jx] > 0) vx::record::detector_offset(jx + 1, t.fcorr[jx]);
  merge_detectors(t.grids, t.s, t.fcorr, t.pattern, t.statcheck);
  if (t.s.absflag && !absorption_correction(t.pattern)) vx::stop(msg::failure_status);
  if (t.s.rescale) rescale_pattern(t.pattern);
  // Nothing of a group is written when a value would not fit its field.
  const vx::gsas::Data d = data_file(t);
  const vx::inst::Values v = inst_file(t);
  if (!vx::gsas::require_fit(d) || (!t.s.pipeflag && !vx::inst::require_fit(v)))
    vx::stop(msg::failure_status);
  vx::gsas::write(nout, d);
  vx::record::result_written(t.pattern.npnts, t.pattern.npnts - t.pattern.undefined);
  if (t.s.pipeflag) return;
  const std::string_view parm = vx::trimmed(t.parmfile.name());
  if (!write_inst_file(parm, v)) {
    // The data file is complete; the run goes on but does not report
    // success.
    vx::list_write(err_unit, "Unable to create instrument parameter file ", parm);
    t.lost = true;
  }
  vx::close(nout);
}

// The settings in force, for the run's record (only when one is kept).
void record_settings(const Settings& s, const FileList& fl) {
  namespace rec = vx::record;
  if (!rec::active()) return;
  rec::setting("mode", s.filterflag ? "filter" : s.sumflag ? "sum" : "files");
  rec::setting("last_detector", s.lastdet);
  rec::setting("interpolate", s.interpolate);
  rec::setting("spline_offsets", s.splineflag);
  rec::setting("absorption_correction", s.absflag);
  rec::setting("rescale", s.rescale);
  rec::setting("propagate_esd", s.propagate_esd);
  rec::setting("overwrite", s.overwrite);
  std::vector<std::string> names;
  for (int32_t i = 1; i <= fl.nfiles; ++i)
    names.push_back(s.filterflag ? std::string("-") : std::string(fl.base(i)) + ".raw");
  std::vector<std::string_view> views(names.begin(), names.end());
  rec::setting_groups("sum_groups", views, s.sumflag);
}

}  // namespace

bool scan_command_line(Settings& s, FileList& fl) {
  bool errorflag = false;
  const int32_t nargs = vx::arg_count();

  for (int32_t i = 1; i <= nargs; ++i) {
    const std::string_view arg = vx::arg(i);
    const int32_t ln = vx::lench(arg);
    const std::string_view head = arg.substr(0, 2);

    if (head == "-l" || head == "-L") {
      if (!read_limit(s, arg)) errorflag = true;
      continue;
    }

    if (!arg.empty() && arg[0] == '-') {
      for (int32_t k = 2; k <= ln; ++k) {
        const char c = arg[static_cast<size_t>(k - 1)];
        const Flag* f = find_flag(c);
        if (f == nullptr) {
          vx::write(err_unit, msg::invalid_flag_layout, msg::invalid_flag, std::string_view(&c, 1));
          // The rest of the command line is not looked at, nor checked.
          return false;
        }
        f->set(s);
      }
      continue;
    }

    // A file name, taken whole. A base name keeps its exact length, blanks
    // at its end included ("run .raw" is never "run.raw").
    const std::string_view name =
        ln >= 4 ? vx::strip_suffix(arg.substr(0, static_cast<size_t>(ln)), ".raw") : arg;
    const vx::FileName filename(name, ".raw");
    if (!vx::open(scan_unit, filename.name(), vx::Status::old, vx::Dir::in, false, true)) {
      open_error(filename.name());
      errorflag = true;
    } else {
      fl.nfiles = fl.nfiles + 1;
      if (fl.nfiles > max_files) {
        vx::list_write(err_unit, msg::too_many_files);
        vx::stop(msg::failure_status);
      }
      fl.files[fl.nfiles - 1] = name;
    }
    vx::close(scan_unit);
  }

  if (fl.nfiles == 1 && s.sumflag) {
    vx::list_write(err_unit, msg::one_file_no_sum);
    s.sumflag = false;
  }
  if (fl.nfiles != 0 && s.filterflag) {
    vx::list_write(err_unit, msg::filter_and_file);
    s.filterflag = false;
    fl.nfiles = 0;
  } else if (s.filterflag) {
    fl.nfiles = 1;  // standard input, no name
  }
  return !(nargs <= 0 || errorflag || fl.nfiles <= 0);
}

void print_usage(int unit) {
  vx::write(unit, usage_head, "Transform VX2 data to pseudo-single detector data for GSAS");
  vx::write(unit, usage_head, "Usage:", "  merlow [-Lxx] [-coms] file1[.raw] [file2[.raw]] ...",
            "  merlow -f [-Lxx] [-om] < file1.raw > file2.gsas");
  for (const Flag& f : flags) {
    vx::RecordWriter w(unit, *f.layout);
    for (std::string_view piece : {f.a, f.b, f.c})
      if (!piece.empty()) w.item(piece);
    w.finish();
  }
}


void run() {
  // Default-initialised, not value-initialised: the large tables are written
  // before they are read (the accumulators are cleared for each group), so
  // their pages are touched only as far as a run uses them.
  std::unique_ptr<Tables> tables(new Tables);
  Tables& t = *tables;
  Settings& s = t.s;

  // Asked for on purpose: the usage text on standard output, or the version;
  // no stat.check is made for them.
  if (vx::has_arg("--help")) {
    print_usage(vx::out_unit);
    msg::print_long_options(vx::out_unit, {"--propagate-esd: interpolated ESDs in quadrature (docs/statistics.md)",
                                           msg::summary_option_help});
    vx::stop(msg::ok_status);
  }
  if (vx::has_arg("--version")) {
    vx::print_version("merlow");
    vx::stop(msg::ok_status);
  }

  // The summary option is taken out before the flags are read.
  vx::record::take_summary_option("merlow");
  s.propagate_esd = vx::take_arg("--propagate-esd");

  // Appended to only as a regular file of its own: a link or anything else
  // there is refused, without waiting on it.
  if (!vx::open(statcheck_unit, "stat.check", vx::Status::unknown, vx::Dir::out, true, true)) {
    if (!vx::last_open_not_regular()) vx::report_open_failure(statcheck_unit);
    vx::write(err_unit, msg::three_texts_layout, "  ***ERROR***  Unable to append to ", "stat.check",
              ": not a regular file");
    vx::stop(msg::failure_status);
  }

  if (!scan_command_line(s, t.fl)) {
    print_usage(err_unit);
    vx::stop(msg::usage_status);
  }
  record_settings(s, t.fl);

  vx::write(err_unit, banner_layout);
  vx::list_write(err_unit, s.splineflag ? "Offsets will be added to data to spline backgrounds"
                                        : "No spline correction will be applied to backgrounds");
  vx::list_write(err_unit, s.interpolate ? "Data will be interpolated" : "Data will not be interpolated");
  if (s.overwrite) vx::list_write(err_unit, "Will overwrite existing output files!");

  int nout = data_unit;
  for (int32_t ii = 1; ii <= t.fl.nfiles; ++ii) {
    const std::string_view base = s.filterflag ? std::string_view{} : t.fl.base(ii);
    const bool group_start = ii == 1 || !s.sumflag;
    if (group_start) vx::record::result_begin({});
    const int nin = open_input(t, base);
    if (group_start) {
      begin_group(t.grids);
      nout = open_group_output(t, base);
    }
    read_input(t, nin, base, group_start);
    vx::close(nin);
    if (ii == t.fl.nfiles || !s.sumflag) finish_group(t, nout);
  }

  if (t.statcheck > 0)
    vx::list_write(err_unit, "Note: ", t.statcheck, " inconsistency warnings were written to file stat.check");
  vx::close(statcheck_unit);
  vx::stop("OK", t.lost ? msg::failure_status : msg::ok_status);
}

}  // namespace merlow
