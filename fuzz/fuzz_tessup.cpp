// Whole tessup runs in-process on an arbitrary scan: each result in its own
// file (cut, kept, dropped), piped, and a sum of two scans (the input split
// in two at a point the first byte chooses).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness.hpp"
#include "run_plan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fuzz::fresh_directory();
  const uint8_t mode = data[0];
  const std::string_view scan(reinterpret_cast<const char*>(data + 1), size - 1);
  static const std::vector<std::string> runs[] = {
      {"-c3", "a"}, {"-k", "-d3,17", "a"}, {"-p", "-1", "a"}, {"-s", "-k", "a", "b"}, {"-s", "-c2.5", "a", "b"}};
  const auto& args = runs[mode % 5];
  if (mode % 5 >= 3) {
    const size_t cut = scan.size() * (mode / 5 + 1) / 53;
    fuzz::write_file("a.vx2", scan.substr(0, cut));
    fuzz::write_file("b.vx2", scan.substr(cut));
  } else {
    fuzz::write_file("a.vx2", scan);
  }
  fuzz::run_program(tessup::run, args);
  return 0;
}
