// Shared by the fuzz harnesses: a movie loaded from the fuzzer's bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "movie/loader.h"

// Copies the input into a block of exactly its size, so that any read past
// its end is seen by AddressSanitizer, and loads it as a movie file.
struct FuzzInput {
  std::unique_ptr<std::uint8_t[]> bytes;
  MoviePtr movie;
  LoadResult code = LOAD_OK;

  FuzzInput(const std::uint8_t* data, std::size_t size) : bytes(new std::uint8_t[size ? size : 1]) {
    if (size > 0) std::memcpy(bytes.get(), data, size);
    movie = load_movie_stream(fmemopen(bytes.get(), size, "rb"), "fuzz.anim", &code);
  }
};

// Postcondition of every load: a code, and a Movie exactly when it is 0.
inline void check_load(const FuzzInput& input) {
  if ((input.movie != nullptr) != (input.code == LOAD_OK)) __builtin_trap();
  if (input.movie == nullptr && (input.code < LOAD_NO_MEMORY || input.code > LOAD_UNDECODABLE)) __builtin_trap();
}
