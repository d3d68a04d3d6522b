/*
 * Keeps the argc and argv given to set_args in file-local state and answers every query from it;
 * remove_arg and take_arg shift the argv pointers in place and shrink the count, so later calls
 * see the shortened list.
 */
#include "args.hpp"

#include <cstring>

#include "text.hpp"

namespace vx {
namespace {
int g_argc = 0;
char** g_argv = nullptr;
}  // namespace

void set_args(int argc, char** argv) noexcept {
  g_argc = argc;
  g_argv = argv;
}

// Zero also when set_args was never called or argc was 0.
int32_t arg_count() noexcept { return g_argc > 0 ? g_argc - 1 : 0; }

std::string_view arg(int32_t i) noexcept {
  if (i < 0 || i >= g_argc || g_argv == nullptr || g_argv[i] == nullptr) return {};
  return {g_argv[i], std::strlen(g_argv[i])};
}

void get_arg(int32_t i, std::span<char> field) noexcept { assign(field, arg(i)); }

bool has_arg(std::string_view a) noexcept {
  for (int32_t i = 1; i <= arg_count(); ++i)
    if (arg(i) == a) return true;
  return false;
}

void remove_arg(int32_t i) noexcept {
  if (i < 1 || i >= g_argc || g_argv == nullptr) return;
  for (int32_t k = i; k + 1 < g_argc; ++k) g_argv[k] = g_argv[k + 1];
  --g_argc;
}

bool take_arg(std::string_view a) noexcept {
  bool found = false;
  // Walks from the end so a removal only moves entries already checked: with "a x a", index 3 goes
  // first, then index 1.
  for (int32_t i = arg_count(); i >= 1; --i)
    if (arg(i) == a) {
      remove_arg(i);
      found = true;
    }
  return found;
}

}  // namespace vx
