// The version of the programs and the source revision they were built from,
// both embedded at build time.
#pragma once
#include <string_view>

namespace vx {

std::string_view project_version() noexcept;
std::string_view source_revision() noexcept;

}  // namespace vx

namespace vx {

// "PROGRAM VERSION (source REVISION)" on standard output.
void print_version(std::string_view program) noexcept;

}  // namespace vx
