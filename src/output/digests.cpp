// MD5 and SHA-256 (digests.h), written from RFC 1321 and FIPS 180-4.
#include "output/digests.h"

#include <algorithm>
#include <vector>

namespace {

// Both digests run on one streaming scheme: add_bytes gathers input into 64-byte blocks and hands
// each full one through the `take` callback to md5_block or sha256_block, which folds it into the
// running state. The finish functions have pad_message send the last one or two blocks the same
// way, write the state words out as bytes and reset the object for a new message. Byte order and
// the block function are all that differ between the two paths. frame_digests feeds both at once,
// row by row, from the bitmap's pixels.
constexpr std::uint32_t rotate_left(std::uint32_t x, unsigned n) { return x << n | x >> (32 - n); }
// For both rotations n must lie in 1 to 31: at 0 the opposite shift would be by 32, which is
// undefined for a 32-bit word.
constexpr std::uint32_t rotate_right(std::uint32_t x, unsigned n) { return x >> n | x << (32 - n); }

// ---- MD5 ----------------------------------------------------------------------
//
// Four rounds of sixteen steps over the block's sixteen little-endian
// words; step i adds the round's function of b, c, d, the word the round
// picks, and the sine constant K[i] = floor(2^32 * |sin(i + 1)|), then
// turns the sum left by the step's shift.

constexpr std::uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Row by round, column by step modulo 4: step 17 is in round 1, column 1, and turns by 9.
constexpr unsigned kMd5Shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Folds exactly 64 bytes at `block` into `state`; the caller does the length counting and padding.
void md5_block(std::array<std::uint32_t, 4>& state, const std::uint8_t* block) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t* p = block + 4 * i;
    // Built by shifts, so the result doesn't depend on the host's byte order or on alignment:
    // bytes 01 02 03 04 give 0x04030201. Widening first keeps the shift by 24 out of signed int.
    m[i] = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  }
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    std::uint32_t f = 0;
    int word = 0;
    // The multipliers 5, 3 and 7 are odd, so every round uses each of the sixteen words once. Step
    // 17, for instance, takes word (5 x 17 + 1) % 16 = 6.
    switch (round) {
      case 0: f = (b & c) | (~b & d); word = i; break;
      case 1: f = (d & b) | (~d & c); word = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; word = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); word = (7 * i) % 16; break;
    }
    // Taken before the variables move along, since it needs the old a, b, c and d. Sums wrap
    // modulo 2^32, as the algorithm requires.
    const std::uint32_t sum = a + f + kMd5Sines[i] + m[word];
    a = d;
    d = c;
    c = b;
    b = b + rotate_left(sum, kMd5Shifts[round][i % 4]);
  }
  // The block's result is added to the state it started from, not stored over it; this chains the
  // blocks together.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// ---- SHA-256 --------------------------------------------------------------------
//
// Sixty-four rounds over a schedule of sixty-four words: the block's
// sixteen big-endian words, then W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15])
// + W[t-16]; K[t] are the first 32 bits of the fractional parts of the
// cube roots of the first 64 primes.

constexpr std::uint32_t kSha256Roots[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

void sha256_block(std::array<std::uint32_t, 8>& state, const std::uint8_t* block) {
  std::uint32_t w[64];
  for (int t = 0; t < 16; ++t) {
    const std::uint8_t* p = block + 4 * t;
    // Big-endian here, unlike MD5: bytes 01 02 03 04 give 0x01020304.
    w[t] = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
  }
  // Must run upwards: from t = 18 on, w[t - 2] is itself a word made by this loop.
  for (int t = 16; t < 64; ++t) {
    // The last term is a plain shift, not a rotation, in both s0 and s1.
    const std::uint32_t s0 = rotate_right(w[t - 15], 7) ^ rotate_right(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const std::uint32_t s1 = rotate_right(w[t - 2], 17) ^ rotate_right(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = s1 + w[t - 7] + s0 + w[t - 16];
  }
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int t = 0; t < 64; ++t) {
    const std::uint32_t sum1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
    const std::uint32_t choose = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + sum1 + choose + kSha256Roots[t] + w[t];
    const std::uint32_t sum0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = sum0 + majority;
    // The order matters: each variable takes its neighbour's old value before that neighbour is
    // overwritten, and t1 and t2 are already fixed.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

// The partial block filled from `bytes`, each whole block given to
// `take`; the running length counts every byte.
template <typename Take>
void add_bytes(std::array<std::uint8_t, 64>& block, std::uint64_t& length, const std::uint8_t* bytes,
               std::size_t size, Take take) {
  // The fill level isn't stored but derived from the length, so it must be read before `size` is
  // added. With 100 bytes so far it is 36; 40 more then complete the block with 28 and leave 12 in
  // the next.
  std::size_t filled = static_cast<std::size_t>(length % 64);
  length += size;
  while (size > 0) {
    const std::size_t n = std::min(size, 64 - filled);
    std::copy_n(bytes, n, block.data() + filled);
    filled += n;
    bytes += n;
    size -= n;
    // A block is passed on as soon as it fills, so between calls fewer than 64 bytes are waiting
    // and pad_message has room for its 0x80.
    if (filled == 64) {
      take(block.data());
      filled = 0;
    }
  }
}

// The padding: 0x80, zeros to 56 bytes into a block, then the length in
// bits, eight bytes in the order `big_endian` says.
template <typename Take>
void pad_message(std::array<std::uint8_t, 64>& block, std::uint64_t length, bool big_endian, Take take) {
  std::size_t filled = static_cast<std::size_t>(length % 64);
  block[filled++] = 0x80;
  // The length needs the last 8 bytes. A remainder of 55 bytes makes `filled` 56 and still fits;
  // 56 makes it 57, so this block is zeroed out and sent, and the length goes in another.
  if (filled > 56) {
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(filled), block.end(), std::uint8_t{0});
    take(block.data());
    filled = 0;
  }
  std::fill(block.begin() + static_cast<std::ptrdiff_t>(filled), block.begin() + 56, std::uint8_t{0});
  // `length` counts message bytes only, as padding bypasses add_bytes.
  const std::uint64_t bits = length * 8;
  for (int i = 0; i < 8; ++i) {
    // For a 3-byte message, 24 bits, the value 24 lands in byte 63 when big-endian and in byte 56
    // when little-endian.
    const int shift = big_endian ? 56 - 8 * i : 8 * i;
    block[static_cast<std::size_t>(56 + i)] = static_cast<std::uint8_t>(bits >> shift);
  }
  take(block.data());
}

}  // namespace

void md5_add(Md5& md5, const std::uint8_t* bytes, std::size_t size) {
  add_bytes(md5.block, md5.length, bytes, size, [&](const std::uint8_t* b) { md5_block(md5.state, b); });
}

Md5Digest md5_finish(Md5& md5) {
  pad_message(md5.block, md5.length, false, [&](const std::uint8_t* b) { md5_block(md5.state, b); });
  Md5Digest digest{};
  // Each state word goes out low byte first, matching how md5_block reads its words.
  for (std::size_t i = 0; i < 16; ++i) digest[i] = static_cast<std::uint8_t>(md5.state[i / 4] >> (8 * (i % 4)));
  // Back to the starting state, so a second finish without new bytes gives the digest of an empty
  // message.
  md5 = Md5{};
  return digest;
}

void sha256_add(Sha256& sha, const std::uint8_t* bytes, std::size_t size) {
  add_bytes(sha.block, sha.length, bytes, size, [&](const std::uint8_t* b) { sha256_block(sha.state, b); });
}

Sha256Digest sha256_finish(Sha256& sha) {
  pad_message(sha.block, sha.length, true, [&](const std::uint8_t* b) { sha256_block(sha.state, b); });
  Sha256Digest digest{};
  for (std::size_t i = 0; i < 32; ++i) {
    // High byte first: i = 0 shifts by 24, i = 3 by 0.
    digest[i] = static_cast<std::uint8_t>(sha.state[i / 4] >> (24 - 8 * (i % 4)));
  }
  sha = Sha256{};
  return digest;
}

std::string hex_digits(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(2 * size, '0');
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: 0xa5 becomes "a5".
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return text;
}

FrameDigests frame_digests(const Dib& dib, std::uint32_t width, std::uint32_t height) {
  Md5 md5;
  Sha256 sha;
  // Holds the 3 x width picture bytes alone, so stride bytes beyond them never reach the digests.
  std::vector<std::uint8_t> row(3 * std::size_t{width});
  for (std::uint32_t y = 0; y < height; ++y) {
    // Row y from the top is row height - 1 - y of the bottom-up pixels.
    const std::uint8_t* bgr = dib.pixels.data() + std::size_t{height - 1 - y} * static_cast<std::size_t>(dib.stride);
    for (std::size_t x = 0; x < width; ++x) {
      row[3 * x] = bgr[3 * x + 2];
      row[3 * x + 1] = bgr[3 * x + 1];
      row[3 * x + 2] = bgr[3 * x];
    }
    // Where the message is split doesn't affect a digest, so adding row by row equals hashing the
    // whole picture at once.
    md5_add(md5, row.data(), row.size());
    sha256_add(sha, row.data(), row.size());
  }
  return {hex_digits(md5_finish(md5)), hex_digits(sha256_finish(sha))};
}
