/*
 * Builds a blank-padded file name from a base and a suffix, and trims directories and suffixes by
 * returning views into the caller's text.
 */
#include "filename.hpp"

namespace vx {

void FileName::set(std::string_view base, std::string_view suffix) noexcept {
  len_ = 0;
  for (std::string_view piece : {base, suffix})
    for (char ch : piece)
      if (len_ < sizeof c_) c_[len_++] = ch;
  // The blank tail lets field return padding beyond len_ without writing anything.
  for (size_t n = len_; n < sizeof c_; ++n) c_[n] = ' ';
}

std::string_view FileName::field(size_t width) const noexcept {
  // A 7-character name in field(12) gives 12 characters; a longer name comes back whole, and both
  // are capped at the buffer.
  size_t n = len_ < width ? width : len_;
  return {c_, n < sizeof c_ ? n : sizeof c_};
}

std::string_view without_directory(std::string_view path) noexcept {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view strip_suffix(std::string_view name, std::string_view suffix) noexcept {
  if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
    name.remove_suffix(suffix.size());
  return name;
}

}  // namespace vx
