// Command lines of the tools (vx2sim, vx2cal): options looked up by their
// short or long name, "--name=value" taken apart, and help lines wrapped to
// the terminal's customary width.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vx {

// The option that arg names ("-x" by its short name, "--name" by its long
// one), or nullptr. Option has a char short_name (0: none) and a name.
template <class Option>
const Option* find_option(std::span<const Option> options, std::string_view arg) {
  for (const Option& o : options) {
    if (arg.size() == 2 && arg[0] == '-' && o.short_name && arg[1] == o.short_name) return &o;
    if (arg.size() > 2 && arg.substr(0, 2) == "--" && arg.substr(2) == o.name) return &o;
  }
  return nullptr;
}

// "--name=value" taken apart; any other argument is left whole, without a value.
struct OptionArg {
  std::string_view option;
  std::string_view value;
  bool inline_value = false;
};
OptionArg split_option(std::string_view arg) noexcept;

// The words of text (separated by single blanks) filled into lines of at
// most width columns; the first line continues at column indent, the others
// start with indent blanks. A word longer than a line stands alone.
std::string wrap_words(std::string_view text, size_t indent, size_t width);

// One option of a help text: "  -x, --name ARG" (or "      --name ARG"),
// its description from column 24 wrapped to 79 columns, and a line end.
std::string option_help(char short_name, std::string_view name, std::string_view arg, std::string_view help);

}  // namespace vx
