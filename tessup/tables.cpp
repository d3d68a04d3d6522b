/*
 * Builds a fixed-capacity, blank-padded name from a base and a suffix and hands it out as a
 * message field.
 */
#include "tables.hpp"

namespace tessup {

void FileName::set(std::string_view base, std::string_view suffix) noexcept {
  len = 0;
  for (std::string_view piece : {base, suffix})
    for (char ch : piece)
      if (len < static_cast<int32_t>(sizeof c)) c[len++] = ch;
  for (int32_t n = len; n < static_cast<int32_t>(sizeof c); ++n) c[n] = ' ';
}

std::string_view FileName::field() const noexcept {
  // Shorter names reach into the blank padding.
  return {c, static_cast<size_t>(len < 12 ? 12 : len)};
}

}  // namespace tessup
