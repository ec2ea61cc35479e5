// Shared by the fuzz harnesses: a movie loaded from the fuzzer's bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "movie/loader.h"

// Copies the input into a block of exactly its size, so that any read past
// its end is seen by AddressSanitizer, and loads it as a movie file's bytes,
// as the program does once it has read the file.
struct FuzzInput {
  MoviePtr movie;
  LoadResult code = LOAD_OK;

  FuzzInput(const std::uint8_t* data, std::size_t size) {
    movie = load_movie_bytes(std::vector<std::uint8_t>(data, data + size), "fuzz.anim", &code);
  }
};

// Postcondition of every load: a code, and a Movie exactly when it is 0.
inline void check_load(const FuzzInput& input) {
  if ((input.movie != nullptr) != (input.code == LOAD_OK)) __builtin_trap();
  if (input.movie == nullptr && (input.code < LOAD_NO_MEMORY || input.code > LOAD_UNDECODABLE)) __builtin_trap();
}
