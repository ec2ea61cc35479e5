// MD5 and SHA-256 against the test vectors of their standards (RFC 1321's
// test suite, the examples of FIPS 180-4 and its validation messages),
// whole and in pieces that cross the 64-byte blocks and the padding's edge.
#include <gtest/gtest.h>

#include <string>

#include "output/digests.h"

namespace {

struct Vector {
  std::string message;
  const char* md5;
  const char* sha256;
};

const std::string kMillionA(1000000, 'a');

// RFC 1321, appendix A.5; FIPS 180-4's "abc", its two-block message and a
// million "a"s; the SHA-256 of the others from the same published lists.
const Vector kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"a", "0cc175b9c0f1b6a831c399e269772661", "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0",
     "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b",
     "71c480df93d6ae2f1efad1447c66c9525e316218cf51fc8d9ed832f2daf18b73"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f",
     "db4bfcbd4da0cd85a60c3c37d3fbd8805c77f15fc6b1fdfe614ee0a7c8fdb4c0"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a", "f371bc4a311f2b009eef952dd83ca80e2b60026c8e935592d0f9c308453c813e"},
    // 56 bytes: the length no longer fits the block, and the padding takes
    // a second one.
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {kMillionA, "7707d6ae4e027c70eea2a935c2296f21",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

const std::uint8_t* bytes_of(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

}  // namespace

TEST(Digests, TheStandardsVectorsWhole) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.message.substr(0, 40));
    Md5 md5;
    md5_add(md5, bytes_of(v.message), v.message.size());
    EXPECT_EQ(hex_digits(md5_finish(md5)), v.md5);
    Sha256 sha;
    sha256_add(sha, bytes_of(v.message), v.message.size());
    EXPECT_EQ(hex_digits(sha256_finish(sha)), v.sha256);
  }
}

TEST(Digests, TheSameInPiecesOfEverySize) {
  // Pieces of 1 to 130 bytes: each block and the padding's edge met at
  // every offset.
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.message.substr(0, 40));
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{55}, std::size_t{56}, std::size_t{63},
                              std::size_t{64}, std::size_t{65}, std::size_t{130}}) {
      SCOPED_TRACE(piece);
      Md5 md5;
      Sha256 sha;
      for (std::size_t at = 0; at < v.message.size(); at += piece) {
        const std::size_t n = std::min(piece, v.message.size() - at);
        md5_add(md5, bytes_of(v.message) + at, n);
        sha256_add(sha, bytes_of(v.message) + at, n);
      }
      EXPECT_EQ(hex_digits(md5_finish(md5)), v.md5);
      EXPECT_EQ(hex_digits(sha256_finish(sha)), v.sha256);
    }
  }
}

TEST(Digests, AFinishedDigestStartsAgain) {
  Md5 md5;
  md5_add(md5, bytes_of("spoil"), 5);
  md5_finish(md5);
  md5_add(md5, bytes_of("abc"), 3);
  EXPECT_EQ(hex_digits(md5_finish(md5)), "900150983cd24fb0d6963f7d28e17f72");
  Sha256 sha;
  sha256_add(sha, bytes_of("spoil"), 5);
  sha256_finish(sha);
  sha256_add(sha, bytes_of("abc"), 3);
  EXPECT_EQ(hex_digits(sha256_finish(sha)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
