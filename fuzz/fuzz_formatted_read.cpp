// Formatted reads of every input layout: the .raw records (header, parameter,
// detector, counts) from a stream, with and without branches, and the scan
// file's header, motor and factor lines cut from a line.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "harness.hpp"
#include "line_read.hpp"
#include "rawfile.hpp"
#include "record_io.hpp"
#include "scanfile.hpp"
#include "stream.hpp"

namespace {

// The stream unit that both stages open the input on.
constexpr int unit = 20;
uint8_t g_mode = 0;

void read_raw() {
  vx::open(unit, "input", vx::Status::old, vx::Dir::in);
  const vx::Branch b = (g_mode & 1) ? vx::on_err_end : vx::no_branch;
  vx::raw::Header h;
  vx::raw::DetectorHeader d;
  float counts[2000];
  // Reads a header, then up to 40 detectors with their counts, and stops at the first outcome that
  // is not ok.
  if (vx::raw::read_header(unit, b, h) != vx::Outcome::ok) return;
  for (int j = 0; j < 40; ++j) {
    if (vx::raw::read_detector(unit, b, d) != vx::Outcome::ok) return;
    // An ipt outside 1..2000 gives an empty span, so the counts never go past the 2000-element
    // buffer.
    const size_t n = d.ipt > 0 && d.ipt <= 2000 ? static_cast<size_t>(d.ipt) : 0;
    if (vx::raw::read_counts(unit, b, std::span<float>(counts, n)) != vx::Outcome::ok) return;
  }
}

void read_scan_lines() {
  vx::open(unit, "input", vx::Status::old, vx::Dir::in);
  char line[vx::scan::header_width];
  vx::scan::Scan* s = new vx::scan::Scan;
  // The guard deletes the Scan even when a read ends the stage by throwing.
  struct Free {
    vx::scan::Scan* p;
    ~Free() { delete p; }
  } owner{s};
  // Each line is parsed three ways (header, motor and factor layout) and every value is discarded.
  while (vx::read_line(unit, line) == vx::LineRead::line) {
    const std::string_view text(line, sizeof line);
    vx::read_fields(text, unit, vx::scan::header_layout, s->filenam2.span(), s->datum.span(), s->typ,
                    s->ipram[0], s->ipram[1], s->ipram[2], s->ipram[3], s->ipram[4], s->mon, s->mpre,
                    s->mtyp.span(), s->npts, s->dtyp.span());
    int32_t m = 0;
    float a = 0, b = 0, c = 0;
    vx::read_fields(text, unit, vx::scan::motor_layout, m, a, b, c);
    vx::LineFields f(text, unit, vx::scan::factor_layout);
    // The factor layout is read item by item into the 11 scale entries.
    for (int k = 0; k < 11; ++k) f.item(s->scale[k]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::fresh_directory();
  // The first byte is the mode, and the rest becomes the file "input".
  g_mode = data[0];
  fuzz::write_file("input", std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  fuzz::run_stage((g_mode & 2) ? read_scan_lines : read_raw);
  return 0;
}
