/*
 * Builds a fixed table of three phases, each listing every atom of its conventional cell, and
 * computes their powder lines. reflections tries all index triples down to the d-spacing reachable
 * at two-theta 179 degrees. It gets each triple's |F|^2 from f_squared, adds together the triples
 * that share a d-spacing, and then applies the Debye-Waller and Lorentz factors. The table is
 * built once on first use, and phases and find_phase return a view of it and pointers into it.
 */
#include "phases.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <numbers>
#include <tuple>

namespace vx2::sim {
namespace {

// Coherent scattering lengths, fm.
constexpr double b_si = 4.1491, b_ni = 10.3, b_ti = -3.438, b_o = 5.803;

// Applies the four face-centring translations to each basis atom, so silicon's two basis atoms
// give eight. Coordinates past 1 are kept as they are, because the phase factor is periodic.
std::vector<Atom> face_centred(std::initializer_list<Atom> basis) {
  static const double t[4][3] = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
  std::vector<Atom> cell;
  for (const Atom& a : basis)
    for (const auto& s : t) cell.push_back({a.b, a.x + s[0], a.y + s[1], a.z + s[2]});
  return cell;
}

// Rutile, P4_2/mnm: Ti on 2a (0,0,0), O on 4f (x,x,0).
std::vector<Atom> rutile_cell() {
  // Free x parameter of the oxygen 4f site.
  const double x = 0.3048;
  return {{b_ti, 0, 0, 0},          {b_ti, 0.5, 0.5, 0.5},     {b_o, x, x, 0},
          {b_o, -x, -x, 0},         {b_o, 0.5 + x, 0.5 - x, 0.5}, {b_o, 0.5 - x, 0.5 + x, 0.5}};
}

const std::vector<Phase>& table() {
  // A function-local static is built once, so the pointers find_phase returns stay valid for the
  // whole run.
  static const std::vector<Phase> t = {
      {"si", "Silicon, Fd-3m, a = 5.43102 A", 5.43102, 5.43102, 0.46,
       face_centred({{b_si, 0, 0, 0}, {b_si, 0.25, 0.25, 0.25}})},
      {"ni", "Nickel, Fm-3m, a = 3.524 A", 3.524, 3.524, 0.40, face_centred({{b_ni, 0, 0, 0}})},
      {"rutile", "Rutile TiO2, P4_2/mnm, a = 4.5937 A, c = 2.9587 A", 4.5937, 2.9587, 0.50, rutile_cell()},
  };
  return t;
}

double f_squared(const Phase& p, int h, int k, int l) {
  std::complex<double> f = 0;
  for (const Atom& a : p.atoms) {
    // Phase 2 pi (hx + ky + lz); std::norm below gives |F|^2, F times its conjugate.
    double phase = 2 * std::numbers::pi * (h * a.x + k * a.y + l * a.z);
    f += a.b * std::complex<double>(std::cos(phase), std::sin(phase));
  }
  return std::norm(f);
}

}  // namespace

std::span<const Phase> phases() { return table(); }

const Phase* find_phase(std::string_view name) {
  for (const Phase& p : table())
    if (p.name == name) return &p;
  return nullptr;
}

std::vector<Reflection> reflections(const Phase& p, double wl) {
  const double max_two_theta = 179.0;
  // Smallest d any line can have, from Bragg's law at two-theta 179. At wl 1.5 this is 1.5 / (2
  // sin 89.5 degrees), about 0.750 angstrom.
  const double dmin = wl / (2 * std::sin(max_two_theta / 2 * std::numbers::pi / 180));
  // An index above a/dmin would give a d below dmin, and the +1 covers the truncation. Silicon at
  // wl 1.5: 5.43102 / 0.750 = 7.24, so hmax is 8.
  const int hmax = static_cast<int>(p.a / dmin) + 1;
  const int lmax = static_cast<int>(p.c / dmin) + 1;
  // Largest |F|^2 of a cell of these atoms, for the extinction threshold.
  double fmax = 0;
  // The sum of |b|, squared, bounds |F|^2 from above: silicon's eight atoms give (8 x 4.1491)^2,
  // about 1101.8.
  for (const Atom& a : p.atoms) fmax += std::fabs(a.b);
  fmax *= fmax;

  // Lines keyed by 1/d^2 in units of 1e-9 angstrom^-2: equal d-spacings of
  // different index triples fall on one key.
  std::map<long long, Reflection> lines;
  for (int h = -hmax; h <= hmax; ++h)
    for (int k = -hmax; k <= hmax; ++k)
      for (int l = -lmax; l <= lmax; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        double inv_d2 = (h * h + k * k) / (p.a * p.a) + l * l / (p.c * p.c);
        double d = 1 / std::sqrt(inv_d2);
        if (d < dmin) continue;
        double f2 = f_squared(p, h, k, l);
        // Triples below a billionth of that bound are the systematic absences, whose cancelled
        // sums come out as rounding noise rather than an exact zero.
        if (f2 < 1e-9 * fmax) continue;
        // Rounding to 1e-9 angstrom^-2 puts triples such as (3,0,0) and (2,2,1) in a cubic cell,
        // both 9/a^2, on one key despite floating-point differences.
        long long key = std::llround(inv_d2 * 1e9);
        auto [it, fresh] = lines.try_emplace(key, Reflection{h, k, l, d, 0, 0});
        Reflection& r = it->second;
        // The line is named by its largest index triple, one with h >= k
        // and l >= 0 in these cells.
        if (fresh || std::make_tuple(h, k, l) > std::make_tuple(r.h, r.k, r.l)) {
          r.h = h;
          r.k = k;
          r.l = l;
        }
        // Summing over every triple brings in the multiplicity: for (1,1,1) in a cubic cell, all
        // eight sign variants add here.
        r.intensity += f2;
      }

  std::vector<Reflection> out;
  for (auto& [key, r] : lines) {
    // d >= dmin keeps sin_theta at or below sin 89.5 degrees, so asin is defined.
    double sin_theta = wl / (2 * r.d);
    double theta = std::asin(sin_theta);
    double s = 1 / (2 * r.d);  // sin(theta) / wavelength
    r.two_theta = 2 * theta * 180 / std::numbers::pi;
    // exp(-2 B s^2) is the square of the Debye-Waller factor exp(-B s^2), because it multiplies
    // |F|^2 rather than F.
    r.intensity *= std::exp(-2 * p.biso * s * s) / (sin_theta * sin_theta * std::cos(theta));
    out.push_back(r);
  }
  std::sort(out.begin(), out.end(), [](const Reflection& x, const Reflection& y) { return x.two_theta < y.two_theta; });
  return out;
}

}  // namespace vx2::sim
