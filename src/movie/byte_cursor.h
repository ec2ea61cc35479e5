// A read position in a block of untrusted bytes that knows how many bytes
// remain. Every read of movie data goes through it: the chunk headers and
// header chunks, the BODY and the DLTA chunks. Lengths are compared by
// subtraction so that no sum can overflow, and no call moves past the end:
// a take of more bytes than remain reports it and takes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "movie/byte_order.h"

struct ByteCursor {
  const std::uint8_t* next = nullptr;   // the next unread byte
  const std::uint8_t* end = nullptr;    // one past the last readable byte
  const std::uint8_t* start = nullptr;  // the first byte, which position() counts from

  static ByteCursor over(std::span<const std::uint8_t> bytes) {
    return ByteCursor{bytes.data(), bytes.data() + bytes.size(), bytes.data()};
  }
  // The same at `offset` from the first byte, or at the end when the bytes
  // are fewer.
  static ByteCursor at(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    ByteCursor cursor = over(bytes);
    cursor.seek(offset);
    return cursor;
  }

  std::size_t remaining() const { return static_cast<std::size_t>(end - next); }
  bool has(std::uint64_t n) const { return remaining() >= n; }
  // The bytes from the first to the end, and the offset of the next one.
  std::size_t size() const { return static_cast<std::size_t>(end - start); }
  std::uint64_t position() const { return static_cast<std::uint64_t>(next - start); }
  // Moves to `offset` from the first byte, forward or back; to the end when
  // the bytes are fewer.
  void seek(std::uint64_t offset) { next = start + (offset < size() ? static_cast<std::size_t>(offset) : size()); }

  // Whether the next four bytes are `id` (false when fewer remain); nothing
  // is taken.
  bool looks_at(const char (&id)[5]) const { return has(4) && std::memcmp(next, id, 4) == 0; }
  // Whether the bytes that remain agree with `id` as far as they go, four
  // at most: true at the end.
  bool begins_like(const char (&id)[5]) const {
    return remaining() == 0 || std::memcmp(next, id, remaining() < 4 ? remaining() : 4) == 0;
  }
  // The big-endian 32-bit value `ahead` bytes on, without moving; 0 when
  // the bytes end before all of it.
  std::uint32_t peek_be32(std::uint64_t ahead = 0) const {
    return has(ahead) && remaining() - ahead >= 4 ? read_be32(next + ahead) : 0;
  }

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
    const std::uint8_t* first = next;
    next += count;
    return {first, count};
  }
  // Moves on n bytes, or to the end.
  void skip(std::uint64_t n) { take_up_to(n); }
};
