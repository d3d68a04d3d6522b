/*
 * Shared helpers of the checking readers: load_file reads a whole file within a size bound, and
 * the field converters strip blanks and tabs, drop a leading plus not followed by another sign,
 * and leave value unchanged on failure.
 */
#include "problems.hpp"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vx {

const Problem* first_unreadable(const std::vector<Problem>& problems) noexcept {
  for (const Problem& p : problems)
    if (p.unreadable) return &p;
  return nullptr;
}

void sort_problems(std::vector<Problem>& problems) {
  // Stable, so problems at the same record and point keep the order they were found in.
  std::stable_sort(problems.begin(), problems.end(), [](const Problem& a, const Problem& b) {
    return a.record != b.record ? a.record < b.record : a.point < b.point;
  });
}

bool load_file(const std::string& path, std::string& bytes, std::string& error, const SizeLimit& limit) {
  auto too_large = [&](std::string size) {
    error = size + ": larger than any " + std::string(limit.what) + " (at most " + std::to_string(limit.bytes) +
            " bytes)";
    return false;
  };
  // Cleared so that a stale errno is not reported when opening fails without setting it.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = errno != 0 ? std::strerror(errno) : "cannot be opened";
    return false;
  }
  std::error_code ec;
  // Opening a directory can succeed, so it is refused here with the system's text for EISDIR.
  if (std::filesystem::is_directory(path, ec)) {
    error = std::strerror(EISDIR);
    return false;
  }
  // A regular file tells its size; a pipe is read up to the limit.
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // An unknown size (ec set) skips this check; the read loop below enforces the bound instead.
  if (!ec && size > limit.bytes) return too_large(std::to_string(size) + " bytes");
  bytes.clear();
  if (!ec) bytes.reserve(static_cast<size_t>(size));
  char buf[65536];
  while (in) {
    in.read(buf, sizeof buf);
    bytes.append(buf, static_cast<size_t>(in.gcount()));
    // Checked after each chunk, so a pipe is refused as soon as it passes the limit.
    if (bytes.size() > limit.bytes) {
      bytes.clear();
      return too_large("more than " + std::to_string(limit.bytes) + " bytes");
    }
  }
  // The last short read sets eof and fail; only bad marks a real read failure.
  if (in.bad()) {
    error = errno != 0 ? std::strerror(errno) : "read error";
    return false;
  }
  return true;
}

std::string_view strip(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> w;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) w.push_back(s.substr(i, j - i));
    i = j;
  }
  return w;
}

bool parse_number(std::string_view field, double& value) noexcept {
  std::string_view s = strip(field);
  // from_chars takes no plus sign; a reader of our files does.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  if (s.empty()) return false;
  // Only digits, a point, a sign and an exponent letter: no "inf" or "nan".
  for (char c : s)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' ||
          c == 'E'))
      return false;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // A partial parse such as "1.5e" or "1-2", an out-of-range exponent and a non-finite result all
  // fail here.
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool parse_integer(std::string_view field, int32_t& value) noexcept {
  std::string_view s = strip(field);
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  if (s.empty()) return false;
  int32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Values beyond 32 bits give result_out_of_range, and "1.0" stops at the point, so both fail.
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  value = v;
  return true;
}

}  // namespace vx
