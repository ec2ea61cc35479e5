// The command line, the movie summary and the frame run.
#pragma once

#include <string>

#include "facts/texts.h"
#include "frames/frame_files.h"
#include "movie/loader.h"
#include "movie/movie.h"

// Exit statuses of the program.
inline constexpr int kExitSuccess = 0;  // all written, usage shown, or declined
inline constexpr int kExitFailure = 1;  // the movie did not load, or output failed

// Loads, summarises, asks, converts. Returns the exit status.
int convert_movie(const std::string& movie_file, const std::string& outfile_spec);

void report_load_error(const std::string& movie_file, LoadResult code);

// Prints the summary and the prompt; 1 when the answer begins with y or Y.
int confirm_conversion(const Movie& movie);

void print_usage(const char* program);

// Flushes and closes standard output. Returns `status`, or kExitFailure
// when console text was lost (standard output closed, full or failing).
int close_console(int status, bool output_closed);
