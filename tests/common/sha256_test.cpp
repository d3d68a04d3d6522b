/*
 * Tests vx::Sha256 against the FIPS 180-2 examples and vx::digest_file on a million-byte file and
 * on a missing one.
 */
#include "sha256.hpp"

#include <gtest/gtest.h>

#include <string>

#include "run_program.hpp"

namespace {

// The FIPS 180-2 examples, fed whole and in pieces that cross block edges.
TEST(Sha256, FipsVectors) {
  vx::Sha256 h;
  // Each hex() ends a message and starts a new one, so every expected value is the digest of what
  // was fed since the last hex().
  EXPECT_EQ(h.hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  h.update("abc");
  EXPECT_EQ(h.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  h.update("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
  EXPECT_EQ(h.hex(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  const std::string a(1000000, 'a');
  h.update(a);
  const std::string million = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
  EXPECT_EQ(h.hex(), million);
  // Piece sizes run 1, 4, 13, 40, 121, 164, 93, … so the pieces cross 64-byte block edges at many
  // offsets.
  for (size_t at = 0, n = 1; at < a.size(); at += n, n = n * 3 % 200 + 1)
    h.update(a.data() + at, std::min(n, a.size() - at));
  EXPECT_EQ(h.hex(), million);
}

TEST(Sha256, FileDigestAndSize) {
  vxtest::TempDir d;
  vxtest::write_file(d / "a", std::string(1000000, 'a'));
  vx::FileDigest got;
  std::string why;
  ASSERT_TRUE(vx::digest_file((d / "a").c_str(), got, why));
  EXPECT_EQ(got.size, 1000000u);
  EXPECT_EQ(got.sha256, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // On failure, why holds the system's error text.
  EXPECT_FALSE(vx::digest_file((d / "missing").c_str(), got, why));
  EXPECT_EQ(why, "No such file or directory");
}

}  // namespace
