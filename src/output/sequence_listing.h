// The sequence listing: for each frame file, the delta that made it and the
// duration of its ANSQ entry.
#pragma once

#include <cstdint>
#include <string>

#include "movie/movie.h"

// "<outfile_spec>_ansq.txt"
std::string make_listing_name(const std::string& outfile_spec);

// Writes the listing beside the frames; 1 when it was created and written
// whole.
int write_sequence_listing(const Movie& movie, const std::string& outfile_spec);

// The listing's line for frame `frame` (from 1), without a line end (the
// file ends each line as the system ends a text line).
std::string listing_line(const Movie& movie, std::int64_t frame);
