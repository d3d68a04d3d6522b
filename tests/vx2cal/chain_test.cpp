// Links between neighbours to values per detector: chains, their ties to
// the header's mean, and the uncertainties that carry both.
#include <gtest/gtest.h>

#include <cmath>

#include "chain.hpp"

using namespace vx2cal;

TEST(Chain, AdditiveChainsTieToTheHeaderMeanAndSinglesStayUndetermined) {
  // Detectors 1-2 linked, 3 alone, 4-6 linked.
  std::vector<Link> links = {{true, 4.0, 0.2}, {false, 0, 0}, {false, 0, 0}, {true, 1.0, 0.3}, {true, -2.0, 0.4}};
  std::vector<double> header = {1, 3, 9, 0, 0, 3};
  std::vector<Estimate> e = chain_additive(links, header);
  ASSERT_EQ(e.size(), 6u);
  EXPECT_NEAR(e[0].value, 0.0, 1e-12);  // mean 2, difference 4
  EXPECT_NEAR(e[1].value, 4.0, 1e-12);
  EXPECT_NEAR(e[0].su, 0.1, 1e-12);     // each half the link's uncertainty
  EXPECT_NEAR(e[1].su, 0.1, 1e-12);
  EXPECT_FALSE(e[2].determined);
  EXPECT_EQ(e[2].chain, 0);
  EXPECT_EQ(e[0].chain, 1);
  EXPECT_EQ(e[3].chain, 2);
  // 4-6: values 0, 1, -1 relative, mean 0 -> the header's mean 1.
  EXPECT_NEAR(e[3].value, 1.0, 1e-12);
  EXPECT_NEAR(e[4].value, 2.0, 1e-12);
  EXPECT_NEAR(e[5].value, 0.0, 1e-12);
  // Detector 4 = m - (2 l1 + l2)/3 with m fixed: su^2 = (4*0.09 + 0.16)/9.
  EXPECT_NEAR(e[3].su, std::sqrt((4 * 0.09 + 0.16) / 9), 1e-12);
}

TEST(Chain, MultiplicativeChainKeepsRatiosAndTheHeaderMean) {
  std::vector<Link> links = {{true, 2.0, 0.02}, {true, 0.5, 0.01}};
  std::vector<double> header = {1, 1, 1};
  std::vector<Estimate> e = chain_multiplicative(links, header);
  EXPECT_NEAR(e[1].value / e[0].value, 2.0, 1e-12);
  EXPECT_NEAR(e[2].value / e[1].value, 0.5, 1e-12);
  EXPECT_NEAR(e[0].value + e[1].value + e[2].value, 3.0, 1e-12);
  for (const Estimate& x : e) EXPECT_GT(x.su, 0);

  std::vector<Estimate> given = {{true, 2.0, 0.02, 0}, {false, 0, 0, 0}, {true, 4.0, 0.04, 0}};
  std::vector<Estimate> v = tie_multiplicative(given, {1.0, 7.0, 2.0});
  EXPECT_NEAR(v[0].value, 1.0, 1e-12);
  EXPECT_NEAR(v[2].value, 2.0, 1e-12);
  EXPECT_FALSE(v[1].determined);
  // Relative uncertainties of 1 % each, tied by their mean: about 0.01/sqrt(2)... of each value.
  EXPECT_NEAR(v[0].su / v[0].value, std::sqrt(2.0) * 0.01 * 2 / 3, 1e-3);
}
