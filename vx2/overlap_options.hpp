// Rows of the option tables of vx2 cal and vx2 health that both take: the
// overlap fit's limits and --force. Settings is either command's settings,
// with an OverlapSettings overlap and a bool force.
#pragma once
#include "options.hpp"
#include "overlap.hpp"

namespace vx2::cal {

template <class Settings>
inline constexpr vx::cli::Option<Settings> max_shift_option{
    {0, "max-shift", "DEG", "largest difference of neighbouring zero offsets searched, degrees (default 0.20)"},
    [](Settings& s, std::string_view v) { s.overlap.max_shift = vx::cli::number(v, 0.01, 2); }};

template <class Settings>
inline constexpr vx::cli::Option<Settings> min_contrast_option{
    {0, "min-contrast", "N",
     "an overlap is used when its strongest peak stands N sigma above its surroundings in both detectors "
     "(default 20)"},
    [](Settings& s, std::string_view v) { s.overlap.min_contrast = vx::cli::number(v, 1, 1e6); }};

template <class Settings>
inline constexpr vx::cli::Option<Settings> force_option{
    {0, "force", "", "replace an existing output file"}, [](Settings& s, std::string_view) { s.force = true; }};

}  // namespace vx2::cal
