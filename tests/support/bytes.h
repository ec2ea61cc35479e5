// Byte strings, and the numbers in them: big-endian words as the IFF
// files have them, little-endian ones as BMP files have them. Header only,
// so that a fuzz harness can read its output's numbers without the fixture
// library.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Concatenation, for building files in one expression.
inline Bytes operator+(Bytes a, const Bytes& b) {
  append(a, b);
  return a;
}

inline void put_be16(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

inline void put_be32(Bytes& out, std::uint32_t value) {
  put_be16(out, value >> 16);
  put_be16(out, value & 0xFFFF);
}

// The words one after another, each big-endian.
inline Bytes be16s(std::initializer_list<unsigned> words) {
  Bytes out;
  for (unsigned word : words) put_be16(out, word);
  return out;
}

// The little-endian number of 2 or 4 bytes at `at`.
inline unsigned read_le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return unsigned{bytes[at]} | unsigned{bytes[at + 1]} << 8;
}

inline std::uint32_t read_le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
         std::uint32_t{bytes[at + 3]} << 24;
}

}  // namespace fixture
