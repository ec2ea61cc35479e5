// The frame files of a run: every frame of a movie as <base>.NNNN.bmp, then
// the listing, for every face that writes them (the converter, the
// salvage, the batch and the film maker's --frames). Each face says the
// failure in its own words; the converter's are here, for those that share
// them, with the dialogue that comes before the files.
#pragma once

#include <cstdint>
#include <string>

#include "frames/frame_cursor.h"
#include "movie/movie.h"

// What stopped a run of frame files.
enum class FrameFilesFault {
  none,       // every frame and the listing are in place
  no_images,  // the frames' images could not be had; nothing was written
  frame,      // a frame could not be saved; those before it are in place
  listing,    // every frame is in place, the listing could not be saved
};

struct FrameFilesOutcome {
  FrameFilesFault fault = FrameFilesFault::none;
  std::string name;         // the file that could not be saved
  int error = 0;            // errno as the failed save left it (0: none told)
  std::int64_t frames = 0;  // the frames in place, each whole
};

// Told of each frame once its file is in place, before the next is made:
// `saved(context, name, frame)` with the frame's image. A view: the
// caller's function and context outlive the run.
struct FrameFileWatch {
  void (*saved)(void* context, const std::string& name, const Dib& frame) = nullptr;
  void* context = nullptr;
};

// Starts `run` over `movie`, whose first picture is decoded (as a loaded
// movie's is), and writes every frame as make_frame_name(base, k) and then
// the listing as make_listing_name(base), each through the whole-file
// write path; from the first file on, an interrupt removes the file being
// written. Stops at the first file that cannot be saved: it and every
// later one keep what they held. `run` stays the caller's: once every
// frame is written it can be rewound to make them again.
FrameFilesOutcome write_frame_files(Movie& movie, FrameCursor& run, const std::string& base,
                                    FrameFileWatch watch = {});

// The converter's line for a failed run, without its line end:
// "Unable to save NAME", or the line that the images cannot be had.
std::string frame_files_failure_text(const FrameFilesOutcome& outcome);

// The same line with the system's reason after it, where the failed save
// gave one ("Unable to save NAME: no space left on device"): what the
// companions say, whose words are not held to the converter's.
std::string frame_files_failure_reason(const FrameFilesOutcome& outcome);

// The dialogue's question before the files are written, after the movie's
// summary: "\nAbout to create N BMP files.\nIs that OK? (y/n) ".
std::string frame_files_question(const Movie& movie);
