// Formatting throughput: the count records "(12i6)" and the pattern records
// "(5(F8.0,F8.0))", into text records and onto a stream that goes nowhere.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "record_io.hpp"
#include "text.hpp"

namespace {

// Unit that open_sink connects to /dev/null; both stream benchmarks write through it.
constexpr int bench_unit = 77;
constexpr int records = 100;  // records per iteration on a stream

const vx::Layout counts("(12i6)");
const vx::Layout pattern("(5(F8.0,F8.0))");

// A fixed-seed linear congruential generator, so every run formats the same values. x >> 16 lies
// in 0..65535, so % 99999 leaves it unchanged, and subtracting 9999 gives -9999..55536, at most
// five characters in an I6 field.
std::array<int32_t, 12 * records> count_values() {
  std::array<int32_t, 12 * records> v{};
  uint32_t x = 12345;
  for (auto& e : v) {
    x = x * 1103515245u + 12345u;
    e = static_cast<int32_t>(x >> 16) % 99999 - 9999;
  }
  return v;
}

std::array<float, 10 * records> pattern_values() {
  std::array<float, 10 * records> v{};
  uint32_t x = 54321;
  for (auto& e : v) {
    x = x * 1103515245u + 12345u;
    e = static_cast<float>(x >> 8) / 1677.7216f - 5000.0f;  // -5000 .. 5000 with fractions
  }
  return v;
}

// The unit is opened only if it is not yet connected, so the second stream benchmark reuses the
// first one's connection.
void open_sink() {
  if (!vx::is_connected(bench_unit))
    vx::open(bench_unit, "/dev/null", vx::Status::old, vx::Dir::out);
}

void BM_CountsIntoText(benchmark::State& state) {
  const auto v = count_values();
  vx::Text<80> line;
  size_t r = 0;
  for (auto _ : state) {
    // A new writer each iteration formats one 12-value record into the text; r walks the 100
    // records and wraps.
    vx::RecordWriter w(line, counts);
    w.item(std::span<const int32_t>(v.data() + 12 * r, 12));
    w.finish();
    // Keeps the compiler from discarding formatting whose text is otherwise unused.
    benchmark::DoNotOptimize(line.c);
    r = (r + 1) % records;
  }
  // Counts all 80 columns of the text per record, not just the 72 written by twelve I6 fields.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 80);
}
BENCHMARK(BM_CountsIntoText);

void BM_CountsToStream(benchmark::State& state) {
  const auto v = count_values();
  open_sink();
  for (auto _ : state) {
    vx::RecordWriter w(bench_unit, counts);
    // All 1200 values go in as one item: the twelve repetitions are used up every 12 values, so
    // the walk starts a new record, giving 100 records per iteration.
    w.item(std::span<const int32_t>(v));
    w.finish();
  }
  // Runs after the timed loop, so the final flush is not measured.
  vx::flush_all();
  // Twelve six-column fields make 72 columns, plus one byte for each record end.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * records * (72 + 1));
}
BENCHMARK(BM_CountsToStream);

void BM_PatternIntoText(benchmark::State& state) {
  const auto v = pattern_values();
  vx::Text<80> line;
  size_t r = 0;
  for (auto _ : state) {
    vx::RecordWriter w(line, pattern);
    // Ten floats fill five passes of the F8.0,F8.0 pair, which is 80 columns and exactly the
    // Text<80>.
    w.item(std::span<const float>(v.data() + 10 * r, 10));
    w.finish();
    benchmark::DoNotOptimize(line.c);
    r = (r + 1) % records;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 80);
}
BENCHMARK(BM_PatternIntoText);

void BM_PatternToStream(benchmark::State& state) {
  const auto v = pattern_values();
  open_sink();
  for (auto _ : state) {
    vx::RecordWriter w(bench_unit, pattern);
    w.item(std::span<const float>(v));
    w.finish();
  }
  vx::flush_all();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * records * (80 + 1));
}
BENCHMARK(BM_PatternToStream);

}  // namespace
