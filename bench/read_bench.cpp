// Formatted reading speed: records of twelve counts, "(12F6.0)", from a file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "record_io.hpp"
#include "stream.hpp"

namespace {

// Opened and closed again within every iteration.
constexpr int unit = 40;

// A file of records like the count blocks of a scan, written once and
// removed at exit.
struct BenchFile {
  std::string path;
  // Record count of the file now on disk; 0 means none has been written.
  int made = 0;
  // Runs when the function-local static is destroyed at exit, removing the file.
  ~BenchFile() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

const std::string& count_file(int records) {
  static BenchFile file;
  std::string& path = file.path;
  // The file is rewritten only when a different count is asked for, so repeated runs with the same
  // Arg reuse it.
  if (file.made == records) return path;
  path = (std::filesystem::temp_directory_path() / "vx_read_bench.dat").string();
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  char field[16];
  for (int r = 0; r < records; ++r) {
    for (int k = 0; k < 12; ++k) {
      // The values lie in 0..99998, at most five digits, so "%6d" always gives six columns and
      // each line is 72 characters plus '\n'.
      std::snprintf(field, sizeof field, "%6d", (r * 37 + k * 1013) % 99999);
      f << field;
    }
    f << '\n';
  }
  file.made = records;
  return path;
}

void BM_ReadCounts(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string& path = count_file(records);
  // Static, so the layout is parsed only once.
  static const vx::Layout layout("(12F6.0)");
  float v[12];
  int64_t bytes = 0;
  for (auto _ : state) {
    vx::open(unit, path, vx::Status::old, vx::Dir::in);
    int n = 0;
    while (vx::read(unit, layout, vx::on_end, std::span<float>(v, 12)) == vx::Outcome::ok) ++n;
    vx::close(unit);
    benchmark::DoNotOptimize(v);
    if (n != records) state.SkipWithError("wrong number of records");
    // 73 bytes per record: twelve six-column fields plus the newline.
    bytes += int64_t{records} * (12 * 6 + 1);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadCounts)->Arg(20000);

}  // namespace
