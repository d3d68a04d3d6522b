#include "run_plan.hpp"

#include <span>

#include "args.hpp"
#include "combine.hpp"
#include "lines.hpp"
#include "record_io.hpp"
#include "scan_reader.hpp"

namespace tessup {
namespace {

const vx::Layout invalid_flag{"(/,5x,2a,/)"};
const vx::Layout error_opening{"(/,5x,2a)"};
const vx::Layout layout_a{"(A)"};
const vx::Layout layout_2a{"(2a)"};
const vx::Layout layout_3a{"(3a)"};
const vx::Layout prompt{"(A,$)"};
const vx::Layout adding_files{"(6A)"};
const vx::Layout dropping_data{"(A,f5.1,a)"};
const vx::Layout count_times{"(A,2f8.2)"};
const vx::Layout temperatures{"(A,3f8.2)"};
const vx::Layout output_name{"(1x,a)"};

constexpr int unit_out = 1;  // a created .raw file
constexpr int unit_in = 2;   // a scan file
constexpr int unit_stdin = 5;
constexpr int unit_stdout = 6;

// The usage text: each line's layout and its texts.
struct UsageLine {
  const vx::Layout* layout;
  std::string_view a, b;
};
const vx::Layout usage_head{"(/,1x,a)"};
const vx::Layout usage_synopsis{"(5x,a)"};
const vx::Layout usage_flag2{"(9x,2a)"};
const vx::Layout usage_flag3{"(9x,3a)"};
const vx::Layout usage_last{"(9x,3a,/)"};
const UsageLine usage_text[] = {
    {&usage_head, "Usage:", {}},
    {&usage_synopsis, "tessup [-s] [-k] [-1] [-p] [-dx,y] [-cx.x] file1[.vx2] [file2[.vx2]] ...",
     "tessup -f [-k] [-1] [-dx,y] [-cx.x] < file1.vx2 > file1.raw"},
    {&usage_flag2, "-s: ", "sum multiple files [default: process each file independently"},
    {&usage_flag2, "-p: write .raw output to stdout rather than file", {}},
    {&usage_flag2, "-f: run as filter: read from stdin and write to stdout", {}},
    {&usage_flag2, "-k: keep all data (same as -c0.0)", {}},
    {&usage_flag2, "-cx.x: ", "cut data below x.x degrees in detectors 1,2,3"},
    {&usage_flag3, "-1: ", "keep all data from detector 1 & cut data from detectors 2,3"},
    {&usage_last, "-dx,y,z...: ", "drop all data from detectors x, y and z"},
};

void summary(const FileName& outfile, const Stats& st) {
  vx::write(unit_stdout, output_name, outfile.field());
  if (st.cmax > 0) vx::write(0, count_times, " Minimum and maximum count times: ", st.cmin, st.cmax);
  if (st.tmax > 0)
    vx::write(0, temperatures, " Minimum, maximum & avg temperature: ", st.tmin, st.tmax, st.tavg);
  vx::write(0, layout_3a, " File complete");
}

}  // namespace

bool scan_arguments(Settings& set) {
  set.nargs = vx::arg_count();
  for (int32_t i = 1; i <= set.nargs; ++i) {
    vx::Text<50> arg;
    vx::get_arg(i, arg);
    int32_t ln = arg.len();
    if (arg(1) == '-') {
      for (int32_t p = 2; p <= ln; ++p) {
        char ch = arg(static_cast<size_t>(p));
        // The rest of the argument after d or c is their value.
        std::string_view rest = arg.view().substr(static_cast<size_t>(p));
        switch (ch) {
          case 's': case 'S':
            set.sumflag = true;
            break;
          case 'k': case 'K':
            set.keepflag = true;
            set.cutval = 0;
            break;
          case '1':
            set.keepone = true;
            break;
          case 'p': case 'P':
            set.pipeflag = true;
            set.cutval = 0;
            break;
          case 'f': case 'F':
            set.filterflag = true;
            set.pipeflag = true;
            set.cutval = 0;
            break;
          case 'd': case 'D':
            set.dropflag = true;
            vx::list_read_text(rest, vx::on_end, std::span<int32_t>(set.droplist));
            p = ln;
            break;
          case 'c': case 'C':
            set.cutflag = true;
            vx::list_read_text(rest, vx::on_end, set.cutval);
            p = ln;
            break;
          default:
            vx::write(0, invalid_flag, "Invalid command line flag: -", std::string_view(&ch, 1));
            set.nargs = 0;
            return false;
        }
      }
      continue;
    }
    std::string_view base = arg.view().substr(0, static_cast<size_t>(ln));
    if (base.size() >= 4 && base.substr(base.size() - 4) == ".vx2") base.remove_suffix(4);
    FileName name;
    name.set(base, ".vx2");
    bool found = vx::open(unit_in, name.name(), vx::Status::old, vx::Dir::in, false, true);
    vx::close(unit_in);
    if (!found) {
      vx::write(0, error_opening, "Error opening file ", name.name());
      set.errorflag = true;
      continue;
    }
    if (++set.nfiles > max_files) {
      vx::list_write(0, "Sorry, this program can only process 50 files");
      vx::stop(1);
    }
    set.files[set.nfiles - 1] = base;
    set.flen[set.nfiles - 1] = static_cast<int32_t>(base.size());
  }
  return true;
}

void check_settings(Settings& set) {
  if (set.nfiles == 1 && set.sumflag) {
    vx::list_write(0, "Only 1 file to process, ignoring -s flag");
    set.sumflag = false;
  }
  if (set.filterflag && set.nfiles > 0) {
    vx::list_write(0, "You cannot specify -f and a input file");
    set.filterflag = false;
    set.nfiles = 0;
  } else if (set.filterflag) {
    set.nfiles = 1;
  }
  if (set.keepflag && set.cutflag) {
    vx::list_write(0, "You cannot specify -c and -k together");
    set.nfiles = 0;
  }
}

bool runnable(const Settings& set) noexcept {
  return set.nargs > 0 && !set.errorflag && set.nfiles > 0;
}

void usage() {
  for (const UsageLine& u : usage_text) {
    if (u.b.empty())
      vx::write(0, *u.layout, u.a);
    else
      vx::write(0, *u.layout, u.a, u.b);
  }
  vx::stop(2);
}

void settle_cut(Settings& set) {
  if (set.pipeflag || set.keepflag || set.cutflag) {
    if (!set.cutflag) set.cutval = 3.0f;
    return;
  }
  vx::write(unit_stdout, prompt, " Enter a cutoff value for dropping data [3]: ");
  vx::Text<50> answer;
  // The answer may be a last line without a line feed; no line at all is a
  // fatal end of input.
  need_line(unit_stdin, answer, &layout_a);
  // An answer without a value (blank, a lone comma) keeps 3 degrees.
  set.cutval = 3.0f;
  if (answer.len() > 0) vx::list_read_text(answer.view(), vx::on_end, set.cutval);
}

void announce(const Settings& set) {
  if (set.sumflag) {
    vx::RecordWriter w(0, adding_files);
    w.item("Adding files: ");
    for (int32_t i = 1; i <= set.nfiles; ++i) {
      char buf[64];
      w.item(concat(buf, {set.base(i), " "}));
    }
    w.finish();
  }
  if (set.keepflag)
    vx::write(0, layout_a, "Writing all data to file");
  else if (set.keepone)
    vx::write(0, dropping_data, "Dropping data <", set.cutval, " deg. in detectors 2-3");
  else
    vx::write(0, dropping_data, "Dropping data <", set.cutval, " deg. in detectors 1-3");
  if (set.dropflag) {
    vx::write(0, layout_a, "Dropping detectors:");
    for (int32_t d = 1; d <= max_det; ++d)
      for (int32_t e : set.droplist)
        if (e == d) {
          vx::list_write(0, "   ", d);
          break;
        }
  }
}

void process_files(const Settings& set) {
  static Scan s;
  static Stats st;
  FileName outfile, filename;
  int nout = unit_stdout;
  for (int32_t i = 1; i <= set.nfiles; ++i) {
    bool first = i == 1 || !set.sumflag;
    if (first && !set.pipeflag) {
      outfile.set(set.base(i), ".raw");
      vx::write(0, layout_2a, " Creating ", outfile.field());
      if (!vx::open(unit_out, outfile.name(), vx::Status::fresh, vx::Dir::out, false, true)) {
        vx::write(0, layout_3a, "  ***ERROR***  Unable to create ", outfile.field(),
                  " Does it already exist?");
        vx::stop(1);
      }
      nout = unit_out;
    } else if (set.pipeflag) {
      vx::write(0, layout_a, " Sending output to stdout");
      nout = unit_stdout;
    }
    int iin = unit_stdin;
    if (set.filterflag) {
      filename.set("stdin", {});
    } else {
      filename.set(set.base(i), ".vx2");
      vx::list_write(0, "Opening file ", filename.name());
      if (!vx::open(unit_in, filename.name(), vx::Status::old, vx::Dir::in, false, true)) {
        vx::write(0, error_opening, "Error opening file ", filename.name());
        vx::stop(1);
      }
      iin = unit_in;
    }
    read_scan(iin, filename, first, s, st);
    if (iin != unit_stdin) vx::close(iin);
    if (i == set.nfiles || !set.sumflag) {
      write_result(nout, set, s);
      if (nout == unit_out) vx::close(unit_out);
      if (!set.pipeflag) summary(outfile, st);
    }
  }
}

void run() {
  static Settings set;
  if (!scan_arguments(set)) usage();
  check_settings(set);
  if (!runnable(set)) usage();
  settle_cut(set);
  announce(set);
  process_files(set);
  vx::stop(0);
}

}  // namespace tessup
