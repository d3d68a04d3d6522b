#include "run_plan.hpp"

#include <cctype>
#include <span>
#include <string_view>

#include "args.hpp"
#include "consistency.hpp"
#include "corrections.hpp"
#include "gsasfile.hpp"
#include "instfile.hpp"
#include "merge.hpp"
#include "offsets.hpp"
#include "raw_reader.hpp"
#include "record_io.hpp"
#include "stream.hpp"

namespace merlow {

namespace {

// Exit statuses: a command line that cannot be run (usage text) and any
// other run that could not do what was asked. A complete run exits with 0.
constexpr int usage_status = 2;
constexpr int failure_status = 1;

constexpr int scan_unit = 1;  // input .raw files, also the open test of the scan
constexpr int stdin_unit = 5;
constexpr int stdout_unit = 6;
constexpr int data_unit = 7;
constexpr int inst_unit = 8;

// Longest argument looked at in full, to tell names that are too long.
constexpr size_t max_arg = 1024;

const vx::Layout usage_head{"(/,1x,a)"};
const vx::Layout usage_line{"(9x,3a)"};
const vx::Layout usage_last{"(9x,2a,/)"};
const vx::Layout banner_layout{"('Transformation of 32 det VX2 data to GSAS format',/)"};
const vx::Layout bad_flag_layout{"(/,5x,2a,/)"};
const vx::Layout open_error_layout{"(/,5x,2a)"};
const vx::Layout line_layout{"(a)"};
const vx::Layout create_error_layout{"(3a)"};

// base + suffix in a text long enough for any base the scan looks at.
struct FileName {
  vx::Text<max_arg + 8> t;
  FileName(std::string_view base, std::string_view suffix) { vx::join(t, {base, suffix}); }
  std::string_view view() const { return t.view().substr(0, static_cast<size_t>(t.len())); }
};

void open_error(std::string_view filename) {
  vx::write(0, open_error_layout, "Error opening file ", filename);
}

// Sets the switch of one flag letter; false for a letter that is none.
bool set_flag(Settings& s, char c) {
  switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'o': s.splineflag = false; return true;
    case 'm': s.interpolate = false; return true;
    case 'c': s.overwrite = true; return true;
    case 's': s.sumflag = true; return true;
    case 'f': s.filterflag = true; s.pipeflag = true; return true;
    case 'a': s.absflag = true; return true;
    case 'r': s.rescale = false; return true;
    default: return false;
  }
}

// The run's tables: they live for the whole run, nothing is allocated.
Settings g_settings;
FileList g_files;
ScanHeader g_scan;
TitleCard g_card;
DetectorHeader g_det;
DetectorData g_data;
Grids g_grids;
Pattern g_pattern;
float g_fcorr[max_det];

void write_data_file(int nout, std::string_view gcard, std::string_view parmfile, bool pipeflag,
                     const Pattern& p) {
  vx::gsas::Data d;
  d.title_card = gcard;
  d.parmfile = parmfile;
  d.with_parmfile = !pipeflag;
  d.npnts = p.npnts;
  d.tstart = p.tstart;
  d.gstep = p.gstep;
  d.fintv = std::span<const float>(p.fintv, static_cast<size_t>(p.npnts));
  d.sigv = std::span<const float>(p.sigv, static_cast<size_t>(p.npnts));
  vx::gsas::write(nout, d);
}

// Opens the instrument parameter file, announces it, writes and closes it.
// False, with nothing written, when it cannot be opened.
bool write_inst_file(std::string_view name, const vx::inst::Values& v) {
  if (!vx::open(inst_unit, name, vx::Status::unknown, vx::Dir::out, false, true)) return false;
  vx::list_write(0, "Creating ", name);
  vx::inst::write(inst_unit, v);
  vx::close(inst_unit);
  return true;
}

}  // namespace

bool scan_command_line(Settings& s, FileList& fl) {
  bool errorflag = false;
  int32_t nargs = vx::arg_count();
  vx::Text<max_name> arg;
  static vx::Text<max_arg> full;

  for (int32_t i = 1; i <= nargs; ++i) {
    vx::get_arg(i, arg);
    const int32_t ln = arg.len();
    const std::string_view head = arg.view().substr(0, 2);

    if (head == "-l" || head == "-L") {
      // The value is read into the limit itself: a slash or a null leaves it
      // as the previous -L argument (or the default) set it, and it is then
      // checked again. An out-of-range limit always ends in the usage text.
      vx::Outcome o = vx::list_read_text(arg.view().substr(2), vx::on_err_end, s.lastdet);
      if (o != vx::Outcome::ok) {
        vx::list_write(0, "Unable to parse: ", arg.view());
        errorflag = true;
      } else if (s.lastdet <= 0 || s.lastdet > max_det) {
        vx::list_write(0, "Invalid detector number in: ", arg.view(), s.lastdet);
        errorflag = true;
      }
      continue;
    }

    if (arg(1) == '-') {
      for (int32_t k = 2; k <= ln; ++k) {
        const char c = arg(static_cast<size_t>(k));
        if (!set_flag(s, c)) {
          vx::write(0, bad_flag_layout, "Invalid command line flag: -", std::string_view(&c, 1));
          // The rest of the command line is not looked at, nor checked.
          return false;
        }
      }
      continue;
    }

    // A file name. The whole argument is taken, so that the base name is
    // never cut: a base name longer than the 50 characters a name may have
    // is reported as a file that cannot be opened, rather than opening a
    // file with a cut name.
    vx::get_arg(i, full);
    std::string_view name = full.view().substr(0, static_cast<size_t>(full.len()));
    if (name.size() >= 4 && name.substr(name.size() - 4) == ".raw") name.remove_suffix(4);
    const FileName filename(name, ".raw");
    const bool fits = name.size() <= static_cast<size_t>(max_name);
    if (!fits || !vx::open(scan_unit, filename.view(), vx::Status::old, vx::Dir::in, false, true)) {
      open_error(filename.view());
      errorflag = true;
    } else {
      fl.nfiles = fl.nfiles + 1;
      if (fl.nfiles > max_files) {
        vx::list_write(0, "Sorry, this program can only process 50 files");
        vx::stop(failure_status);
      }
      fl.files[fl.nfiles - 1] = name;
      fl.lens[fl.nfiles - 1] = static_cast<int32_t>(name.size());
    }
    vx::close(scan_unit);
  }

  if (fl.nfiles == 1 && s.sumflag) {
    vx::list_write(0, "Only 1 file to process, ignoring -s flag");
    s.sumflag = false;
  }
  if (fl.nfiles != 0 && s.filterflag) {
    vx::list_write(0, "You cannot specify -f and a input file");
    s.filterflag = false;
    fl.nfiles = 0;
  } else if (s.filterflag) {
    fl.nfiles = 1;  // standard input, no name
  }
  return !(nargs <= 0 || errorflag || fl.nfiles <= 0);
}

void print_usage() {
  vx::write(0, usage_head, "Transform VX2 data to pseudo-single detector data for GSAS");
  vx::write(0, usage_head, "Usage:", "  merlow [-Lxx] [-coms] file1[.raw] [file2[.raw]] ...",
            "  merlow -f [-Lxx] [-om] < file1.raw > file2.gsas");
  vx::write(0, usage_line, "-c: ", " overwrite (clobber) existing output files");
  vx::write(0, usage_line, "-m:  move points to closest bin", "[default: interpolate]");
  vx::write(0, usage_line, "-s: ", "sum multiple files [default: process each file independently");
  vx::write(0, usage_line, "-o: ", " omit background spline", " [default: add offsets to spline backgd]");
  vx::write(0, usage_line, "-f: run as filter: read from stdin and write to stdout");
  vx::write(0, usage_line, "-Lxx or -lxx: ", "drop detectors xx-32 [default: use all]");
  vx::write(0, usage_last, "-a: ", "apply absorption correction from file abs.corr");
  vx::write(0, usage_last, "-r: ", "prevent rescaling to ~counts");
}

void run() {
  Settings& s = g_settings;
  FileList& fl = g_files;

  vx::open(statcheck_unit, "stat.check", vx::Status::unknown, vx::Dir::out, true);

  if (!scan_command_line(s, fl)) {
    print_usage();
    vx::stop(usage_status);
  }

  vx::write(0, banner_layout);
  vx::list_write(0, s.splineflag ? "Offsets will be added to data to spline backgrounds"
                                 : "No spline correction will be applied to backgrounds");
  vx::list_write(0, s.interpolate ? "Data will be interpolated" : "Data will not be interpolated");
  if (s.overwrite) vx::list_write(0, "Will overwrite existing output files!");

  int nin = scan_unit;
  int nout = data_unit;
  bool inst_failed = false;
  vx::Text<max_name + 5> outfile;
  vx::Text<max_name + 5> parmfile;

  for (int32_t ii = 1; ii <= fl.nfiles; ++ii) {
    const std::string_view base = s.filterflag ? std::string_view{} : fl.base(ii);
    const bool group_start = ii == 1 || !s.sumflag;

    if (!s.filterflag) {
      const FileName filename(base, ".raw");
      nin = scan_unit;
      if (!vx::open(nin, filename.view(), vx::Status::old, vx::Dir::in, false, true)) {
        open_error(filename.view());
        vx::stop(failure_status);
      }
      // The whole name, blank-padded to 50 characters when shorter.
      vx::Text<20 + max_name + 4> msg;
      vx::join(msg, {" Reading input from ", filename.view()});
      const size_t used = 20 + (filename.view().size() > 50 ? filename.view().size() : 50);
      vx::write(0, line_layout, msg.view().substr(0, used));
      vx::list_write(statcheck_unit, "file ", filename.view());
    } else {
      vx::write(0, line_layout, " Reading input from stdin");
      nin = stdin_unit;
    }

    if (group_start) {
      begin_group(g_grids);
      if (!s.pipeflag) {
        vx::join(outfile, {base, ".gsas"});
        vx::join(parmfile, {base, ".inst"});
        bool ok = vx::open(data_unit, outfile, vx::Status::fresh, vx::Dir::out, false, true);
        if (!ok && s.overwrite) {
          ok = vx::open(data_unit, outfile, vx::Status::old, vx::Dir::out, false, true);
          if (!ok)
            vx::write(0, create_error_layout, "  ***ERROR***  Unable to overwrite ", outfile.trim(),
                      " Protection problem?");
        } else if (!ok) {
          vx::write(0, create_error_layout, "  ***ERROR***  Unable to create ", outfile.trim(),
                    " Does it already exist?");
        }
        if (!ok) vx::stop(failure_status);
        vx::list_write(0, "Creating ", outfile.trim());
        nout = data_unit;
      } else {
        vx::write(0, line_layout, " Sending output to stdout");
        nout = stdout_unit;
      }
    }

    read_file_header(nin, s.sumflag, group_start, base, g_scan, g_card);
    for (int32_t j = 1; j <= s.lastdet; ++j) {
      if (!read_detector(nin, j, g_scan, g_det, g_data)) break;
      place_detector(g_grids, s, j, group_start, g_det, g_data.fint[j - 1], g_data.sig[j - 1]);
    }
    vx::close(nin);

    if (ii == fl.nfiles || !s.sumflag) {
      compute_offsets(g_grids, s, g_fcorr);
      merge_detectors(g_grids, s, g_fcorr, g_pattern);
      if (s.absflag) absorption_correction(g_pattern);
      if (s.rescale) rescale_pattern(g_pattern);
      write_data_file(nout, g_card.gcard, parmfile, s.pipeflag, g_pattern);
      if (!s.pipeflag) {
        vx::inst::Values v;
        v.wl1 = g_scan.wl1;
        v.icol1 = g_scan.icol1;
        v.mono = g_scan.mono.view();
        v.id = g_scan.id.view();
        v.zero = g_det.zero;
        v.tmin = g_pattern.tstart;
        v.tmax = g_det.tmax;
        if (!write_inst_file(parmfile.trim(), v)) {
          // The data file is complete; the run goes on but does not report
          // success.
          vx::list_write(0, "Unable to create instrument parameter file ", parmfile.trim());
          inst_failed = true;
        }
        vx::close(nout);
      }
    }
  }

  if (statcheck() > 0)
    vx::list_write(0, "Note: ", statcheck(), " inconsistency warnings were written to file stat.check");
  vx::close(statcheck_unit);
  vx::stop("OK", inst_failed ? failure_status : 0);
}

}  // namespace merlow
