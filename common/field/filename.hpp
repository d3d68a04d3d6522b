// File names held whole: a base name of any length the system can open and
// its suffix. Names are never cut for opening or creating files; where a
// name must stand in a field of a message it is padded to that width when
// shorter and printed whole when longer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx {

// Longest file name the system opens (PATH_MAX); a longer one is refused,
// never cut to another file's name.
inline constexpr size_t max_path = 4096;

class FileName {
 public:
  FileName() noexcept = default;
  FileName(std::string_view base, std::string_view suffix) noexcept { set(base, suffix); }
  void set(std::string_view base, std::string_view suffix) noexcept;
  std::string_view name() const noexcept { return {c_, len_}; }
  // The name in a message field of width characters: blank-padded when shorter.
  std::string_view field(size_t width) const noexcept;

 private:
  char c_[max_path + 16];
  size_t len_ = 0;
};

// The name without its directory part ("run1.raw" of "/data/p1/run1.raw").
std::string_view without_directory(std::string_view path) noexcept;

// base with a final suffix removed when the name ends in it exactly (".vx2",
// ".raw": lower case only).
std::string_view strip_suffix(std::string_view name, std::string_view suffix) noexcept;

}  // namespace vx
