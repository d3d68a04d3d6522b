/*
 * Prints the name, version and revision on one line, using %.*s because string_views need not end
 * in a null byte.
 */
#include <cstdio>

#include "version.hpp"

namespace vx {

void print_version(std::string_view program) noexcept {
  const std::string_view v = project_version(), r = source_revision();
  std::printf("%.*s %.*s (source %.*s)\n", static_cast<int>(program.size()), program.data(),
              static_cast<int>(v.size()), v.data(), static_cast<int>(r.size()), r.data());
  std::fflush(stdout);
}

}  // namespace vx
