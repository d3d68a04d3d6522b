// What a checking reader found wrong in a file, and the loading of a whole
// file for such readers. Checking readers never end the run: they collect
// problems and leave the decision to the caller.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

struct Problem {
  int32_t record = 0;  // line number from 1; 0 for the file as a whole
  int32_t point = 0;   // point number from 1; 0 when not about one point
  std::string text;
  // The values of the file cannot be trusted: a field, record or count that
  // cannot be read, or points that are missing.
  bool unreadable = false;
};

// The first problem that makes the values untrustworthy, or nullptr.
const Problem* first_unreadable(const std::vector<Problem>& problems) noexcept;

// Orders problems by record, then point; the order of finding is kept otherwise.
void sort_problems(std::vector<Problem>& problems);

// The largest file a reader takes in, and what it is the largest of: a
// larger file is refused before it is read (its size is known from the
// file system, or it is read up to the bound when it comes through a pipe).
struct SizeLimit {
  std::uint64_t bytes = UINT64_MAX;
  std::string_view what;  // "GSAS data file of up to 99999 points"
};

// Reads the whole file. On failure returns false with error holding the
// system's reason ("No such file or directory"), or for a file beyond the
// limit "SIZE bytes: larger than any WHAT (at most BYTES bytes)".
bool load_file(const std::string& path, std::string& bytes, std::string& error, const SizeLimit& limit = {});

// A checking reader's whole-file entry: parse(bytes) on the file's contents,
// or a result whose one problem (unreadable) is why the file cannot be read.
template <class Result, class Parse>
Result read_whole_file(const std::string& path, const SizeLimit& limit, Parse parse) {
  std::string bytes, error;
  if (!load_file(path, bytes, error, limit)) {
    Result r;
    r.problems.push_back({0, 0, error, true});
    return r;
  }
  return parse(bytes);
}

// A number as refinement programs read one: blanks around it, an optional
// sign, digits with an optional point and exponent, nothing else, and
// finite. Returns false otherwise, value unchanged.
bool parse_number(std::string_view field, double& value) noexcept;
// A whole number that fits 32 bits, blanks around it allowed.
bool parse_integer(std::string_view field, int32_t& value) noexcept;

// The field without the blanks around it.
std::string_view strip(std::string_view s) noexcept;
// Blank-separated words of a text.
std::vector<std::string_view> words(std::string_view s);

}  // namespace vx
