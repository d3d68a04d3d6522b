/*
 * Reads a whole .raw file into a RawScan: two header records, then detector blocks, each a
 * detector record followed by its count records, until the input ends before a detector record.
 * read_raw clears the scan, opens the unit, and sends every failure through one helper that closes
 * the unit and puts the path before the message. A running record number follows each block so
 * that messages can name the records involved.
 */
#include "rawscan.hpp"

#include "rawfile.hpp"
#include "stream.hpp"

namespace vx::raw {

namespace {
// Far beyond any detector (tessup writes at most 1100 points): a larger
// count is a damaged record, not a reason to allocate.
constexpr int32_t max_points = 1000000;
// Used only to work out record numbers for messages: for example, 25 counts take (25 + 11) / 12 =
// 3 records.
constexpr int32_t per_record = 12;  // counts per record
}  // namespace

bool read_raw(const std::string& path, int unit, RawScan& scan, std::string& error) {
  // Cleared first, so a failure leaves no values from an earlier file in scan.
  scan = RawScan{};
  scan.path = path;
  if (!vx::open_to_read(unit, path, error)) return false;
  auto fail = [&](std::string text) {
    vx::close(unit);
    error = path + ": " + text;
    return false;
  };

  vx::raw::Header h;
  const vx::Outcome ho = vx::raw::read_header(unit, vx::on_err_end, h);
  if (ho == vx::Outcome::end) return fail("the file ends inside its header (records 1-2)");
  if (ho == vx::Outcome::error) return fail("records 1-2: not the header of a .raw file");
  scan.title = std::string(h.title.trim());
  scan.preset = h.preset;
  scan.wavelength = h.wl1;
  scan.coll1 = h.icol1;
  scan.coll2 = h.icol2;
  scan.mono = std::string(h.mono.trim());
  scan.parameters = std::string(h.card.trim());

  int32_t record = 3;
  for (int32_t block = 1;; ++block) {
    vx::raw::DetectorHeader d;
    const vx::Outcome o = vx::raw::read_detector(unit, vx::on_err_end, d);
    // The end of the input where a detector record would begin is the normal end of the file.
    if (o == vx::Outcome::end) break;
    const std::string at = "record " + std::to_string(record) + ": ";
    if (o == vx::Outcome::error)
      return fail(at + "detector record of block " + std::to_string(block) + " cannot be read");
    // Only the upper bound is checked; a negative count gives an empty block.
    if (d.ipt > max_points)
      return fail(at + "detector record gives " + std::to_string(d.ipt) + " points");
    RawDetector det;
    det.block = block;
    det.record = record;
    det.tmin = d.tmin;
    det.fstep = d.fstep;
    det.tmax = d.tmax;
    det.number = d.idet;
    det.ang1 = d.ang1;
    det.dang = d.dang;
    det.ang2 = d.ang2;
    det.zero_written = d.zero_written;
    det.fmult = d.fmult;
    det.zero = d.zero;
    det.counts.resize(static_cast<size_t>(d.ipt > 0 ? d.ipt : 0));
    // No count at all still takes one (empty) record.
    const int32_t n = static_cast<int32_t>(det.counts.size());
    // For example, n = 25 gives nrec = 3; a block whose detector record is record 3 has counts in
    // records 4-6, and the next detector record is 7.
    const int32_t nrec = n > 0 ? (n + per_record - 1) / per_record : 1;
    const std::string counts_at = "records " + std::to_string(record + 1) + "-" + std::to_string(record + nrec) +
                                  ": counts of block " + std::to_string(block);
    const vx::Outcome c = vx::raw::read_counts(unit, vx::on_err_end, det.counts);
    if (c == vx::Outcome::end) return fail(counts_at + ": the file ends inside them");
    if (c == vx::Outcome::error) return fail(counts_at + " cannot be read");
    record += 1 + nrec;
    scan.detectors.push_back(std::move(det));
  }
  vx::close(unit);
  // A file with a valid header but no block is refused.
  if (scan.detectors.empty()) {
    error = path + ": no detector block after the header";
    return false;
  }
  return true;
}

}  // namespace vx::raw
