#include "run_plan.hpp"

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "args.hpp"
#include "combine.hpp"
#include "filename.hpp"
#include "line_read.hpp"
#include "messages.hpp"
#include "record_io.hpp"
#include "run_record.hpp"
#include "scanfile.hpp"
#include "version.hpp"

namespace tessup {
namespace {

using vx::err_unit;

const vx::Layout layout_a{"(A)"};
const vx::Layout layout_2a{"(2a)"};
const vx::Layout prompt{"(A,$)"};
const vx::Layout adding_files{"(6A)"};
const vx::Layout dropping_data{"(A,f5.1,a)"};
const vx::Layout count_times{"(A,2f8.2)"};
const vx::Layout temperatures{"(A,3f8.2)"};
const vx::Layout output_name{"(1x,a)"};

// What a flag letter does. d and c take the rest of their argument as
// their value.
enum class Act { sum, keep, keep_one, pipe, filter, drop, cut };

// The flags: the letter (either case), what it does, and its usage line.
// The usage text is this table in order, after its head.
struct Flag {
  char letter;
  Act act;
  const vx::Layout* layout;
  std::string_view a, b;
};
const vx::Layout usage_head{"(/,1x,a)"};
const vx::Layout usage_synopsis{"(5x,a)"};
const vx::Layout usage_flag2{"(9x,2a)"};
const vx::Layout usage_flag3{"(9x,3a)"};
const vx::Layout usage_last{"(9x,3a,/)"};
const Flag flags[] = {
    {'s', Act::sum, &usage_flag2, "-s: ", "sum multiple files [default: process each file independently"},
    {'p', Act::pipe, &usage_flag2, "-p: write .raw output to stdout rather than file", {}},
    {'f', Act::filter, &usage_flag2, "-f: run as filter: read from stdin and write to stdout", {}},
    {'k', Act::keep, &usage_flag2, "-k: keep all data (same as -c0.0)", {}},
    {'c', Act::cut, &usage_flag2, "-cx.x: ", "cut data below x.x degrees in detectors 1,2,3"},
    {'1', Act::keep_one, &usage_flag3, "-1: ", "keep all data from detector 1 & cut data from detectors 2,3"},
    {'d', Act::drop, &usage_last, "-dx,y,z...: ", "drop all data from detectors x, y and z"},
};
constexpr std::string_view synopsis[] = {
    "tessup [-s] [-k] [-1] [-p] [-dx,y] [-cx.x] file1[.vx2] [file2[.vx2]] ...",
    "tessup -f [-k] [-1] [-dx,y] [-cx.x] < file1.vx2 > file1.raw"};

const Flag* find_flag(char ch) noexcept {
  char lower = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
  for (const Flag& f : flags)
    if (f.letter == lower) return &f;
  return nullptr;
}

// Carries out one flag; rest is the argument after the letter.
void apply(Settings& set, Act act, std::string_view rest) {
  switch (act) {
    case Act::sum: set.sumflag = true; break;
    case Act::keep: set.keepflag = true; set.cutval = 0; break;
    case Act::keep_one: set.keepone = true; break;
    case Act::pipe: set.pipeflag = true; set.cutval = 0; break;
    case Act::filter: set.filterflag = true; set.pipeflag = true; set.cutval = 0; break;
    case Act::drop:
      set.dropflag = true;
      vx::list_read_text(rest, vx::on_end, std::span<int32_t>(set.droplist));
      break;
    case Act::cut:
      set.cutflag = true;
      vx::list_read_text(rest, vx::on_end, set.cutval);
      break;
  }
}

void summary(std::string_view outfile, const Stats& st) {
  vx::write(vx::out_unit, output_name, outfile);
  if (st.cmax > 0) vx::write(err_unit, count_times, " Minimum and maximum count times: ", st.cmin, st.cmax);
  if (st.tmax > 0)
    vx::write(err_unit, temperatures, " Minimum, maximum & avg temperature: ", st.tmin, st.tmax, st.tavg);
  vx::write(err_unit, vx::msg::three_texts_layout, " File complete");
}

// The settings in force, for the run's record (only when one is kept).
void record_settings(const Settings& set) {
  namespace rec = vx::record;
  if (!rec::active()) return;
  rec::setting("mode", set.filterflag ? "filter" : set.pipeflag ? "pipe" : set.sumflag ? "sum" : "files");
  if (set.keepflag)
    rec::setting_null("cut_angle");
  else
    rec::setting("cut_angle", set.cutval);
  rec::setting("cut_source", set.cut_source);
  static constexpr int32_t all[] = {1, 2, 3};
  rec::setting("cut_detectors", set.keepflag ? std::span<const int32_t>{}
                                : set.keepone ? std::span<const int32_t>(all + 1, 2)
                                              : std::span<const int32_t>(all));
  std::vector<int32_t> dropped;
  for (int32_t d = 1; d <= max_det && set.dropflag; ++d)
    for (int32_t e : set.droplist)
      if (e == d) {
        dropped.push_back(d);
        break;
      }
  rec::setting("dropped_detectors", std::span<const int32_t>(dropped));
  // Each result and the scans it is made of, in order.
  std::vector<std::string> names;
  for (int32_t i = 1; i <= set.nfiles; ++i)
    names.push_back(set.filterflag ? std::string("-") : std::string(set.base(i)) + ".vx2");
  std::vector<std::string_view> views(names.begin(), names.end());
  rec::setting_groups("sum_groups", views, set.sumflag);
}

// Opens the output of a result: a new .raw file, or standard output.
int open_output(const Settings& set, std::string_view base, vx::FileName& outfile) {
  if (set.pipeflag) {
    vx::write(err_unit, layout_a, vx::msg::sending_to_stdout);
    vx::record::standard_output();
    return vx::out_unit;
  }
  outfile.set(base, ".raw");
  vx::write(err_unit, layout_2a, " Creating ", outfile.field(name_field));
  if (!vx::open(unit_out, outfile.name(), vx::Status::fresh, vx::Dir::out, false, true)) {
    vx::write(err_unit, vx::msg::three_texts_layout, vx::msg::unable_to_create, outfile.field(name_field),
              vx::msg::does_it_exist);
    vx::msg::open_failure_reason(err_unit);
    vx::stop(vx::msg::failure_status);
  }
  return unit_out;
}

}  // namespace

bool scan_arguments(Settings& set) {
  set.nargs = vx::arg_count();
  for (int32_t i = 1; i <= set.nargs; ++i) {
    const std::string_view arg = vx::arg(i);
    const int32_t ln = vx::lench(arg);
    if (!arg.empty() && arg[0] == '-') {
      for (int32_t p = 2; p <= ln; ++p) {
        char ch = arg[static_cast<size_t>(p - 1)];
        const Flag* f = find_flag(ch);
        if (f == nullptr) {
          vx::write(err_unit, vx::msg::invalid_flag_layout, vx::msg::invalid_flag, std::string_view(&ch, 1));
          set.nargs = 0;
          return false;
        }
        // The rest of the argument after d or c is their value, read whole.
        apply(set, f->act, arg.substr(static_cast<size_t>(p)));
        if (f->act == Act::drop || f->act == Act::cut) break;
      }
      continue;
    }
    const std::string_view base = vx::strip_suffix(arg.substr(0, static_cast<size_t>(ln)), ".vx2");
    const vx::FileName name(base, ".vx2");
    bool found = vx::open(unit_in, name.name(), vx::Status::old, vx::Dir::in, false, true);
    vx::close(unit_in);
    if (!found) {
      vx::write(err_unit, vx::msg::error_opening_layout, vx::msg::error_opening, name.name());
      set.errorflag = true;
      continue;
    }
    if (++set.nfiles > max_files) {
      vx::list_write(err_unit, vx::msg::too_many_files);
      vx::stop(vx::msg::failure_status);
    }
    set.files[set.nfiles - 1] = base;
  }
  return true;
}

void check_settings(Settings& set) {
  if (set.nfiles == 1 && set.sumflag) {
    vx::list_write(err_unit, vx::msg::one_file_no_sum);
    set.sumflag = false;
  }
  if (set.filterflag && set.nfiles > 0) {
    vx::list_write(err_unit, vx::msg::filter_and_file);
    set.filterflag = false;
    set.nfiles = 0;
  } else if (set.filterflag) {
    set.nfiles = 1;
  }
  if (set.keepflag && set.cutflag) {
    vx::list_write(err_unit, "You cannot specify -c and -k together");
    set.nfiles = 0;
  }
}

bool runnable(const Settings& set) noexcept {
  return set.nargs > 0 && !set.errorflag && set.nfiles > 0;
}

void print_usage(int unit) {
  vx::write(unit, usage_head, "Usage:");
  vx::write(unit, usage_synopsis, synopsis[0], synopsis[1]);
  for (const Flag& f : flags) {
    if (f.b.empty())
      vx::write(unit, *f.layout, f.a);
    else
      vx::write(unit, *f.layout, f.a, f.b);
  }
}

void usage() {
  print_usage(err_unit);
  vx::stop(vx::msg::usage_status);
}

void settle_cut(Settings& set) {
  if (set.pipeflag || set.keepflag || set.cutflag) {
    if (!set.cutflag) set.cutval = 3.0f;
    set.cut_source = set.cutflag ? "-c" : set.keepflag ? "-k" : set.filterflag ? "-f" : "-p";
    return;
  }
  if (set.no_question) {
    // An unattended run must not wait for an answer nobody gives.
    vx::list_write(err_unit, "tessup: no cut angle given and --no-question set: pass -c ANGLE or -k");
    vx::stop(vx::msg::usage_status);
  }
  set.cut_source = "question";
  vx::write(vx::out_unit, prompt, " Enter a cutoff value for dropping data [3]: ");
  vx::Text<50> answer;
  // The answer may be a last line without a line feed; no line at all is a
  // fatal end of input.
  if (!vx::need_line(vx::in_unit, answer, &layout_a)) {
    vx::list_write(err_unit, "The answer is longer than", static_cast<int32_t>(vx::max_line_length),
                   " characters: no cut angle");
    vx::stop(vx::msg::failure_status);
  }
  // An answer without a value (blank, a lone comma) keeps 3 degrees.
  set.cutval = 3.0f;
  if (answer.len() > 0) vx::list_read_text(answer.view(), vx::on_end, set.cutval);
}

void announce(const Settings& set) {
  if (set.sumflag) {
    vx::RecordWriter w(err_unit, adding_files);
    w.item("Adding files: ");
    for (int32_t i = 1; i <= set.nfiles; ++i) {
      vx::FileName name(set.base(i), " ");
      w.item(name.name());
    }
    w.finish();
  }
  if (set.keepflag)
    vx::write(err_unit, layout_a, "Writing all data to file");
  else if (set.keepone)
    vx::write(err_unit, dropping_data, "Dropping data <", set.cutval, " deg. in detectors 2-3");
  else
    vx::write(err_unit, dropping_data, "Dropping data <", set.cutval, " deg. in detectors 1-3");
  if (set.dropflag) {
    vx::write(err_unit, layout_a, "Dropping detectors:");
    for (int32_t d = 1; d <= max_det; ++d)
      for (int32_t e : set.droplist)
        if (e == d) {
          vx::list_write(err_unit, "   ", d);
          break;
        }
  }
}

Results process_files(const Settings& set, Scan& s) {
  Stats st;
  vx::FileName outfile, filename;
  // The scan after which the current result had no point left (the count
  // of a sum only ever falls).
  vx::FileName emptied;
  bool emptied_set = false;
  int nout = vx::out_unit;
  bool lost = false;  // a count could not be read, or was followed by text
  bool empty = false;  // a result holds no point
  for (int32_t i = 1; i <= set.nfiles; ++i) {
    const bool first = i == 1 || !set.sumflag;
    const std::string_view base = set.filterflag ? std::string_view{} : set.base(i);
    if (first || set.pipeflag) nout = open_output(set, base, outfile);
    if (first) vx::record::result_begin(set.pipeflag ? std::string_view("-") : outfile.name());
    int iin = vx::in_unit;
    if (set.filterflag) {
      filename.set("stdin", {});
      vx::record::standard_input();
      vx::record::result_input("-");
    } else {
      filename.set(base, ".vx2");
      vx::list_write(err_unit, "Opening file ", filename.name());
      if (!vx::open(unit_in, filename.name(), vx::Status::old, vx::Dir::in, false, true)) {
        vx::write(err_unit, vx::msg::error_opening_layout, vx::msg::error_opening, filename.name());
        vx::stop(vx::msg::failure_status);
      }
      iin = unit_in;
      vx::record::result_input(filename.name());
    }
    st = Stats{};
    ScanChecks checks(st, filename.field(name_field));
    vx::scan::ReadOptions opt;
    opt.first = first;
    opt.listener = &checks;
    switch (vx::scan::read(iin, filename.name(), filename.field(name_field), opt, s)) {
      case vx::scan::Ended::complete:
      case vx::scan::Ended::truncated:  // an aborted measurement: a normal event
        break;
      case vx::scan::Ended::bad_number:
        lost = true;
        break;
      default:  // the messages are written; nothing is written for this result
        vx::stop(vx::msg::failure_status);
    }
    // Counts followed by text were read otherwise than written: reported,
    // and the run does not report success.
    if (s.ignored_texts > 0) lost = true;
    if (s.npts < 1 && !emptied_set) {
      emptied.set(vx::trimmed(filename.field(name_field)), {});
      emptied_set = true;
    }
    finish_stats(st);
    finish_monitor(s, first);
    if (iin != vx::in_unit) vx::close(iin);
    if (i == set.nfiles || !set.sumflag) {
      write_result(nout, set, s,
                   set.pipeflag ? std::string_view("(standard output)") : vx::trimmed(outfile.field(name_field)));
      if (nout == unit_out) vx::close(unit_out);
      if (!set.pipeflag) summary(outfile.field(name_field), st);
      // A result without a point is written as it is, but it is no result:
      // said, and the run does not report success.
      if (s.npts < 1) {
        char text[vx::max_path + 64];
        vx::list_write(err_unit, vx::concat(text, {"Warning: no point read from ", emptied.name()}));
        vx::record::result_no_point(emptied.name());
        empty = true;
      }
      emptied_set = false;
    }
  }
  return empty ? Results::empty : lost ? Results::lost : Results::whole;
}


void run() {
  // Asked for on purpose: the usage text on standard output, or the version.
  if (vx::has_arg("--help")) {
    print_usage(vx::out_unit);
    vx::msg::print_long_options(vx::out_unit, {vx::msg::summary_option_help,
                                               "--no-question: stop with status 2 instead of asking for the cut angle"});
    vx::stop(vx::msg::ok_status);
  }
  if (vx::has_arg("--version")) {
    vx::print_version("tessup");
    vx::stop(vx::msg::ok_status);
  }
  // The long options for unattended runs are taken out before the flags
  // are read.
  vx::record::take_summary_option("tessup");
  const bool no_question = vx::take_arg("--no-question");
  // The run's tables, allocated once at start-up.
  auto set = std::make_unique<Settings>();
  auto scan = std::make_unique<Scan>();
  set->no_question = no_question;
  if (!scan_arguments(*set)) usage();
  check_settings(*set);
  if (!runnable(*set)) usage();
  settle_cut(*set);
  record_settings(*set);
  announce(*set);
  // A scan whose count could not be read is written as far as it was read,
  // but the run does not report success; nor does one with a result
  // without a point.
  const Results got = process_files(*set, *scan);
  if (got == Results::lost) vx::record::lost_data_only();
  vx::stop(got == Results::whole ? vx::msg::ok_status : vx::msg::failure_status);
}

}  // namespace tessup
