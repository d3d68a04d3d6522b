// Random numbers whose sequence for a seed is the same with every compiler
// and standard library: the 64-bit Mersenne Twister (fully specified by the
// standard) and our own conversions. The standard distributions are left
// alone, since their algorithms are each library's own choice.
#pragma once
#include <cstdint>
#include <random>

namespace vx2::sim {

class Random {
 public:
  explicit Random(std::uint64_t seed);
  // Uniform on [0, 1), a multiple of 2^-53.
  double uniform();
  // Uniform on [lo, hi).
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  // A Poisson-distributed count of the given mean; 0 for a mean that is not
  // positive.
  std::int64_t poisson(double mean);

 private:
  std::mt19937_64 gen_;
};

// Independent streams from one user seed: the same seed with different
// stream numbers gives unrelated sequences.
std::uint64_t stream_seed(std::uint64_t seed, std::uint64_t stream);

}  // namespace vx2::sim
