// Whole merlow runs in-process on an arbitrary intermediate file, with and
// without summing, nearest-bin placing, offsets and an arbitrary abs.corr
// (the input's tail after a separator byte).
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
  std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t sep = raw.find('\x01');
  if (sep != std::string_view::npos) {
    fuzz::write_file("abs.corr", raw.substr(sep + 1));
    raw = raw.substr(0, sep);
  }
  fuzz::write_file("a.raw", raw);
  std::vector<std::string> args;
  if (mode & 1) args.push_back("-m");
  if (mode & 2) args.push_back("-a");
  if (mode & 4) args.push_back("-o");
  if (mode & 8) args.push_back("-r");
  if (mode & 16) args.push_back("-L" + std::to_string(1 + (mode >> 5) * 4));
  args.push_back("a");
  if (mode & 128) {
    fuzz::write_file("b.raw", raw);
    args.push_back("-s");
    args.push_back("b");
  }
  fuzz::run_program(merlow::run, args);
  return 0;
}
