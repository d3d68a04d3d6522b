/*
 * Turns a Calibration into the three outputs of vx2 cal: a readable table with notes on each
 * detector, the two header blocks of scale factors and zero offsets, and CSV lines. new_scales and
 * new_zeros choose, for each detector, the new value where its Estimate is writable and the
 * header's value otherwise, and header_blocks writes exactly those choices. The table and the CSV
 * show every determined value, including ones that are not written. Every loop walks c.scale by
 * index and reads zero, header_scale and header_zero at the same index, so all four must be at
 * least as long as scale.
 */
#include "report.hpp"

#include <cstdio>

#include "scanfile.hpp"

namespace vx2::cal {
namespace {

// Adding 0.0 turns a negative zero into a positive one, so a value of -0.0 prints as 0.0000 and
// not -0.0000.
std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v + 0.0);
  return buf;
}

}  // namespace

std::vector<double> new_scales(const Calibration& c) {
  std::vector<double> v;
  // Example: a scale of 1.02 from a chain too short to write falls back to the header's value, say
  // 0.98, for that detector.
  for (size_t j = 0; j < c.scale.size(); ++j) v.push_back(c.scale[j].writable() ? c.scale[j].value : c.header_scale[j]);
  return v;
}

std::vector<double> new_zeros(const Calibration& c) {
  std::vector<double> v;
  for (size_t j = 0; j < c.zero.size(); ++j) v.push_back(c.zero[j].writable() ? c.zero[j].value : c.header_zero[j]);
  return v;
}

std::string table(const Calibration& c) {
  std::string s;
  s += c.vanadium ? "Scale factors from the flat level of the vanadium scan, normalised so that their mean\n"
                    "equals the mean of the header's values over the same detectors, leaving out a header\n"
                    "value that stands out from the rest.\n"
                  : "Scale factors from the overlaps of neighbouring detectors, normalised so that the mean\n"
                    "over each chain of linked detectors equals the mean of the header's values over the\n"
                    "same detectors, leaving out a header value that stands out from the rest of its chain.\n";
  if (c.have_zero)
    s += "Zero offsets (hundredths of a degree) from the peak shifts in the overlaps, normalised so\n"
         "that the mean over each chain equals the mean of the header's zero offsets over the same\n"
         "detectors, leaving out one that stands out from the rest of its chain.\n";
  s += "Uncertainties are standard uncertainties from the counting statistics.\n\n";
  s += "detector   scale      su  header   ratio    zero      su  header  chains\n";
  bool left_out = false, short_chain = false;
  for (size_t j = 0; j < c.scale.size(); ++j) {
    const Estimate& sc = c.scale[j];
    const Estimate& z = c.zero[j];
    char line[320];
    // Each cell is padded to a fixed width so that the columns line up under the heading: "%7.4f
    // %7.4f" and "   undetermined" are both 15 characters wide, and the empty ratio is 7 blanks.
    std::string scale = sc.determined ? fmt("%7.4f", sc.value) + fmt(" %7.4f", sc.su) : "   undetermined";
    std::string ratio = sc.determined ? fmt("%7.4f", sc.value / c.header_scale[j]) : "       ";
    // Without zero offsets the zero cell is a dash padded to the same 15 characters as a value and
    // its su.
    std::string zero = !c.have_zero ? "      -        " : z.determined ? fmt("%7.2f", z.value) + fmt(" %7.2f", z.su)
                                                                         : "   undetermined";
    // The chain numbers of scale and zero, with a dash for an undetermined one; for example "3/-"
    // means a scale from chain 3 and no zero offset.
    std::string chains = (sc.determined ? std::to_string(sc.chain) : "-") + "/" +
                         (z.determined ? std::to_string(z.chain) : "-");
    // Why a value is not what it seems: a header value left out of its
    // chain's level, a value not written into the header blocks.
    std::string note;
    auto add = [&note](const std::string& what) { note += (note.empty() ? "  " : "; ") + what; };
    // Short means determined but not writable; such a value is shown in the table but the header's
    // value is written instead.
    const bool scale_short = sc.determined && !sc.writable(), zero_short = z.determined && !z.writable();
    if (scale_short || zero_short)
      add(std::string(scale_short && zero_short ? "scale and zero" : scale_short ? "scale" : "zero") +
          " not written: chain of " + std::to_string(scale_short ? sc.members : z.members));
    if (sc.determined && !sc.in_level) add("header scale left out of the level");
    if (z.determined && !z.in_level) add("header zero left out of the level");
    // These two flags only decide whether the explanatory footnotes below are printed once at the
    // end.
    short_chain = short_chain || scale_short || zero_short;
    left_out = left_out || (sc.determined && !sc.in_level) || (z.determined && !z.in_level);
    // Detectors are numbered from 1 in the table, while j counts from 0.
    std::snprintf(line, sizeof line, "%8zu %s %7.3f %s %s %7.2f  %s%s\n", j + 1, scale.c_str(), c.header_scale[j] + 0.0,
                  ratio.c_str(), zero.c_str(), c.header_zero[j] + 0.0, chains.c_str(), note.c_str());
    s += line;
  }
  s += "(ratio: new scale factor over the header's; chains: of the scale factor / of the zero offset)\n";
  if (left_out)
    s += "(left out of the level: the header's value stands out from the rest of its chain, whose\n"
         " level comes from the others; the new value is the one the overlaps give)\n";
  if (short_chain)
    s += "(not written: a chain of two detectors cannot tell which of its header values is wrong; its\n"
         " values are tied to the mean of both, with at least half their disagreement as uncertainty,\n"
         " and the header blocks below and --write-header keep the header's values)\n";
  return s;
}

std::string header_blocks(const Calibration& c) {
  std::string s = " Detector scale factors\n";
  // The blocks are built from new_scales and new_zeros, so undetermined and short-chain values
  // keep the header's numbers here.
  vx::scan::factor_lines(s, "scale factor", new_scales(c), 3, "\n");
  s += "\n";
  vx::scan::factor_lines(s, "zero offset", new_zeros(c), 2, "\n");
  s += " Zero offsets in hundredths of a degree\n";
  return s;
}

std::string csv(const Calibration& c) {
  std::string s = "detector,scale,scale_su,zero,zero_su\n";
  for (size_t j = 0; j < c.scale.size(); ++j) {
    s += std::to_string(j + 1) + ",";
    // An undetermined value leaves both its value and su fields empty, so a row reads, for
    // example, "4,,,0.120,0.030" when only the zero offset is known.
    s += c.scale[j].determined ? fmt("%.5f", c.scale[j].value) + "," + fmt("%.5f", c.scale[j].su) : ",";
    s += ",";
    s += c.zero[j].determined ? fmt("%.3f", c.zero[j].value) + "," + fmt("%.3f", c.zero[j].su) : ",";
    s += "\n";
  }
  return s;
}

}  // namespace vx2::cal
