// The in-memory movie record and its companion records.
//
// One Movie exists per conversion. The loader fills it, the body decoder
// gives it its two planar frame buffers, the delta player and the
// renderers work on it, and free_movie releases it with everything it owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "movie/byte_cursor.h"
#include "platform/platform.h"

// The 20-byte BMHD record of an ILBM picture, in host byte order, with the
// field names of the IFF ILBM standard.
struct BitMapHeader {
  std::uint16_t w = 0;  // width in pixels; 0 counts as a missing header
  std::uint16_t h = 0;  // height in rows
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint8_t nPlanes = 0;      // 0 to 8 in a loaded movie
  std::uint8_t masking = 0;      // 1: a mask row follows each BODY image row
  std::uint8_t compression = 0;  // 0 plain, 1 ByteRun1
  std::uint8_t pad1 = 0;
  std::uint16_t transparentColor = 0;
  std::uint8_t xAspect = 0;
  std::uint8_t yAspect = 0;
  std::int16_t pageWidth = 0;
  std::int16_t pageHeight = 0;
};

// Display-mode bits of the CAMG word that the converter acts on.
inline constexpr std::uint32_t MODE_HAM = 0x800;
inline constexpr std::uint32_t MODE_EXTRA_HALFBRITE = 0x80;
inline constexpr std::uint32_t MODE_INTERLACE = 0x4;

// One DLTA chunk. `data` is a view of the chunk's padded data in the
// movie's file bytes (only as much as the file holds: a movie whose last
// delta runs past the end of the file does not load, so in a loaded movie
// it is the whole padded size).
struct DeltaChunk {
  std::uint32_t size = 0;  // the size as stored in the file, not padded
  std::span<const std::uint8_t> data;
};

// One text chunk: its identifier, its data without the pad byte (a view
// into the movie's file bytes, as far as the file holds it) and the
// offset of its chunk header in the file.
struct TextChunk {
  char id[5] = {};
  std::span<const std::uint8_t> text;
  std::uint64_t at = 0;
};

// One ANSQ entry; both words are signed 16-bit.
struct SequenceEntry {
  std::int16_t delta_index = 0;
  std::int16_t duration = 0;
};

// The whole movie file and the output images live in large blocks from the
// platform (aligned for huge pages, left unset until filled).
using FileBytes = platform::LargeBytes;
using FileIdentity = platform::FileIdentity;

// Planar frame buffers (`front`, `back`) hold `h` picture rows; each row is
// `nPlanes` plane rows of `row_bytes` bytes, plane 0 first. Bit 7 of a byte
// is the leftmost of its eight pixels, and plane p gives bit p of a pixel
// value.
//
// The whole movie file is held in `file_bytes`, read once; the BODY and the
// deltas are views into it, so it lives as long as the record.
struct Movie {
  std::string path;
  FileIdentity file;  // known when loaded from a named file
  FileBytes file_bytes;

  BitMapHeader bmhd;
  std::uint32_t view_modes = 0;
  bool has_camg = false;  // the picture has a CAMG chunk (view_modes is 0 without one)

  std::int32_t palette_count = 0;
  std::vector<std::uint8_t> palette;  // palette_count entries of r, g, b

  // The text chunks (NAME, AUTH, ANNO, "(c) ") of the first picture and
  // those after the ANSQ inside the FORM ANIM, in file order.
  std::vector<TextChunk> texts;

  std::span<const std::uint8_t> body;         // view into file_bytes
  std::int32_t row_bytes = 0;

  std::vector<std::uint8_t> front;
  std::vector<std::uint8_t> back;

  std::vector<DeltaChunk> deltas;
  std::int32_t delta_count = 0;

  // The ANSQ chunk announces `sequence_count` entries. Those the file
  // holds, wholly or in part, are read where they stand: `sequence_bytes`
  // is a view of them in file_bytes, four bytes an entry (the missing
  // bytes of a cut entry are zero), so that a movie of a hundred million
  // entries costs no more than its file. Entries made rather than read (a
  // salvage's own order, a test's) are held in `sequence` instead, with
  // the view empty. Past the entries held, an entry reads as 0, 0 (see
  // sequence_entry).
  std::span<const std::uint8_t> sequence_bytes;
  std::vector<SequenceEntry> sequence;
  std::int32_t sequence_count = 0;

  // A movie recovered from a damaged file with no delta left shows its
  // first picture alone (salvage.h); a loaded movie never does.
  bool first_picture_only = false;
};

// Releases a Movie and everything it owns; accepts a partly built record
// or none.
void free_movie(Movie* movie);

struct MovieDeleter {
  void operator()(Movie* movie) const { free_movie(movie); }
};
// The owning handle: whoever holds it owns the Movie, and dropping it
// releases the record through free_movie.
using MoviePtr = std::unique_ptr<Movie, MovieDeleter>;

// The bytes of one plane row of a picture `w` pixels wide: 2 x ceil(w / 16),
// whole 16-bit words, at most 8192.
inline std::int32_t row_bytes_for_width(std::uint16_t w) { return (std::int32_t{w} + 15) / 16 * 2; }

// The sequence entries the movie holds (the file's, or those made for it).
std::int64_t held_sequence_entries(const Movie& movie);

// Sequence entry j (0 to sequence_count - 1); an entry the file did not
// hold is 0, 0.
SequenceEntry sequence_entry(const Movie& movie, std::int32_t j);

// The frames a movie yields, in the order it plays them:
//
//   frame 1        the first picture as decoded, duration 2
//   frame 2        delta 0 applied, duration 2
//   frame j + 3    the delta and duration of sequence entry j
//
// so there are sequence_count + 2 of them (only frame 1 in a recovered
// movie without deltas).
inline std::int64_t frame_count(const Movie& movie) {
  return movie.first_picture_only ? 1 : std::int64_t{movie.sequence_count} + 2;
}

// What makes one frame. `delta_index` may name a delta the movie lacks
// (negative, or delta_count or more): that frame repeats the one before.
struct FrameSource {
  bool first_picture = false;  // frame 1: no delta
  std::int16_t delta_index = 0;
  std::int16_t duration = 0;
};

// Frame k's source, k from 1 to frame_count(movie).
FrameSource frame_source(const Movie& movie, std::int64_t frame);
