// SHA-256 (FIPS 180-4): of bytes fed in pieces, and of a whole file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

class Sha256 {
 public:
  Sha256() noexcept { reset(); }
  void reset() noexcept;
  void update(const void* data, size_t n) noexcept;
  void update(std::string_view s) noexcept { update(s.data(), s.size()); }
  // The digest as 64 lowercase hexadecimal digits; the object is then reset.
  std::string hex();

 private:
  void block(const unsigned char* p) noexcept;
  uint32_t h_[8];
  unsigned char buf_[64];
  size_t used_ = 0;
  uint64_t total_ = 0;
};

// The digest and size of the file at path, read whole; false (with the
// system's reason in why) when it cannot be read.
struct FileDigest {
  std::string sha256;
  uint64_t size = 0;
};
bool digest_file(const char* path, FileDigest& d, std::string& why);

}  // namespace vx
