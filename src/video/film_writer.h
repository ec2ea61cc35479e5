// A film written through FFmpeg's libraries, frame by frame as the
// pictures come, into the platform's new file beside its final name; it
// takes that name only once the trailer is written and every write, the
// flush and the close have succeeded.
//
// The encoder and the muxer run in a thread of their own, fed in order
// from a pool of frames, so that the next picture is made and converted
// while one is encoded; a lossless film has several encoders, one a lane,
// that encode its groups of pictures side by side and write them in turn.
// Every call here is made from one thread.
//
// Every frame is timed in the movie's own ticks (docs/timing.md): frame k
// starts at T(k) and lasts its shown ticks, each start rounded half up into
// the stream's time base and each duration the difference of two rounded
// starts. A GIF is timed in hundredths (GifClock); an animated PNG frame of
// more than 65535 ticks is sent as pieces of the same picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "video/frame_source.h"
#include "video/gif_palette.h"

enum class FilmKind {
  mkv,   // Matroska, FFV1 in RGB (bgr0): lossless
  mp4,   // H.264 yuv420p, BT.709 tagged, limited range; odd sizes padded with black
  gif,   // looping forever, at most 256 colours a frame
  apng,  // animated PNG, RGB, looping forever
};

// What the film is made of.
struct FilmPlan {
  FilmKind kind = FilmKind::mkv;
  std::uint32_t width = 0;  // the pictures' size
  std::uint32_t height = 0;
  std::uint32_t shape_x = 1;  // one pixel's width : height
  std::uint32_t shape_y = 1;
  std::int64_t rate = 60;          // ticks a second
  std::int64_t longest_ticks = 1;  // the longest frame's shown ticks
  bool fixed_palette = false;      // GIF: every frame in `palette`'s colours
  GifPalette palette;
  ColourIndex palette_index;
};

struct FilmState;  // FFmpeg's contexts and the frame buffers (film_writer.cpp)

struct FilmWriter {
  std::unique_ptr<FilmState> state;
  // Why the last call failed: a phrase such as "cannot write the film: no
  // space left on device", with the library's words where it gave any.
  std::string failure;

  FilmWriter();
  ~FilmWriter();  // abandons a film not finished
  FilmWriter(const FilmWriter&) = delete;
  FilmWriter& operator=(const FilmWriter&) = delete;
};

// Opens the encoder and the muxer and creates the temporary file beside
// `output`. Returns 1, or 0 with nothing left on disk.
int open_film(FilmWriter& film, const std::string& output, const FilmPlan& plan);

// Encodes one picture of the plan's size, shown `ticks` (at least 1).
// Returns 1, or 0 after which only abandon_film is left.
int add_film_frame(FilmWriter& film, const Picture& picture, std::int64_t ticks);

// Drains the encoder, writes the trailer and closes the file, every step
// checked. Returns 1 with the whole film under its temporary name; on
// failure the temporary file is gone.
int complete_film(FilmWriter& film);

// Renames the completed film over the final name, unless that name leads
// to `keep`. Returns 1 once the film is in place; on failure the temporary
// file is gone and the final name is as it was.
int place_film(FilmWriter& film, const platform::FileIdentity& keep);

// Removes the temporary file, if there is one, and frees everything.
void abandon_film(FilmWriter& film);
