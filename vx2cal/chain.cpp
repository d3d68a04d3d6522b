/*
 * Turns links between neighbouring detectors into one value per detector, each with a standard
 * uncertainty. chain walks the detectors, groups each run joined by determined links, builds the
 * members' cumulative values and their covariance, and hands them to tie. tie shifts (additive) or
 * scales (multiplicative) the run so that its mean equals the header's mean over the same
 * detectors, and carries the covariance through that normalisation. tie_multiplicative skips the
 * link stage and ties independent positive values, with their own variances, as one chain.
 * Multiplicative values are handled as logarithms, so both modes share the same linear error
 * propagation.
 */
#include "chain.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vx2cal {
namespace {

// One chain: members m[0..n-1], values L (logarithms when multiplicative)
// with covariance C; result: header mean times the normalised values.
void tie(const std::vector<size_t>& m, const std::vector<double>& L, const std::vector<std::vector<double>>& C,
         const std::vector<double>& header, bool multiplicative, int chain, std::vector<Estimate>& out) {
  const size_t n = m.size();
  double target = 0;
  for (size_t j : m) target += header[j];
  target /= static_cast<double>(n);
  std::vector<double> v(n), w(n);
  double mean = 0;
  for (size_t q = 0; q < n; ++q) {
    v[q] = multiplicative ? std::exp(L[q]) : L[q];
    mean += v[q];
  }
  mean /= static_cast<double>(n);
  // d value_q / d L_p = factor_q (delta_qp - w_p)
  for (size_t p = 0; p < n; ++p) w[p] = multiplicative ? v[p] / (mean * static_cast<double>(n)) : 1.0 / static_cast<double>(n);
  for (size_t q = 0; q < n; ++q) {
    Estimate e;
    e.determined = true;
    e.chain = chain;
    // Example (additive): header 10 and 20, one link of 4: L = 0, 4, mean 2, target 15, so the
    // values are 13 and 17, which keep the difference 4 and average 15.
    e.value = multiplicative ? target * v[q] / mean : v[q] - mean + target;
    // In the multiplicative case the gradient is taken in logarithms, so the relative error is
    // turned back into an absolute one by multiplying by the value.
    const double factor = multiplicative ? e.value : 1.0;
    double var = 0;
    for (size_t p = 0; p < n; ++p)
      for (size_t r = 0; r < n; ++r) {
        // Example with the two detectors above and a link su of 1: C holds only C[1][1] = 1 and w
        // = 0.5 each, so for q = 0 g = (0.5, -0.5), var = 0.25 and su = 0.5; the tie shares the
        // link's error between both detectors.
        double gp = (p == q ? 1.0 : 0.0) - w[p], gr = (r == q ? 1.0 : 0.0) - w[r];
        var += gp * C[p][r] * gr;
      }
    // max keeps the square root from a slightly negative sum.
    e.su = std::fabs(factor) * std::sqrt(std::max(0.0, var));
    // The result goes to the detector's index, not to its position in the chain.
    out[m[q]] = e;
  }
}

std::vector<Estimate> chain(const std::vector<Link>& links, const std::vector<double>& header, bool multiplicative) {
  const size_t n = header.size();
  std::vector<Estimate> out(n);
  int chains = 0;
  size_t first = 0;
  // Each pass covers one run of detectors joined by determined links; a detector with no
  // determined link on either side forms a run of one, gets no entry and stays undetermined.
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
        // A ratio enters as its logarithm, and its su as the relative error su/value, which is the
        // first-order su of that logarithm.
        double step = multiplicative ? std::log(l.value) : l.value;
        double su = multiplicative ? l.su / l.value : l.su;
        // L[0] stays 0: the first detector is the reference, and L[q] is the sum of the run's
        // first q links.
        L[q] = L[q - 1] + step;
        var_link[q] = su * su;
      }
      std::vector<std::vector<double>> C(k, std::vector<double>(k, 0.0));
      for (size_t p = 0; p < k; ++p)
        for (size_t r = 0; r < k; ++r)
          for (size_t q = 1; q <= std::min(p, r); ++q) C[p][r] += var_link[q];
      // Chains are numbered from 1 in detector order.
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
  // With nothing usable, every detector comes back undetermined.
  if (m.empty()) return out;
  std::vector<std::vector<double>> C(m.size(), std::vector<double>(m.size(), 0.0));
  for (size_t q = 0; q < m.size(); ++q) {
    double rel = given[m[q]].su / given[m[q]].value;
    // The given values are independent, so only the diagonal is filled, with their relative
    // variances.
    C[q][q] = rel * rel;
  }
  tie(m, L, C, header, true, 1, out);
  return out;
}

}  // namespace vx2cal
