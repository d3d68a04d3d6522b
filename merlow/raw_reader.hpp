// Reading an intermediate scan file (.raw) into merlow's tables: the scan
// header with the normalisation factor and the title card of the output
// group, then one detector block at a time, normalised into intensities and
// their ESDs. The records themselves are read by common/rawfile.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "rawfile.hpp"
#include "settings.hpp"
#include "text.hpp"

namespace merlow {

// Values of the two header lines; those of the last file read are current.
struct ScanHeader {
  vx::Text<51> title;  // line 1, columns 1-50; column 51 stays blank
  float wl1 = 0.0f;
  int32_t icol1 = 0;
  int32_t icol2 = 0;
  vx::Text<5> mono;
  float preset = 0.0f;   // monitor value of this file
  float preset1 = 0.0f;  // monitor value of the group's first file
  float pnorm = 1.0f;    // normalisation factor of this file
  vx::Text<72> card;     // line 2
  vx::Text<4> id;        // first four characters of card
};

// Record 1 of the GSAS data file: the title, then the input names of the
// group right-aligned, the first file's name rightmost. glast is the column
// at which the next name ends.
struct TitleCard {
  vx::Text<80> gcard;
  int32_t glast = 80;
};

// Values of the last detector header read in full, in degrees.
using DetectorHeader = vx::raw::DetectorHeader;

// Normalised intensities and ESDs of every detector, fint[j-1][i-1] for
// detector j, point i. Entries beyond a detector's point count are stale.
// A point whose count is negative keeps the ESD that its entry held before
// (0 until something was written there): the first sig_defined[j-1] entries
// of a detector hold defined values, and the table is cleared only as far as
// a run reaches, so that a run touches no more memory than it uses.
struct DetectorData {
  float fint[max_det][max_in];
  float sig[max_det][max_in];
  int32_t sig_defined[max_det] = {};
  float counts[max_in];  // the counts of the detector being read
};

// Reads lines 1 and 2 of the input on unit nin. group_start: this file
// begins an output group. base: the file's base name as opened, empty in
// filter mode.
void read_file_header(int nin, bool sumflag, bool group_start, std::string_view base,
                      ScanHeader& h, TitleCard& tc);

// Puts a base name onto the title card (also used by the tests).
void add_title_name(TitleCard& tc, std::string_view base);

enum class DetectorRead { ok, unreadable_header, too_many_points };

// Reads the block of detector j (1-based). name: the input as messages name
// it ("stdin" in filter mode). unreadable_header: the detector header line
// cannot be converted; hdr is left as it was and no further detector of
// this file is to be read. too_many_points: more than max_in points (the
// message is written).
DetectorRead read_detector(int nin, int32_t j, std::string_view name, const ScanHeader& h,
                           DetectorHeader& hdr, DetectorData& data);

// The intensity of a point left out of the merge: to the merge it is what a
// negative count is (no contribution in either mode, no interpolation
// across it).
inline constexpr float left_out = -1.0f;

// A count at or above which, on average, the nearest non-zero neighbours of
// a zero mark it as a dead channel.
inline constexpr float dead_channel_level = 20.0f;

// Zero counts that are no observation, given detector j's counts c as read
// and its normalised intensities fint (same length), are marked left_out in
// fint:
//  - no intensity positive, some negative (a dropped detector): its zeros,
//    silently;
//  - no intensity positive and none negative (a dead detector, a factor of
//    0): every point, with a warning;
//  - otherwise each zero whose nearest non-zero counts before and after it
//    (by absolute value; the one that exists at an end) average at least
//    dead_channel_level, with one warning giving their number.
// Returns the points left out with a warning.
int32_t leave_out_zeros(int32_t j, std::string_view name, std::span<const float> c,
                        std::span<float> fint);

}  // namespace merlow
