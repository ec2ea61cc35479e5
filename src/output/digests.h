// MD5 (RFC 1321) and SHA-256 (FIPS 180-4) of bytes given a piece at a
// time, and of a frame's pixels as a film's framemd5 sees them: the rows
// top first, each pixel red, green, blue, nothing between the rows.
//
//   Md5 md5;
//   md5_add(md5, bytes, size);  // as often as there are pieces
//   const Md5Digest digest = md5_finish(md5);
//
// Both take the message in blocks of 64 bytes, keep a partial block until
// it fills, and end it with the standards' padding: a 1 bit, zeros, and
// the message's length in bits (little-endian for MD5, big-endian for
// SHA-256) in the last 8 bytes of a block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "output/bmp_writer.h"

using Md5Digest = std::array<std::uint8_t, 16>;
using Sha256Digest = std::array<std::uint8_t, 32>;

struct Md5 {
  std::array<std::uint32_t, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::uint64_t length = 0;  // bytes added so far
  std::array<std::uint8_t, 64> block{};
};

struct Sha256 {
  std::array<std::uint32_t, 8> state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::uint64_t length = 0;
  std::array<std::uint8_t, 64> block{};
};

void md5_add(Md5& md5, const std::uint8_t* bytes, std::size_t size);
Md5Digest md5_finish(Md5& md5);
void sha256_add(Sha256& sha, const std::uint8_t* bytes, std::size_t size);
Sha256Digest sha256_finish(Sha256& sha);

// Lower-case hexadecimal, two digits a byte.
std::string hex_digits(const std::uint8_t* bytes, std::size_t size);
template <std::size_t N>
std::string hex_digits(const std::array<std::uint8_t, N>& digest) {
  return hex_digits(digest.data(), N);
}

// A frame's digests, in lower-case hexadecimal.
struct FrameDigests {
  std::string md5;
  std::string sha256;
};

// The digests of the `width` x `height` picture in `dib` (bottom-up rows
// of blue, green, red, as the BMP file holds them), taken over its rows
// top first, red, green, blue: the bytes of an rgb24 picture.
FrameDigests frame_digests(const Dib& dib, std::uint32_t width, std::uint32_t height);
