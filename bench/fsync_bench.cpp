// What putting a result in place costs with its fsync and without: a file
// of the size of merlow's outputs written to a temporary file beside its
// name, then renamed over it, as common/run/output_file.cpp and
// common/record/stream.cpp do. The files go to the build tree's disk
// (VX_BENCH_DIR), not to a memory file system, where an fsync costs nothing.
// Sizes: the example's .inst (1558 bytes) and .gsas (132512 bytes), and a
// .gsas of a long scan (650 KB). Times are wall-clock times: an fsync waits
// for the disk, off the processor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "output_file.hpp"

namespace {

const std::string dir = VX_BENCH_DIR;
const std::string target = dir + "/fsync_bench.out";

// Records of 80 columns and CR LF, like a GSAS file's, size bytes in all.
std::string gsas_like(size_t size) {
  std::string record(80, ' ');
  record.replace(0, 40, "  1234.5  12.3  1235.1  12.3  1236.0  12");
  record += "\r\n";
  std::string s;
  s.reserve(size + record.size());
  while (s.size() < size) s += record;
  s.resize(size);
  return s;
}

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The system calls of a staged output: mkstemp, write, fsync (or not),
// close, rename.
void StageAndRename(benchmark::State& state, bool sync) {
  const std::string data = gsas_like(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::string temp = dir + "/.fsync_bench.out.tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
      state.SkipWithError("cannot make a temporary file");
      break;
    }
    bool ok = write_all(fd, data);
    if (sync) ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ::rename(temp.c_str(), target.c_str()) == 0 && ok;
    if (!ok) {
      ::unlink(temp.c_str());
      state.SkipWithError("cannot write the file");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  std::remove(target.c_str());
}
BENCHMARK_CAPTURE(StageAndRename, fsync, true)->Arg(1558)->Arg(132512)->Arg(650 * 1024)->UseRealTime();
BENCHMARK_CAPTURE(StageAndRename, no_fsync, false)->Arg(1558)->Arg(132512)->Arg(650 * 1024)->UseRealTime();

// The production function, which always syncs: its cost next to the bare
// calls above.
void WriteOutputFile(benchmark::State& state) {
  const std::string data = gsas_like(static_cast<size_t>(state.range(0)));
  const vx::OutputRules rules{.replace = true};
  std::string why;
  for (auto _ : state)
    if (!vx::write_output_file(target, data, rules, why)) {
      state.SkipWithError(why.c_str());
      break;
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  std::remove(target.c_str());
}
BENCHMARK(WriteOutputFile)->Arg(1558)->Arg(132512)->Arg(650 * 1024)->UseRealTime();

}  // namespace
