// A read position in a block of untrusted bytes that knows how many bytes
// remain. Every read of movie data goes through it: the chunk headers and
// header chunks, the BODY and the DLTA chunks. Lengths are compared by
// subtraction so that no sum can overflow, and no call moves past the end:
// a take of more bytes than remain reports it and takes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "movie/byte_order.h"

struct ByteCursor {
  const std::uint8_t* next = nullptr;  // the next unread byte
  const std::uint8_t* end = nullptr;   // one past the last readable byte

  static ByteCursor over(std::span<const std::uint8_t> bytes) {
    return ByteCursor{bytes.data(), bytes.data() + bytes.size()};
  }

  std::size_t remaining() const { return static_cast<std::size_t>(end - next); }
  bool has(std::uint64_t n) const { return remaining() >= n; }

  // Exactly n bytes: false, with nothing taken, when fewer remain.
  bool take(std::uint64_t n, const std::uint8_t** bytes) {
    if (!has(n)) return false;
    *bytes = next;
    next += n;
    return true;
  }
  bool take_byte(std::uint8_t* value) {
    if (!has(1)) return false;
    *value = *next++;
    return true;
  }
  bool take_be16(int* value) {
    if (!has(2)) return false;
    *value = read_be16(next);
    next += 2;
    return true;
  }
  bool take_be32(std::uint32_t* value) {
    if (!has(4)) return false;
    *value = read_be32(next);
    next += 4;
    return true;
  }

  // Up to n bytes: all that remain when that is fewer. Returns what it took.
  std::span<const std::uint8_t> take_up_to(std::uint64_t n) {
    const std::size_t count = has(n) ? static_cast<std::size_t>(n) : remaining();
    const std::uint8_t* start = next;
    next += count;
    return {start, count};
  }
  // Moves on n bytes, or to the end.
  void skip(std::uint64_t n) { take_up_to(n); }
};
