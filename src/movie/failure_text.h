// Pieces of the words a failed load gives beside its code
// (loader.h), shared by the reader and the body decoder. Only failures
// call them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "movie/movie.h"

namespace failure_text {

// Bytes from the file in quotes: printable ASCII as it is; any other byte,
// the quote and the backslash as \xNN.
inline std::string quoted(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "\"";
  for (const std::uint8_t b : bytes) {
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      text += static_cast<char>(b);
    } else {
      text += "\\x";
      text += kHex[b >> 4];
      text += kHex[b & 0xF];
    }
  }
  return text + "\"";
}

// The first up to `most` bytes at `at`, as far as the file holds them, in
// quotes.
inline std::string quoted_at(const Movie& movie, std::uint64_t at, std::size_t most = 4) {
  return quoted(ByteCursor::at(movie.file_bytes, at).take_up_to(most));
}

// True when `p` points into the movie's file bytes (or just past them).
inline bool in_file(const Movie& movie, const std::uint8_t* p) {
  const std::uint8_t* start = movie.file_bytes.data();
  return start != nullptr && !std::less<const std::uint8_t*>{}(p, start) &&
         !std::less<const std::uint8_t*>{}(start + movie.file_bytes.size(), p);
}

// The offset of `p` from the start of the file; `p` is in the file.
inline std::uint64_t offset(const Movie& movie, const std::uint8_t* p) {
  return static_cast<std::uint64_t>(p - movie.file_bytes.data());
}

inline std::string number(std::uint64_t n) { return std::to_string(n); }

// "the file ends at byte N, " where N is the file's size.
inline std::string file_ends(const Movie& movie) {
  return "the file ends at byte " + number(movie.file_bytes.size()) + ", ";
}

// "memory for <what> (N bytes) could not be had"; without the count when
// it is 0.
inline std::string no_memory(const std::string& what, std::uint64_t bytes) {
  return "memory for " + what + (bytes > 0 ? " (" + number(bytes) + " bytes)" : std::string()) + " could not be had";
}

}  // namespace failure_text
