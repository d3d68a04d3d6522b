// From the links between neighbouring detectors to one value per detector:
// links fix only differences (of zero offsets) or ratios (of scale
// factors), so each chain of linked detectors is tied to the header by the
// mean of the header's values that agree with the chain, and every
// uncertainty carries the chain and that tie.
#pragma once
#include <vector>

namespace vx2::cal {

// A chain of fewer detectors cannot tell which of its header values is
// wrong: its values are given, but not written into a scan's header.
inline constexpr int min_members_to_write = 3;

// A header value is left out of its chain's level when it stands further
// from the mean of the others than this many times the uncertainty of the
// difference (see chain.cpp).
inline constexpr double level_outlier_cut = 4.0;

struct Estimate {
  bool determined = false;
  double value = 0, su = 0;
  int chain = 0;             // chain number from 1; 0 when undetermined
  int members = 0;           // detectors in that chain
  bool in_level = false;     // its header value is one of those the chain's level is tied to
  double counting_su = 0;    // from the counting statistics alone; su is larger in a chain of two only
  // A value to write into a scan's header: from a chain that can single
  // out a wrong header value.
  bool writable() const { return determined && members >= min_members_to_write; }
};

struct Link {
  bool determined = false;
  double value = 0, su = 0;  // detector j+1 minus detector j (or ratio, see below)
};

// Additive: value[j+1] = value[j] + link[j]; each chain's mean over the
// detectors in its level is the mean of header over the same detectors.
// links.size() == header.size() - 1. Chains of a single detector are
// undetermined.
std::vector<Estimate> chain_additive(const std::vector<Link>& links, const std::vector<double>& header);

// Multiplicative: value[j+1] = value[j] * link[j].
std::vector<Estimate> chain_multiplicative(const std::vector<Link>& links, const std::vector<double>& header);

// Independent values known up to one common factor (a vanadium's levels):
// given[j] with su; scaled like a chain, as chain 1.
std::vector<Estimate> tie_multiplicative(const std::vector<Estimate>& given, const std::vector<double>& header);

}  // namespace vx2::cal
