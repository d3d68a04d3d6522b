// The powder CIF for deposition: one data block, one two-theta column and
// one intensity column with its su in parentheses. Anything that offers a
// reader a second choice (a second block, a two-theta range next to the
// column, weights next to su) makes it ask.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "gsasfile.hpp"

namespace vx::cif {

// What the pattern does not tell: where it came from and what wrote it.
struct Origin {
  std::string data_file;  // the GSAS file as named: its base name names the block, its file name is the source
  std::string modified;   // its modification time, "YYYY-MM-DDTHH:MM" (UTC); "?" when unknown
  std::string version;    // version of the writing program
};

struct File {
  std::string text;
  std::size_t points = 0;  // rows of the loop; 0: the pattern has nothing to write
};

// The whole file. Points without a positive ESD are left out, and so are
// points of negative intensity (a total intensity is never negative), which
// the block then counts. An unknown wavelength is written as '?'; the
// temperature item is written only when known.
File file_text(const gsas::ReadResult& pattern, std::string_view title, std::optional<double> wavelength,
               std::optional<double> temperature, const Origin& origin);

// A character value: bare when it can be, quoted otherwise, a text field
// when it holds both kinds of quote.
std::string value(std::string_view s);

// A multi-line text field; a line may not start with ';'.
std::string text_field(std::string_view s);

// "tag text" and a line feed, the values of a block lined up in column 35;
// a text field starts on the next line.
std::string item(std::string_view tag, std::string_view text);

}  // namespace vx::cif
