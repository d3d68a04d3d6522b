/*
 * Turns a Calibration into text in three forms: a fixed-column table for reading, blocks of
 * per-detector scale factors and zero offsets in the shape the scan header uses, and CSV.
 * new_scales and new_zeros put in the header's value for any detector whose estimate is
 * undetermined, so the header blocks have a value for every detector. The table and CSV index
 * c.zero, header_scale and header_zero with the same j as c.scale.
 */
#include "report.hpp"

#include <cstdio>

#include "scanfile_write.hpp"

namespace vx2cal {
namespace {

std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v + 0.0);
  return buf;
}

}  // namespace

// For each detector, the determined value or else the header's: an undetermined detector with
// header scale 1.02 gives 1.02.
std::vector<double> new_scales(const Calibration& c) {
  std::vector<double> v;
  for (size_t j = 0; j < c.scale.size(); ++j) v.push_back(c.scale[j].determined ? c.scale[j].value : c.header_scale[j]);
  return v;
}

std::vector<double> new_zeros(const Calibration& c) {
  std::vector<double> v;
  for (size_t j = 0; j < c.zero.size(); ++j) v.push_back(c.zero[j].determined ? c.zero[j].value : c.header_zero[j]);
  return v;
}

std::string table(const Calibration& c) {
  std::string s;
  s += c.vanadium ? "Scale factors from the flat level of the vanadium scan, normalised so that their mean\n"
                    "equals the mean of the header's values over the same detectors.\n"
                  : "Scale factors from the overlaps of neighbouring detectors, normalised so that the mean\n"
                    "over each chain of linked detectors equals the mean of the header's values over the\n"
                    "same detectors.\n";
  if (c.have_zero)
    s += "Zero offsets (hundredths of a degree) from the peak shifts in the overlaps, normalised so\n"
         "that the mean over each chain equals the mean of the header's zero offsets over the same\n"
         "detectors.\n";
  s += "Uncertainties are standard uncertainties from the counting statistics.\n\n";
  s += "detector   scale      su  header   ratio    zero      su  header  chains\n";
  for (size_t j = 0; j < c.scale.size(); ++j) {
    const Estimate& sc = c.scale[j];
    const Estimate& z = c.zero[j];
    char line[200];
    // Each branch is 15 characters wide ("%7.4f" plus " %7.4f" against three spaces and
    // "undetermined"), so the columns stay aligned whichever branch is taken.
    std::string scale = sc.determined ? fmt("%7.4f", sc.value) + fmt(" %7.4f", sc.su) : "   undetermined";
    std::string ratio = sc.determined ? fmt("%7.4f", sc.value / c.header_scale[j]) : "       ";
    // When there are no zero offsets, the dash filler is also 15 characters wide.
    std::string zero = !c.have_zero ? "      -        " : z.determined ? fmt("%7.2f", z.value) + fmt(" %7.2f", z.su)
                                                                         : "   undetermined";
    // Gives, for example, "3/-" when the scale factor was found in chain 3 and the zero offset was
    // not found.
    std::string chains = (sc.determined ? std::to_string(sc.chain) : "-") + "/" +
                         (z.determined ? std::to_string(z.chain) : "-");
    // Detectors are numbered from 1. Adding 0.0 keeps negative zero out of the header columns.
    std::snprintf(line, sizeof line, "%8zu %s %7.3f %s %s %7.2f  %s\n", j + 1, scale.c_str(), c.header_scale[j] + 0.0,
                  ratio.c_str(), zero.c_str(), c.header_zero[j] + 0.0, chains.c_str());
    s += line;
  }
  s += "(ratio: new scale factor over the header's; chains: of the scale factor / of the zero offset)\n";
  return s;
}

// Writes the scale block, a blank line, the zero-offset block, then the line naming the offsets'
// unit.
std::string header_blocks(const Calibration& c) {
  std::string s = " Detector scale factors\n";
  vx::scan::factor_lines(s, "scale factor", new_scales(c), 3, "\n");
  s += "\n";
  vx::scan::factor_lines(s, "zero offset", new_zeros(c), 2, "\n");
  s += " Zero offsets in hundredths of a degree\n";
  return s;
}

// Undetermined values become empty fields, so every row has five fields. For detector 5 with only
// the zero offset determined, the row is "5,,,0.120,0.030".
std::string csv(const Calibration& c) {
  std::string s = "detector,scale,scale_su,zero,zero_su\n";
  for (size_t j = 0; j < c.scale.size(); ++j) {
    s += std::to_string(j + 1) + ",";
    s += c.scale[j].determined ? fmt("%.5f", c.scale[j].value) + "," + fmt("%.5f", c.scale[j].su) : ",";
    s += ",";
    s += c.zero[j].determined ? fmt("%.3f", c.zero[j].value) + "," + fmt("%.3f", c.zero[j].su) : ",";
    s += "\n";
  }
  return s;
}

}  // namespace vx2cal
