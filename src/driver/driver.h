// The command line, the movie summary and the frame run.
#pragma once

#include <string>

#include "facts/exit_status.h"
#include "facts/texts.h"
#include "frames/frame_files.h"
#include "movie/loader.h"
#include "movie/movie.h"

// Loads, summarises, asks, converts. Returns the exit status.
int convert_movie(const std::string& movie_file, const std::string& outfile_spec);

void report_load_error(const std::string& movie_file, LoadResult code);

// Prints the summary and the prompt; 1 when the answer begins with y or Y.
int confirm_conversion(const Movie& movie);

// Writes every frame of `movie`, whose first picture is decoded, and the
// listing (write_frame_files), printing each name on standard output once
// its file is in place, or the line of the save that failed. Owns the
// Movie from here. Returns 1 when everything was written.
int write_frames(MoviePtr movie, const std::string& outfile_spec);

void print_usage(const char* program);

// Flushes and closes standard output. Returns `status`, or kExitFailed
// when console text was lost (standard output closed, full or failing).
int close_console(int status, bool output_closed);
