// The command line, the movie summary and the frame run.
#pragma once

#include <cstdint>
#include <string>

#include "movie/loader.h"
#include "movie/movie.h"
#include "output/frame_render.h"

// Exit statuses of the program.
inline constexpr int kExitSuccess = 0;  // all written, usage shown, or declined
inline constexpr int kExitFailure = 1;  // the movie did not load, or output failed

// Loads, summarises, asks, converts. Returns the exit status.
int convert_movie(const std::string& movie_file, const std::string& outfile_spec);

void report_load_error(const std::string& movie_file, LoadResult code);

// The four lines report_load_error prints: the opening line, the movie's
// name, the reason, the closing line.
std::string load_failure_text(const std::string& movie_file, LoadResult code);

// The summary confirm_conversion prints before the prompt: a blank line,
// the size, planes and mode, then the deltas and frames.
std::string movie_summary_text(const Movie& movie);

// The line write_frames prints when the output images cannot be had.
inline constexpr const char* kNoFrameImagesLine = "Couldn't allocate a DIB for the frames!\n";

// Prints the summary and the prompt; 1 when the answer begins with y or Y.
int confirm_conversion(const Movie& movie);

// Writes every frame and the listing; owns the Movie from here. Returns 1
// when everything was written.
int write_frames(MoviePtr movie, const std::string& outfile_spec);

// "<outfile_spec>.<k in four or more digits>.bmp"
std::string make_frame_name(const std::string& outfile_spec, std::int64_t frame);

// Brings `front` from frame k - 1 to frame k (k >= 2) as the frame run does,
// by the delta frame_source names, if the movie has it; what it writes is
// recorded for the renderer.
void play_frame(Movie& movie, FrameRender& render, std::int64_t frame);

void print_usage(const char* program);

// Flushes and closes standard output. Returns `status`, or kExitFailure
// when console text was lost (standard output closed, full or failing).
int close_console(int status, bool output_closed);
