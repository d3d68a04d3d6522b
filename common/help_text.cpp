/*
 * Fills words greedily: a word stays on the current line if it fits within width, otherwise it
 * starts a new line indented by indent blanks.
 */
#include "help_text.hpp"

namespace vx {

std::string wrap_words(std::string_view text, size_t indent, size_t width) {
  std::string out;
  size_t col = indent;
  while (!text.empty()) {
    size_t sp = text.find(' ');
    std::string_view word = text.substr(0, sp);
    text = sp == std::string_view::npos ? std::string_view{} : text.substr(sp + 1);
    // col > indent means the line already holds a word, so a word too long for any line is still
    // placed rather than leaving an empty line.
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

}  // namespace vx
