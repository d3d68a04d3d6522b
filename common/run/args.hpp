// Command-line arguments as fixed-width fields.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace vx {

// Must be called first thing in main.
void set_args(int argc, char** argv) noexcept;

// Number of arguments, the program name not counted.
int32_t arg_count() noexcept;

// Argument i (0 = program name) whole; empty outside 0..count.
std::string_view arg(int32_t i) noexcept;

// Whether one of the arguments is exactly a (such as "--help").
bool has_arg(std::string_view a) noexcept;

// Takes argument i (1..count) out of the list: the ones after it move up.
void remove_arg(int32_t i) noexcept;
// Takes every argument exactly a out of the list; whether there was one.
bool take_arg(std::string_view a) noexcept;

// Argument i (0 = program name) copied into field: cut to the field's width,
// blank-padded; an index outside 0..count gives an all-blank field.
void get_arg(int32_t i, std::span<char> field) noexcept;

}  // namespace vx
