// What the program says of a movie, for every face to say the same: the
// summary, the report of a failed load, and the names of the output files.
#pragma once

#include <cstdint>
#include <string>

#include "movie/loader.h"
#include "movie/movie.h"

// The loader's code as the program's one line, line end included; "" for
// LOAD_OK.
const char* load_reason_line(LoadResult code);

// The four lines the program prints for a failed load: the opening line,
// the movie's name, the reason, the closing line.
std::string load_failure_text(const std::string& movie_file, LoadResult code);

// The four lines followed by `detail` (what the loader found, loader.h) as
// a fifth line, when there is a detail: what every face but the program
// itself prints.
std::string load_failure_report(const std::string& movie_file, LoadResult code, const std::string& detail);

// "HAM", "Extra Halfbright" or "indexed color": the summary's mode word.
const char* mode_name(std::uint32_t view_modes);

// The summary the program prints before its prompt: a blank line, the
// size, planes and mode, then the deltas and frames.
std::string movie_summary_text(const Movie& movie);

// The line the program prints when the output images cannot be had.
// What the salvage says of a movie of which nothing can be recovered: a
// blank line, "Nothing can be recovered from NAME:" and the reason, each
// line ended.
std::string salvage_refusal_text(const std::string& name, const std::string& reason);

inline constexpr const char* kNoFrameImagesLine = "Couldn't allocate a DIB for the frames!\n";

// "<outfile_spec>.<k in four or more digits>.bmp"
std::string make_frame_name(const std::string& outfile_spec, std::int64_t frame);
