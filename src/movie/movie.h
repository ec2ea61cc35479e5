// The in-memory movie record and its companion records.
//
// One Movie exists per conversion. The loader fills it, the body decoder
// gives it its two planar frame buffers, the delta player and the row
// renderer work on it, and free_movie releases it with everything it owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include "movie/byte_cursor.h"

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

// One ANSQ entry; both words are signed 16-bit.
struct SequenceEntry {
  std::int16_t delta_index = 0;
  std::int16_t duration = 0;
};

// Blocks for a whole movie file and for the output images. A large block
// (512 KiB or more) is aligned to 2 MiB and offered to the kernel for huge
// pages, so that reading a file of many megabytes costs a few page faults
// instead of thousands, and the scattered rows of an image miss the TLB
// less; a resize leaves the new bytes unset, since the read fills them.
void* allocate_file_block(std::size_t size);
void free_file_block(void* block, std::size_t size);

template <typename T>
struct FileBlockAllocator {
  using value_type = T;
  FileBlockAllocator() = default;
  template <typename U>
  FileBlockAllocator(const FileBlockAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_file_block(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { free_file_block(p, n * sizeof(T)); }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;  // left unset
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const FileBlockAllocator<U>&) const noexcept { return true; }
};
using FileBytes = std::vector<std::uint8_t, FileBlockAllocator<std::uint8_t>>;

// The file a movie was loaded from, by device and inode, so that no output
// is ever written over it.
struct FileIdentity {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Planar frame buffers (`front`, `back`) hold `h` picture rows; each row is
// `nPlanes` plane rows of `row_bytes` bytes, plane 0 first. Bit 7 of a byte
// is the leftmost of its eight pixels, and plane p gives bit p of a pixel
// value. The renderer's `scratch` block is 32 x `row_bytes` bytes in four
// quarters: the work area, then the red, green and blue rows.
//
// The whole movie file is held in `file_bytes`, read once; the BODY and the
// deltas are views into it, so it lives as long as the record.
struct Movie {
  std::string path;
  FileIdentity file;  // known when loaded from a named file
  FileBytes file_bytes;
  ByteCursor input;  // the reader's position in file_bytes

  std::uint8_t* red = nullptr;    // view into scratch
  std::uint8_t* green = nullptr;  // view into scratch
  std::uint8_t* blue = nullptr;   // view into scratch
  std::vector<std::uint8_t> scratch;

  BitMapHeader bmhd;
  std::uint32_t view_modes = 0;

  std::int32_t palette_count = 0;
  std::vector<std::uint8_t> palette;  // palette_count entries of r, g, b

  std::span<const std::uint8_t> body;         // view into file_bytes
  const std::uint8_t* body_cursor = nullptr;  // view into body
  std::int32_t row_bytes = 0;

  std::vector<std::uint8_t> front;
  std::vector<std::uint8_t> back;
  std::uint8_t* decode_cursor = nullptr;  // view into front

  std::vector<DeltaChunk> deltas;
  std::int32_t delta_count = 0;

  // The ANSQ chunk announces `sequence_count` entries. Only those the file
  // holds, wholly or in part, are stored (the missing bytes of a cut entry
  // are zero); the rest read as 0, 0 (see sequence_entry).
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

// Sets `row_bytes` from the width and lays out the renderer's scratch
// block, with `red`, `green` and `blue` pointing into it.
void set_up_scratch(Movie& movie);

// Sequence entry j (0 to sequence_count - 1); an entry the file did not
// hold is 0, 0.
SequenceEntry sequence_entry(const Movie& movie, std::int32_t j);
