// From the links between neighbouring detectors to one value per detector:
// links fix only differences (of zero offsets) or ratios (of scale
// factors), so each chain of linked detectors is tied to the header by its
// mean, and every uncertainty carries the chain and that tie.
#pragma once
#include <vector>

namespace vx2cal {

struct Estimate {
  bool determined = false;
  double value = 0, su = 0;
  int chain = 0;  // chain number from 1; 0 when undetermined
};

struct Link {
  bool determined = false;
  double value = 0, su = 0;  // detector j+1 minus detector j (or ratio, see below)
};

// Additive: value[j+1] = value[j] + link[j]; each chain's mean is the mean
// of header over the same detectors. links.size() == header.size() - 1.
// Chains of a single detector are undetermined.
std::vector<Estimate> chain_additive(const std::vector<Link>& links, const std::vector<double>& header);

// Multiplicative: value[j+1] = value[j] * link[j].
std::vector<Estimate> chain_multiplicative(const std::vector<Link>& links, const std::vector<double>& header);

// Independent values known up to one common factor (a vanadium's levels):
// given[j] with su; scaled so that the mean over the determined ones is the
// mean of header over the same detectors.
std::vector<Estimate> tie_multiplicative(const std::vector<Estimate>& given, const std::vector<double>& header);

}  // namespace vx2cal
