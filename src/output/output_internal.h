// What the frame output's components share with the tests, fuzzers and
// benchmarks beyond their own headers.
#pragma once

#include <cstdint>
#include <string>

#include "movie/movie.h"

// The listing's line for frame `frame` (from 1), its line feed included.
std::string listing_line(const Movie& movie, std::int64_t frame);
