// The frame files of a run: the converter's and the salvage's second half.
#pragma once

#include <string>

#include "movie/movie.h"

// Writes every frame of `movie`, whose first picture is decoded, as
// <outfile_spec>.NNNN.bmp, then the listing, each through the whole-file
// write path, printing each name on standard output once its file is in
// place (or the line of the save that failed). Owns the Movie from here.
// Returns 1 when everything was written.
int write_frames(MoviePtr movie, const std::string& outfile_spec);
