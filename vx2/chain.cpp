#include "chain.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace vx2::cal {
namespace {

// One chain: members m[0..n-1], values L (logarithms when multiplicative)
// with covariance C; result: the values on the header's level.
//
// The level. Every member q gives a residual r_q = header_q - L_q
// (log header_q - L_q when multiplicative): the chain's constant as its
// own header value sees it. In a chain of three or more a wrong header
// value stands out, and it must not move the others: the level is a mean
// with outliers left out. Each member's residual is compared with the mean
// of the others' in units of the uncertainty of that difference: the
// counting variance of L_q less the others' mean of L, and the others' own
// scatter beyond their counting variance (header values a little off, or
// a nominal header, whose values all scatter). The member that stands out
// most is left out when it stands out by more than level_outlier_cut, and
// the test is repeated on the rest while more than half of the chain
// would remain. The level is the mean over those kept: the mean of the
// new values equals the mean of the header's over the same detectors
// (scale factors, like zero offsets, averaged as they are). Header values
// that agree (a calibrated header) leave no one out, so such a chain keeps
// the plain mean over all its detectors; in a nominal header every value is
// off the truth, one may stand out, and the level is a convention anyway.
// The median of the residuals would also resist one wrong value, but it
// ties the chain to the one detector in the middle, drops what the others
// know, and does not say which value is wrong.
//
// A chain of two cannot tell which of its two header values is wrong: it
// is tied to their mean, and its values' uncertainty is at least half of
// the two residuals' difference, the uncertainty of that mean.
void tie(const std::vector<size_t>& m, const std::vector<double>& L, const std::vector<std::vector<double>>& C,
         const std::vector<double>& header, bool multiplicative, int chain, std::vector<Estimate>& out) {
  const size_t n = m.size();
  auto variance = [&](const std::vector<double>& g) {
    double var = 0;
    for (size_t p = 0; p < n; ++p)
      for (size_t r = 0; r < n; ++r) var += g[p] * C[p][r] * g[r];
    return std::max(0.0, var);
  };
  // The gradient of L_q less the mean of L over the count members in set.
  auto against_mean = [n](size_t q, const std::vector<char>& set, double count) {
    std::vector<double> g(n, 0.0);
    for (size_t p = 0; p < n; ++p)
      if (set[p]) g[p] = -1 / count;
    g[q] += 1;
    return g;
  };
  std::vector<double> residual(n);
  std::vector<char> level(n);
  size_t valid = 0;
  for (size_t q = 0; q < n; ++q) {
    const double h = header[m[q]];
    residual[q] = multiplicative ? (h > 0 ? std::log(h) - L[q] : std::numeric_limits<double>::quiet_NaN()) : h - L[q];
    level[q] = std::isfinite(residual[q]);
    valid += level[q] ? 1 : 0;
  }
  if (valid == 0) std::fill(level.begin(), level.end(), 1);  // no header value to judge by: all of them
  for (size_t kept = valid; kept >= 3 && 2 * (kept - 1) > n; --kept) {
    size_t worst = n;
    double worst_t = 0;
    for (size_t q = 0; q < n; ++q) {
      if (!level[q]) continue;
      std::vector<char> others = level;
      others[q] = 0;
      const double k = static_cast<double>(kept - 1);
      double mean = 0;
      for (size_t p = 0; p < n; ++p)
        if (others[p]) mean += residual[p] / k;
      double scatter = 0, expected = 0;
      for (size_t p = 0; p < n; ++p)
        if (others[p]) {
          scatter += (residual[p] - mean) * (residual[p] - mean);
          expected += variance(against_mean(p, others, k));
        }
      // The others' scatter beyond counting, a variance per member; q's
      // own header value and the others' mean each carry it.
      const double excess = std::max(0.0, (scatter - expected) / (k - 1));
      const double d = residual[q] - mean;
      const double t = d * d / (variance(against_mean(q, others, k)) + excess * (1 + 1 / k));
      if (t > worst_t) {
        worst_t = t;
        worst = q;
      }
    }
    if (worst == n || worst_t <= level_outlier_cut * level_outlier_cut) break;
    level[worst] = 0;
  }
  double k = 0, target = 0, mean = 0;
  std::vector<double> v(n), w(n, 0.0);
  for (size_t q = 0; q < n; ++q) {
    v[q] = multiplicative ? std::exp(L[q]) : L[q];
    if (!level[q]) continue;
    k += 1;
    target += header[m[q]];
    mean += v[q];
  }
  target /= k;
  mean /= k;
  // d value_q / d L_p = factor_q (delta_qp - w_p)
  for (size_t p = 0; p < n; ++p)
    if (level[p]) w[p] = multiplicative ? v[p] / (mean * k) : 1.0 / k;
  for (size_t q = 0; q < n; ++q) {
    Estimate e;
    e.determined = true;
    e.chain = chain;
    e.members = static_cast<int>(n);
    e.in_level = level[q] && std::isfinite(residual[q]);
    e.value = multiplicative ? target * v[q] / mean : v[q] - mean + target;
    const double factor = std::fabs(multiplicative ? e.value : 1.0);
    std::vector<double> g(n);
    for (size_t p = 0; p < n; ++p) g[p] = (p == q ? 1.0 : 0.0) - w[p];
    e.counting_su = factor * std::sqrt(variance(g));
    e.su = e.counting_su;
    if (n == 2 && valid == 2) e.su = std::max(e.su, factor * std::fabs(residual[0] - residual[1]) / 2);
    out[m[q]] = e;
  }
}

std::vector<Estimate> chain(const std::vector<Link>& links, const std::vector<double>& header, bool multiplicative) {
  const size_t n = header.size();
  std::vector<Estimate> out(n);
  int chains = 0;
  size_t first = 0;
  while (first < n) {
    size_t last = first;
    while (last + 1 < n && last < links.size() && links[last].determined) ++last;
    if (last > first) {
      // Cumulative sums of independent links: Cov(L_p, L_r) = sum of the
      // variances of the links both include.
      const size_t k = last - first + 1;
      std::vector<size_t> m(k);
      std::vector<double> L(k, 0.0), var_link(k, 0.0);
      for (size_t q = 0; q < k; ++q) m[q] = first + q;
      for (size_t q = 1; q < k; ++q) {
        const Link& l = links[first + q - 1];
        double step = multiplicative ? std::log(l.value) : l.value;
        double su = multiplicative ? l.su / l.value : l.su;
        L[q] = L[q - 1] + step;
        var_link[q] = su * su;
      }
      std::vector<std::vector<double>> C(k, std::vector<double>(k, 0.0));
      for (size_t p = 0; p < k; ++p)
        for (size_t r = 0; r < k; ++r)
          for (size_t q = 1; q <= std::min(p, r); ++q) C[p][r] += var_link[q];
      tie(m, L, C, header, multiplicative, ++chains, out);
    }
    first = last + 1;
  }
  return out;
}

}  // namespace

std::vector<Estimate> chain_additive(const std::vector<Link>& links, const std::vector<double>& header) {
  return chain(links, header, false);
}

std::vector<Estimate> chain_multiplicative(const std::vector<Link>& links, const std::vector<double>& header) {
  return chain(links, header, true);
}

std::vector<Estimate> tie_multiplicative(const std::vector<Estimate>& given, const std::vector<double>& header) {
  std::vector<Estimate> out(header.size());
  std::vector<size_t> m;
  std::vector<double> L;
  for (size_t j = 0; j < given.size() && j < header.size(); ++j)
    if (given[j].determined && given[j].value > 0) {
      m.push_back(j);
      L.push_back(std::log(given[j].value));
    }
  if (m.empty()) return out;
  std::vector<std::vector<double>> C(m.size(), std::vector<double>(m.size(), 0.0));
  for (size_t q = 0; q < m.size(); ++q) {
    double rel = given[m[q]].su / given[m[q]].value;
    C[q][q] = rel * rel;
  }
  tie(m, L, C, header, true, 1, out);
  return out;
}

}  // namespace vx2::cal
