// The converter inside another program (the web page's WebAssembly module,
// or any host that has a movie's bytes rather than a file): bytes in, the
// program's texts and frames out, and no call to the operating system.
//
//   EmbeddedMovie movie;
//   const EmbeddedOpening opened = open_embedded_movie(bytes, "walk.anim", movie);
//   // opened.text: the summary, or the four lines of a failed load
//   while (next_embedded_frame(movie)) {
//     // embedded_frame_bmp(movie): frame movie.frame's BMP file
//     // embedded_frame_rgba(movie, pixels): the same picture for a canvas
//   }
//
// Frames come in play order, each made from the one before by the program's
// own frame run (play_frame, render_front), so the two give the same bytes
// and only the frame run's two planar buffers and two images are held,
// however long the movie. Going back means starting again from frame 1
// (rewind_embedded_movie), which the deltas themselves require.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "movie/loader.h"
#include "movie/movie.h"
#include "output/frame_render.h"

struct EmbeddedMovie {
  MoviePtr movie;
  FrameRender render;
  std::int64_t frame = 0;     // the frame made last; 0 before the first
  int shown = -1;              // its image in render.images; -1 before the first
};

// How an opening went.
enum EmbeddedStatus : int {
  EMBEDDED_READY = 0,      // the frames can be made
  EMBEDDED_NOT_LOADED = 1, // the movie did not load: `load` says why
  EMBEDDED_NO_IMAGES = 2,  // loaded, but its output images cannot be had
};

struct EmbeddedOpening {
  EmbeddedStatus status = EMBEDDED_NOT_LOADED;
  LoadResult load = LOAD_OK;
  // What the program prints at that point: the summary (the blank line,
  // size and mode, deltas and frames) when the movie loaded, followed by
  // the program's line about the images when they cannot be had; the four
  // lines of a failed load, naming `file_name`, when it did not.
  std::string text;
};

// Loads a movie from the bytes of its file; `file_name` is the name the
// texts give it. Whatever `out` held before is released first. On any
// status but EMBEDDED_READY, `out` holds nothing.
EmbeddedOpening open_embedded_movie(const std::vector<std::uint8_t>& bytes, const std::string& file_name,
                                    EmbeddedMovie& out);

// The picture and the movie's length, for a player.
struct EmbeddedFacts {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t x_aspect = 0;  // the pixel's width : height, as the header gives them (0 when unset)
  std::uint32_t y_aspect = 0;
  std::int64_t frames = 0;
  std::int32_t deltas = 0;
};
EmbeddedFacts embedded_facts(const EmbeddedMovie& movie);

// Makes the next frame in play order (frame 1 first) and counts it in
// movie.frame. Returns 1, or 0 once the last frame has been made.
int next_embedded_frame(EmbeddedMovie& movie);

// Back to before frame 1: the first picture decoded again, and the images
// made anew. Returns 1, or 0 with nothing left to play when memory is
// short.
int rewind_embedded_movie(EmbeddedMovie& movie);

// The current frame's BMP file, byte for byte the file the program writes
// for it. A view that stays valid until the frame after next is made.
std::span<const std::uint8_t> embedded_frame_bmp(const EmbeddedMovie& movie);

// The CRC-32 of the current frame's BMP file (crc32.h), for an archive.
std::uint32_t embedded_frame_crc32(const EmbeddedMovie& movie);

// The current frame's pixels for a canvas: rows top first, each pixel red,
// green, blue and 255, into `rgba` (width x height x 4 bytes; nothing is
// written when it is shorter).
void embedded_frame_rgba(const EmbeddedMovie& movie, std::span<std::uint8_t> rgba);

// Frame k's (from 1) duration in ticks, as its listing line gives it.
std::int32_t embedded_frame_duration(const EmbeddedMovie& movie, std::int64_t frame);

// Frame k's listing line, its line feed included; the listing is these
// lines in order, as the program writes it on Linux.
std::string embedded_listing_line(const EmbeddedMovie& movie, std::int64_t frame);

// A base name for the output files from a movie's file name: the last
// component (after the last '/' or '\'), its extension (from its last
// point on, unless that point is the first character) dropped, and every
// control character (C1 included) and each of / \ : * ? " < > | made '_';
// "movie" when nothing is
// left. The frame and listing names are then the program's
// (make_frame_name, make_listing_name) for that base.
std::string embedded_base_name(const std::string& file_name);
