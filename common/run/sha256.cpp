/*
 * Computes SHA-256 digests incrementally. update() gathers bytes into 64-byte blocks and runs
 * block() on each full one. hex() pads the message with a 0x80 byte, zeros and the 64-bit
 * big-endian bit count, then prints the eight state words and resets the object for the next
 * message. digest_file() streams a whole file through one Sha256 in 32 KiB reads and records the
 * byte count beside the digest.
 */
#include "sha256.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vx {
namespace {

// One constant per round: block() adds k[i] in round i.
constexpr uint32_t k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie in 1..31, since n = 0 would shift by 32, which is undefined; every call here uses 2
// to 25.
constexpr uint32_t rotr(uint32_t x, int n) noexcept { return (x >> n) | (x << (32 - n)); }

}  // namespace

// Zeroing used_ and total_ along with the state lets the same object start a new message.
void Sha256::reset() noexcept {
  static constexpr uint32_t init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(h_, init, sizeof h_);
  used_ = 0;
  total_ = 0;
}

// Every addition wraps modulo 2^32 through unsigned arithmetic, and the result is added into h_
// rather than replacing it, so the blocks chain.
void Sha256::block(const unsigned char* p) noexcept {
  uint32_t w[64];
  // The bytes are read big-endian: 00 00 01 02 gives the word 0x00000102.
  for (int i = 0; i < 16; ++i)
    w[i] = static_cast<uint32_t>(p[4 * i]) << 24 | static_cast<uint32_t>(p[4 * i + 1]) << 16 |
           static_cast<uint32_t>(p[4 * i + 2]) << 8 | static_cast<uint32_t>(p[4 * i + 3]);
  // Expands the 16 message words to 64; each new word mixes four earlier ones.
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h_[0] += a; h_[1] += b; h_[2] += c; h_[3] += d;
  h_[4] += e; h_[5] += f; h_[6] += g; h_[7] += h;
}

// total_ counts every byte fed, so hex() must read it before it adds padding. A full block with
// nothing buffered is hashed in place, without copying.
void Sha256::update(const void* data, size_t n) noexcept {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  total_ += n;
  while (n > 0) {
    if (used_ == 0 && n >= 64) {
      block(p);
      p += 64;
      n -= 64;
      continue;
    }
    // Takes only what fits in the buffer: with used_ = 60 and n = 10, 4 bytes complete a block and
    // the other 6 stay buffered.
    const size_t take = n < 64 - used_ ? n : 64 - used_;
    std::memcpy(buf_ + used_, p, take);
    used_ += take;
    p += take;
    n -= take;
    if (used_ == 64) {
      block(buf_);
      used_ = 0;
    }
  }
}

std::string Sha256::hex() {
  // The bit count is taken before padding, because the padding's own update() calls raise total_.
  const uint64_t bits = total_ * 8;
  const unsigned char pad = 0x80;
  update(&pad, 1);
  const unsigned char zero = 0;
  while (used_ != 56) update(&zero, 1);
  unsigned char len[8];
  // The bit count is stored most significant byte first.
  for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  update(len, 8);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  // Eight words of eight digits each, high nibble first, give 64 characters.
  for (uint32_t v : h_)
    for (int s = 28; s >= 0; s -= 4) out += digits[(v >> s) & 0xF];
  reset();
  return out;
}

// On failure why is set and d.sha256 is left alone, while d.size may already hold a partial count.
bool digest_file(const char* path, FileDigest& d, std::string& why) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  Sha256 h;
  d.size = 0;
  unsigned char buf[1 << 15];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal is retried rather than reported.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      why = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (r == 0) break;
    h.update(buf, static_cast<size_t>(r));
    d.size += static_cast<uint64_t>(r);
  }
  ::close(fd);
  d.sha256 = h.hex();
  return true;
}

}  // namespace vx
