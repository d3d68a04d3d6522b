// Crystalline phases for simulated scans and their powder reflections.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx2::sim {

// An atom of the conventional cell: coherent neutron scattering length
// (fm) and fractional coordinates. Every atom of the cell is listed, so the
// structure factor needs no symmetry operations and the reflection
// conditions of the space group follow from it.
struct Atom {
  double b;
  double x, y, z;
};

struct Phase {
  std::string_view name;         // as given to --phase
  std::string_view description;  // for the help text and the default title
  double a, c;                   // tetragonal (or cubic, c = a) cell, angstrom
  double biso;                   // overall isotropic displacement B, angstrom^2
  std::vector<Atom> atoms;
};

std::span<const Phase> phases();
const Phase* find_phase(std::string_view name);

// All reflections of one d-spacing, summed: the powder line at that angle.
struct Reflection {
  int h, k, l;          // one of them, for messages and tests
  double d;             // angstrom
  double two_theta;     // degrees
  // Integrated intensity in arbitrary units: the sum of |F|^2 over all
  // reflections of this d (the multiplicity included), with the
  // Debye-Waller factor and the Lorentz factor 1/(sin^2 theta cos theta).
  double intensity;
};

// The lines below two-theta 179 degrees at wavelength wl (angstrom), by
// increasing angle. Reflections whose structure factor vanishes (the
// extinctions) are left out.
std::vector<Reflection> reflections(const Phase& p, double wl);

}  // namespace vx2::sim
