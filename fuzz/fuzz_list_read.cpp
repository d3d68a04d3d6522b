// Free-form reads of integers and reals, from a text and from a stream, with
// and without branches.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "harness.hpp"
#include "record_io.hpp"
#include "stream.hpp"

namespace {

constexpr int unit = 20;
// Bits 0 to 3 choose integer or real for items k and k + 4, bit 0x10 turns on branching and bit
// 0x20 reads from the stream instead of the text.
uint8_t g_mode = 0;
std::string_view g_text;

template <class Reader>
void items(Reader& r) {
  int32_t i[8] = {};
  float f[8] = {};
  for (int k = 0; k < 8; ++k) {
    // For mode 0x05, items 0 and 2 (and 4 and 6) are integers and the others are reals.
    if ((g_mode >> (k % 4)) & 1)
      r.item(i[k]);
    else
      r.item(f[k]);
  }
  r.finish();
}

void from_text() {
  vx::ListReader r(g_text, (g_mode & 0x10) ? vx::on_err_end : vx::no_branch);
  items(r);
}

void from_stream() {
  vx::open(unit, "input", vx::Status::old, vx::Dir::in);
  // Four list reads in a row from one stream, each starting where the last one stopped.
  for (int n = 0; n < 4; ++n) {
    vx::ListReader r(unit, (g_mode & 0x10) ? vx::on_err_end : vx::no_branch);
    items(r);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::fresh_directory();
  g_mode = data[0];
  g_text = std::string_view(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::write_file("input", g_text);
  fuzz::run_stage((g_mode & 0x20) ? from_stream : from_text);
  return 0;
}
