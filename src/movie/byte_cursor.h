// A read position in a block of untrusted bytes that knows how many bytes
// remain. Every read of movie data held in memory (the BODY, the DLTA
// chunks) goes through it; lengths are compared by subtraction so that no
// sum can overflow.
#pragma once

#include <cstddef>
#include <cstdint>

#include "movie/byte_order.h"

struct ByteCursor {
  const std::uint8_t* next = nullptr;  // the next unread byte
  const std::uint8_t* end = nullptr;   // one past the last readable byte

  std::size_t remaining() const { return static_cast<std::size_t>(end - next); }
  bool has(std::uint64_t n) const { return remaining() >= n; }

  // Callers check has() first; these never test again.
  std::uint8_t take_byte() { return *next++; }
  int take_be16() {
    int value = read_be16(next);
    next += 2;
    return value;
  }
  const std::uint8_t* take(std::size_t n) {
    const std::uint8_t* start = next;
    next += n;
    return start;
  }
};
