// Links between neighbours to values per detector: chains, their ties to
// the header's mean, and the uncertainties that carry both.
#include <gtest/gtest.h>

#include <cmath>

#include "chain.hpp"

using namespace vx2::cal;

TEST(Chain, AdditiveChainsTieToTheHeaderMeanAndSinglesStayUndetermined) {
  // Detectors 1-2 linked, 3 alone, 4-6 linked.
  std::vector<Link> links = {{true, 4.0, 0.2}, {false, 0, 0}, {false, 0, 0}, {true, 1.0, 0.3}, {true, -2.0, 0.4}};
  std::vector<double> header = {1, 3, 9, 0, 0, 1};
  std::vector<Estimate> e = chain_additive(links, header);
  ASSERT_EQ(e.size(), 6u);
  EXPECT_NEAR(e[0].value, 0.0, 1e-12);  // mean 2, difference 4
  EXPECT_NEAR(e[1].value, 4.0, 1e-12);
  EXPECT_NEAR(e[0].counting_su, 0.1, 1e-12);  // each half the link's uncertainty
  EXPECT_NEAR(e[1].counting_su, 0.1, 1e-12);
  // A chain of two: the headers differ by 2, the link says 4; either header
  // may be wrong, so the tie is uncertain by half the disagreement.
  EXPECT_NEAR(e[0].su, 1.0, 1e-12);
  EXPECT_NEAR(e[1].su, 1.0, 1e-12);
  EXPECT_FALSE(e[0].writable());
  EXPECT_TRUE(e[3].writable());
  EXPECT_FALSE(e[2].determined);
  EXPECT_EQ(e[2].chain, 0);
  EXPECT_EQ(e[0].chain, 1);
  EXPECT_EQ(e[3].chain, 2);
  // 4-6: values 0, 1, -1 relative, mean 0 -> the header's mean 1/3 (no
  // header value stands out: all three in the level).
  EXPECT_NEAR(e[3].value, 1.0 / 3, 1e-12);
  EXPECT_NEAR(e[4].value, 4.0 / 3, 1e-12);
  EXPECT_NEAR(e[5].value, -2.0 / 3, 1e-12);
  EXPECT_TRUE(e[3].in_level && e[4].in_level && e[5].in_level);
  // Detector 4 = m - (2 l1 + l2)/3 with m fixed: su^2 = (4*0.09 + 0.16)/9.
  EXPECT_NEAR(e[3].su, std::sqrt((4 * 0.09 + 0.16) / 9), 1e-12);
}

TEST(Chain, MultiplicativeChainKeepsRatiosAndTheHeaderMean) {
  std::vector<Link> links = {{true, 2.0, 0.02}, {true, 0.5, 0.01}};
  std::vector<double> header = {1, 1.9, 1.05};  // scattered about the chain: no one stands out
  std::vector<Estimate> e = chain_multiplicative(links, header);
  EXPECT_NEAR(e[1].value / e[0].value, 2.0, 1e-12);
  EXPECT_NEAR(e[2].value / e[1].value, 0.5, 1e-12);
  EXPECT_NEAR(e[0].value + e[1].value + e[2].value, 3.95, 1e-12);
  for (const Estimate& x : e) EXPECT_GT(x.su, 0);

  std::vector<Estimate> given = {{true, 2.0, 0.02, 0}, {false, 0, 0, 0}, {true, 4.0, 0.04, 0}};
  std::vector<Estimate> v = tie_multiplicative(given, {1.0, 7.0, 2.0});
  EXPECT_NEAR(v[0].value, 1.0, 1e-12);
  EXPECT_NEAR(v[2].value, 2.0, 1e-12);
  EXPECT_FALSE(v[1].determined);
  // Relative uncertainties of 1 % each, tied by their mean: about 0.01/sqrt(2)... of each value.
  EXPECT_NEAR(v[0].su / v[0].value, std::sqrt(2.0) * 0.01 * 2 / 3, 1e-3);
}

// One wrong header value in a chain that can single it out: it is left out
// of the level, every other detector keeps its (right) header value, and
// the wrong one gets the value the links give. Links exact, headers right
// but for one, at an end or in the middle, in chains of three and six.
TEST(Chain, OneWrongHeaderValueDoesNotMoveTheOthers) {
  struct Case {
    bool multiplicative;
    std::vector<double> truth;
    size_t wrong;
    double header;  // what the header says for the wrong one
  } cases[] = {
      {false, {-1.0, 0.5, 2.0}, 0, 9.0},
      {false, {-1.0, 0.5, 2.0}, 1, -9.5},
      {false, {0.3, -1.2, 2.1, 0.0, -0.4, 1.5}, 5, 11.5},
      {false, {0.3, -1.2, 2.1, 0.0, -0.4, 1.5}, 2, 12.1},
      {true, {0.95, 1.08, 1.01}, 2, 1.01 * 1.15},
      {true, {0.95, 1.08, 1.01}, 1, 1.08 * 0.85},
      {true, {1.02, 0.91, 1.10, 0.97, 1.04, 0.93}, 0, 1.02 * 1.15},
      {true, {1.02, 0.91, 1.10, 0.97, 1.04, 0.93}, 3, 0.97 * 0.85},
  };
  for (const Case& c : cases) {
    const size_t n = c.truth.size();
    std::vector<Link> links;
    for (size_t j = 0; j + 1 < n; ++j)
      links.push_back({true, c.multiplicative ? c.truth[j + 1] / c.truth[j] : c.truth[j + 1] - c.truth[j], 0.01});
    std::vector<double> header = c.truth;
    header[c.wrong] = c.header;
    std::vector<Estimate> e = c.multiplicative ? chain_multiplicative(links, header) : chain_additive(links, header);
    for (size_t j = 0; j < n; ++j) {
      SCOPED_TRACE(testing::Message() << (c.multiplicative ? "scale" : "zero") << " chain of " << n << ", wrong "
                                      << c.wrong + 1 << ", detector " << j + 1);
      EXPECT_NEAR(e[j].value, c.truth[j], 1e-9);
      EXPECT_EQ(e[j].in_level, j != c.wrong);
      EXPECT_EQ(e[j].members, static_cast<int>(n));
      EXPECT_TRUE(e[j].writable());
      EXPECT_EQ(e[j].su, e[j].counting_su);
      EXPECT_GT(e[j].su, 0);
    }
  }
  // A vanadium's levels are tied the same way.
  const std::vector<double> truth = {1.02, 0.91, 1.10, 0.97, 1.04};
  std::vector<Estimate> given;
  for (double t : truth) given.push_back({true, 2 * t, 0.002 * t, 0, 0, false, 0});
  std::vector<double> header = truth;
  header[3] *= 1.15;
  std::vector<Estimate> v = tie_multiplicative(given, header);
  for (size_t j = 0; j < truth.size(); ++j) {
    EXPECT_NEAR(v[j].value, truth[j], 1e-9) << j;
    EXPECT_EQ(v[j].in_level, j != 3) << j;
  }
}
