// What a movie's first bytes are: "FORM", the FORM's 4-byte size (any
// value) and "ANIM", the header the reader checks first (reader.cpp). A
// face that looks for movies among files by their bytes reads this many
// and asks here, whatever the file's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

inline constexpr std::size_t kMovieSignatureSize = 12;

// True when `first` (a file's first bytes, up to kMovieSignatureSize of
// them) begins as a movie does; a file shorter than the header is none.
inline bool begins_as_movie(std::span<const std::uint8_t> first) {
  return first.size() >= kMovieSignatureSize && std::memcmp(first.data(), "FORM", 4) == 0 &&
         std::memcmp(first.data() + 8, "ANIM", 4) == 0;
}
