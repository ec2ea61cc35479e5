// The in-memory movie record and its companion records.
//
// One Movie exists per conversion. The loader fills it, the body decoder
// gives it its two planar frame buffers, the delta player and the row
// renderer work on it, and free_movie releases it with everything it owns.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

// One DLTA chunk in memory. `data` holds the chunk's padded size (or, for a
// chunk cut short by the end of the file, what the file held plus the pad
// byte), zero-filled before the file's bytes were read into it.
struct DeltaChunk {
  std::uint32_t size = 0;  // the size as stored in the file, not padded
  std::vector<std::uint8_t> data;
};

// One ANSQ entry; both words are signed 16-bit.
struct SequenceEntry {
  std::int16_t delta_index = 0;
  std::int16_t duration = 0;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Planar frame buffers (`front`, `back`) hold `h` picture rows; each row is
// `nPlanes` plane rows of `row_bytes` bytes, plane 0 first. Bit 7 of a byte
// is the leftmost of its eight pixels, and plane p gives bit p of a pixel
// value. The renderer's `scratch` block is 32 x `row_bytes` bytes in four
// quarters: the work area, then the red, green and blue rows.
struct Movie {
  std::string path;
  std::unique_ptr<std::FILE, FileCloser> file;
  std::int64_t file_size = 0;  // length of the movie file, bounds every read

  std::uint8_t* red = nullptr;    // view into scratch
  std::uint8_t* green = nullptr;  // view into scratch
  std::uint8_t* blue = nullptr;   // view into scratch
  std::vector<std::uint8_t> scratch;

  BitMapHeader bmhd;
  std::uint32_t view_modes = 0;

  std::int32_t palette_count = 0;
  std::vector<std::uint8_t> palette;  // palette_count entries of r, g, b
  // The colour of every pixel value, 0x00BBGGRR, taken from the palette
  // once it is complete; black for a value with no palette entry.
  std::array<std::uint32_t, 256> colours{};

  std::vector<std::uint8_t> body;
  const std::uint8_t* body_cursor = nullptr;  // view into body
  std::int32_t row_bytes = 0;

  std::vector<std::uint8_t> front;
  std::vector<std::uint8_t> back;
  std::uint8_t* decode_cursor = nullptr;  // view into front

  std::vector<DeltaChunk> deltas;
  std::int32_t delta_count = 0;

  // The ANSQ chunk announces `sequence_count` entries. Only those the file
  // actually holds are stored; the rest read as 0, 0 (see sequence_entry).
  std::vector<SequenceEntry> sequence;
  std::int32_t sequence_count = 0;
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

// Fills `colours` from the first palette_count entries of the palette.
void build_colour_lookup(Movie& movie);

// Sequence entry j (0 to sequence_count - 1); an entry the file did not
// hold is 0, 0.
SequenceEntry sequence_entry(const Movie& movie, std::int32_t j);

// Frames a movie yields: the first picture, the frame made by delta 0, and
// one per sequence entry.
inline std::int64_t frame_count(const Movie& movie) {
  return std::int64_t{movie.sequence_count} + 2;
}
