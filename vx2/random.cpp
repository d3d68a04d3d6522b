#include "random.hpp"

#include <cmath>

namespace vx2::sim {
namespace {

// SplitMix64 (Steele, Lea, Flood 2014): a bijective mixer, so distinct
// inputs give distinct generator seeds.
std::uint64_t splitmix64(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// log(k!): exact products up to 20!, then Stirling's series for
// log Gamma(k + 1), whose error is below 1e-13 there.
double log_factorial(double k) {
  if (k < 21) {
    double f = 1;
    for (int n = 2; n <= static_cast<int>(k); ++n) f *= n;
    return std::log(f);
  }
  double x = k + 1;
  double x2 = x * x;
  return (x - 0.5) * std::log(x) - x + 0.91893853320467274178 +
         (1.0 / 12.0 - (1.0 / 360.0 - 1.0 / (1260.0 * x2)) / x2) / x;
}

}  // namespace

Random::Random(std::uint64_t seed) : gen_(seed) {}

double Random::uniform() { return static_cast<double>(gen_() >> 11) * 0x1.0p-53; }

std::int64_t Random::poisson(double mean) {
  if (!(mean > 0)) return 0;
  if (mean < 12) {
    // Products of uniforms until they fall to exp(-mean) (Knuth, TAOCP 2, 3.4.1).
    const double limit = std::exp(-mean);
    std::int64_t k = 0;
    for (double p = uniform(); p > limit; p *= uniform()) ++k;
    return k;
  }
  // Transformed rejection with squeeze, PTRS (Hoermann 1993, "The transformed
  // rejection method for generating Poisson random variables").
  const double slam = std::sqrt(mean);
  const double loglam = std::log(mean);
  const double b = 0.931 + 2.53 * slam;
  const double a = -0.059 + 0.02483 * b;
  const double invalpha = 1.1239 + 1.1328 / (b - 3.4);
  const double vr = 0.9277 - 3.6224 / (b - 2);
  for (;;) {
    double u = uniform() - 0.5;
    double v = uniform();
    double us = 0.5 - std::fabs(u);
    double k = std::floor((2 * a / us + b) * u + mean + 0.43);
    if (us >= 0.07 && v <= vr) return static_cast<std::int64_t>(k);
    if (k < 0 || (us < 0.013 && v > us)) continue;
    if (std::log(v) + std::log(invalpha) - std::log(a / (us * us) + b) <= -mean + k * loglam - log_factorial(k))
      return static_cast<std::int64_t>(k);
  }
}

std::uint64_t stream_seed(std::uint64_t seed, std::uint64_t stream) {
  return splitmix64(splitmix64(seed) ^ splitmix64(~stream));
}

}  // namespace vx2::sim
