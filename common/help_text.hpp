// Help texts of the tools: option descriptions wrapped to the terminal's
// customary width.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

// The words of text (separated by single blanks) filled into lines of at
// most width columns; the first line continues at column indent, the others
// start with indent blanks. A word longer than a line stands alone.
std::string wrap_words(std::string_view text, size_t indent, size_t width);

}  // namespace vx
