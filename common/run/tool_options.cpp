/*
 * Supports the tools' command lines. split_option() separates "--name=value", wrap_words() fills
 * text into lines, and option_help() builds one aligned help entry from them.
 */
#include "tool_options.hpp"

namespace vx {

// Only arguments that begin with "--" are split, at the first '=': "--a=b=c" gives "--a" and
// "b=c", while "-x=1" stays whole.
OptionArg split_option(std::string_view arg) noexcept {
  if (arg.substr(0, 2) == "--") {
    const size_t eq = arg.find('=');
    if (eq != std::string_view::npos) return {arg.substr(0, eq), arg.substr(eq + 1), true};
  }
  return {arg, {}, false};
}

std::string wrap_words(std::string_view text, size_t indent, size_t width) {
  std::string out;
  size_t col = indent;
  while (!text.empty()) {
    size_t sp = text.find(' ');
    std::string_view word = text.substr(0, sp);
    text = sp == std::string_view::npos ? std::string_view{} : text.substr(sp + 1);
    // A word moves to a new line only when something already stands on the current one, so an
    // overlong word never leaves an empty line.
    if (col > indent && col + 1 + word.size() > width) {
      out += '\n';
      out.append(indent, ' ');
      col = indent;
    } else if (col > indent) {
      out += ' ';
      ++col;
    }
    out += word;
    col += word.size();
  }
  return out;
}

std::string option_help(char short_name, std::string_view name, std::string_view arg, std::string_view help) {
  constexpr size_t col = 24;
  std::string left = short_name ? std::string("  -") + short_name + ", --" : std::string("      --");
  left += name;
  if (!arg.empty()) {
    left += ' ';
    left += arg;
  }
  // A head wider than 22 columns puts the description on the next line at column 24; a shorter
  // head is padded out to column 24.
  if (left.size() + 2 > col) {
    left += '\n';
    left.append(col, ' ');
  } else {
    left.resize(col, ' ');
  }
  return left + wrap_words(help, col, 79) + "\n";
}

}  // namespace vx
