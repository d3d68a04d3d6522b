// The physics and the random numbers behind the simulated scans.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include "phases.hpp"
#include "random.hpp"

using namespace vx2::sim;

namespace {

const Reflection* line_at(const std::vector<Reflection>& lines, const Phase& p, int h, int k, int l) {
  double d = 1 / std::sqrt((h * h + k * k) / (p.a * p.a) + l * l / (p.c * p.c));
  for (const Reflection& r : lines)
    if (std::fabs(r.d - d) < 1e-9) return &r;
  return nullptr;
}

}  // namespace

TEST(Reflections, ExtinctionsOfTheSpaceGroups) {
  struct Case {
    const char* phase;
    int h, k, l;
    bool present;
  };
  const Case cases[] = {
      // Diamond, Fd-3m: h, k, l all odd, or all even with h + k + l = 4n.
      {"si", 1, 1, 1, true},   {"si", 2, 2, 0, true},   {"si", 2, 0, 0, false},
      {"si", 2, 2, 2, false},  {"si", 4, 0, 0, true},   {"si", 4, 2, 0, false},
      // Face-centred Fm-3m: h, k, l unmixed.
      {"ni", 1, 1, 1, true},   {"ni", 2, 0, 0, true},   {"ni", 1, 0, 0, false},
      {"ni", 1, 1, 0, false},  {"ni", 2, 1, 0, false},
      // P4_2/mnm: 0kl with k + l even, 00l with l even, h00 with h even.
      {"rutile", 1, 1, 0, true},  {"rutile", 1, 0, 1, true},  {"rutile", 1, 0, 0, false},
      {"rutile", 0, 0, 1, false}, {"rutile", 0, 0, 2, true},  {"rutile", 2, 0, 0, true},
      {"rutile", 2, 0, 1, false}, {"rutile", 3, 0, 0, false}, {"rutile", 1, 1, 1, true},
  };
  std::map<std::string, std::vector<Reflection>> lines;
  for (const Case& c : cases) {
    const Phase* p = find_phase(c.phase);
    ASSERT_NE(p, nullptr) << c.phase;
    auto& l = lines[c.phase];
    if (l.empty()) l = reflections(*p, 1.5401);
    EXPECT_EQ(line_at(l, *p, c.h, c.k, c.l) != nullptr, c.present) << c.phase << " " << c.h << c.k << c.l;
  }
}

TEST(Reflections, PositionsAndMultiplicities) {
  const Phase& si = *find_phase("si");
  const auto lines = reflections(si, 1.5401);
  // Bragg's law: Si 111 at 28.43 degrees with 1.5401 A.
  const Reflection* r111 = line_at(lines, si, 1, 1, 1);
  ASSERT_NE(r111, nullptr);
  EXPECT_NEAR(r111->two_theta, 2 * std::asin(1.5401 * std::sqrt(3.0) / (2 * 5.43102)) * 180 / std::numbers::pi, 1e-9);
  EXPECT_NEAR(r111->two_theta, 28.433, 0.001);
  for (size_t n = 1; n < lines.size(); ++n) EXPECT_LT(lines[n - 1].two_theta, lines[n].two_theta);
  EXPECT_LT(lines.back().two_theta, 179.0);

  // Nickel has one atom kind on the F lattice, so |F|^2 = 16 b^2 for every
  // line: the ratio of two lines is their multiplicities (8 for 111, 6 for
  // 200) times their Lorentz and Debye-Waller factors.
  const Phase& ni = *find_phase("ni");
  const auto nl = reflections(ni, 1.5401);
  const Reflection* a = line_at(nl, ni, 1, 1, 1);
  const Reflection* b = line_at(nl, ni, 2, 0, 0);
  ASSERT_TRUE(a && b);
  auto factor = [&](const Reflection& r) {
    double th = r.two_theta / 2 * std::numbers::pi / 180;
    double s = 1 / (2 * r.d);
    return std::exp(-2 * ni.biso * s * s) / (std::sin(th) * std::sin(th) * std::cos(th));
  };
  EXPECT_NEAR(a->intensity / b->intensity, (8 * factor(*a)) / (6 * factor(*b)), 1e-9);
  EXPECT_NEAR(a->intensity, 8 * 16 * 10.3 * 10.3 * factor(*a), 1e-6 * a->intensity);

  // 333 and 511 share one d-spacing: one line, both families summed
  // (8 + 24 reflections, all with |F|^2 = 32 b^2 for the diamond lattice).
  const Reflection* r511 = line_at(lines, si, 5, 1, 1);
  ASSERT_NE(r511, nullptr);
  EXPECT_EQ(r511->h, 5);
  double th = r511->two_theta / 2 * std::numbers::pi / 180;
  double s = 1 / (2 * r511->d);
  double expect = 32 * 32 * 4.1491 * 4.1491 * std::exp(-2 * si.biso * s * s) /
                  (std::sin(th) * std::sin(th) * std::cos(th));
  EXPECT_NEAR(r511->intensity, expect, 1e-6 * expect);
}

TEST(Poisson, MomentsOverTheWholeRange) {
  // Both methods (products below a mean of 12, transformed rejection from 12)
  // and the switch between them.
  const double means[] = {0.05, 0.7, 3.0, 11.99, 12.0, 40.0, 1000.0, 250000.0};
  for (double mean : means) {
    Random r(stream_seed(7, 3));
    const int n = 100000;
    double sum = 0, sum2 = 0;
    for (int i = 0; i < n; ++i) {
      double k = static_cast<double>(r.poisson(mean));
      ASSERT_GE(k, 0);
      sum += k;
      sum2 += k * k;
    }
    double m = sum / n;
    double var = sum2 / n - m * m;
    EXPECT_NEAR(m, mean, 5 * std::sqrt(mean / n)) << "mean " << mean;
    // The variance of a sample variance of a Poisson variable: (2 mean^2 + mean) / n.
    EXPECT_NEAR(var, mean, 5 * std::sqrt((2 * mean * mean + mean) / n)) << "mean " << mean;
  }
}

TEST(Poisson, DistributionOfTheRejectionMethod) {
  // A chi-square test of the whole distribution at a mean where the
  // rejection method works: its squeeze and its exact test must both be right.
  const double mean = 20;
  const int n = 200000;
  Random r(stream_seed(11, 3));
  std::vector<int> hist(80, 0);
  for (int i = 0; i < n; ++i) {
    auto k = r.poisson(mean);
    ++hist[static_cast<size_t>(std::min<std::int64_t>(k, 79))];
  }
  double chi2 = 0;
  int bins = 0;
  double logp = -mean;  // log P(0)
  for (int k = 0; k < 60; ++k) {
    if (k > 0) logp += std::log(mean / k);
    double expect = n * std::exp(logp);
    if (expect < 20) continue;
    chi2 += (hist[static_cast<size_t>(k)] - expect) * (hist[static_cast<size_t>(k)] - expect) / expect;
    ++bins;
  }
  ASSERT_GT(bins, 20);
  // Far above the 99.9 % point of chi-square for this many bins (about 2 x bins).
  EXPECT_LT(chi2, 2.5 * bins) << bins << " bins";
}

TEST(Poisson, NothingForAMeanThatIsNotPositive) {
  Random r(1);
  EXPECT_EQ(r.poisson(0), 0);
  EXPECT_EQ(r.poisson(-3), 0);
  EXPECT_EQ(r.poisson(std::nan("")), 0);
}

TEST(Random, StreamsAndSequences) {
  // The sequence of a seed is fixed: these are the first draws of the
  // 64-bit Mersenne Twister as every standard library must give them, so a
  // change here changes every simulated file.
  Random r(5489);
  EXPECT_EQ(r.uniform(), static_cast<double>(14514284786278117030ULL >> 11) * 0x1.0p-53);
  Random a(stream_seed(1, 1)), b(stream_seed(1, 2)), c(stream_seed(2, 1)), d(stream_seed(1, 1));
  double x = a.uniform();
  EXPECT_NE(x, b.uniform());
  EXPECT_NE(x, c.uniform());
  EXPECT_EQ(x, d.uniform());
  for (int i = 0; i < 1000; ++i) {
    double u = a.uniform();
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
}
