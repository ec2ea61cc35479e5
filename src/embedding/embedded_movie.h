// The converter inside another program (the web page's WebAssembly module,
// or any host that has a movie's bytes rather than a file): bytes in, the
// program's texts, the movie's facts and its frames out, and no call to the
// operating system.
//
//   EmbeddedMovie movie;
//   const EmbeddedOpening opened = open_embedded_movie(bytes, "walk.anim", movie);
//   // opened.text: the summary, or the four lines of a failed load
//   while (embedded_next_frame(movie)) {
//     // embedded_frame_bmp(movie): frame movie.run.frame's BMP file
//     // embedded_frame_rgba(movie, pixels): the same picture for a canvas
//   }
//
// A movie that does not load can be opened again through the salvage
// (recovery/salvage.h), which recovers what the damaged file still holds:
//
//   const EmbeddedOpening salvaged = open_salvaged_movie(bytes, "walk.anim", movie);
//   // salvaged.salvage_lines: what is recovered and what is lost
//   // salvaged.salvage_reason: why nothing is (EMBEDDED_NOT_RECOVERED)
//
// Frames come from the program's own frame run (frames/frame_cursor.h), so
// the two give the same bytes; the facts, texts and timing are the core's
// (facts/).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "embedding/crc32.h"
#include "facts/screen.h"
#include "facts/timing.h"
#include "frames/frame_cursor.h"
#include "movie/loader.h"
#include "movie/movie.h"
#include "recovery/salvage.h"

struct EmbeddedMovie {
  MoviePtr movie;
  FrameCursor run;
  MovieTiming timing;
  FrameCrcs crcs;  // of the run's frames, from their rows
};

// How an opening went.
enum EmbeddedStatus : int {
  EMBEDDED_READY = 0,           // the frames can be made
  EMBEDDED_NOT_LOADED = 1,      // the movie did not load: `load` and `detail` say why
  EMBEDDED_NO_IMAGES = 2,       // loaded, but its output images cannot be had
  EMBEDDED_INPUT_TOO_LARGE = 3, // the file's bytes could not be held (the host's test)
  EMBEDDED_NOT_RECOVERED = 4,   // opened through the salvage, nothing could be recovered:
                                // `salvage_reason` says why
};

struct EmbeddedOpening {
  EmbeddedStatus status = EMBEDDED_NOT_LOADED;
  LoadResult load = LOAD_OK;
  // What the loader found, one line without its end; "" when it loaded.
  std::string detail;
  // What the program prints at that point: the summary (the blank line,
  // size and mode, deltas and frames) when the movie loaded, followed by
  // the program's line about the images when they cannot be had; the four
  // lines of a failed load, naming `file_name`, when it did not.
  std::string text;
  // What a face other than the program says: `text`, with the detail as
  // one more line after the four lines of a failed load, and after the
  // summary of a movie that loaded a line for each delta applied only in
  // part (damaged_delta_lines).
  std::string report;
  // Opened through the salvage only: the salvage's lines of what is
  // recovered and what is lost (salvage_summary_lines; "" for a movie that
  // loaded whole), and, when nothing could be recovered, why (one line
  // without its end).
  std::string salvage_lines;
  std::string salvage_reason;
};

// Loads a movie from the bytes of its file; `file_name` is the name the
// texts give it. Whatever `out` held before is released first. On any
// status but EMBEDDED_READY, `out` holds nothing.
EmbeddedOpening open_embedded_movie(const std::vector<std::uint8_t>& bytes, const std::string& file_name,
                                    EmbeddedMovie& out);
// The same from a block of the file's bytes that the movie takes as its
// own, with no copy (load_movie_owned).
EmbeddedOpening open_embedded_movie(FileBytes bytes, const std::string& file_name, EmbeddedMovie& out);

// The same movie opened through the salvage: what the damaged file still
// holds, as the salvage program recovers it, whose frames are the files
// that program writes. `text` is what that program prints before its
// question: the summary and the salvage's lines, or the two lines that say
// nothing can be recovered from `file_name` and why; `report` is `text`;
// `load` and `detail` are what the converter's load gave. A movie that
// loads whole opens as open_embedded_movie opens it, with no salvage
// lines. On any status but EMBEDDED_READY, `out` holds nothing.
EmbeddedOpening open_salvaged_movie(const std::vector<std::uint8_t>& bytes, const std::string& file_name,
                                    EmbeddedMovie& out);
EmbeddedOpening open_salvaged_movie(FileBytes bytes, const std::string& file_name, EmbeddedMovie& out);

// The movie's facts, for a player or a probe.
struct EmbeddedFacts {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t planes = 0;
  std::uint32_t view_modes = 0;
  std::int32_t palette_count = 0;
  PixelShape shape;
  TickRate rate;
  std::int64_t frames = 0;
  std::int32_t deltas = 0;
};
EmbeddedFacts embedded_facts(const EmbeddedMovie& movie);

// The current frame's BMP file, byte for byte the file the program writes
// for it. A view that stays valid until the frame after next is made.
std::span<const std::uint8_t> embedded_frame_bmp(const EmbeddedMovie& movie);

// The next frame of movie.run (next_frame), its redone rows noted for its
// CRC. Returns 1, or 0 once the last frame has been made.
int embedded_next_frame(EmbeddedMovie& movie);

// The next frame of movie.run played without being rendered
// (play_next_frame): a run that starts at a later frame plays those before
// it so. Returns 1, or 0 once the last frame has been made.
int embedded_play_frame(EmbeddedMovie& movie);

// The CRC-32 of the current frame's BMP file (crc32.h), for an archive:
// the rows redone since the image was last shown, combined with the rest.
std::uint32_t embedded_frame_crc32(EmbeddedMovie& movie);

// The current frame's pixels for a canvas: rows top first, each pixel red,
// green, blue and 255, into `rgba` (width x height x 4 bytes; nothing is
// written when it is shorter).
void embedded_frame_rgba(const EmbeddedMovie& movie, std::span<std::uint8_t> rgba);

// Frame k's (from 1) duration in ticks, as its listing line gives it.
std::int32_t embedded_frame_duration(const EmbeddedMovie& movie, std::int64_t frame);

// Frame k's listing line, its line feed included.
std::string embedded_listing_line(const EmbeddedMovie& movie, std::int64_t frame);

// The whole listing as the program writes it on Linux (every line ends in
// a line feed). Sizes a string by the frame count: the caller catches a
// failed allocation.
std::string embedded_listing(const EmbeddedMovie& movie);
