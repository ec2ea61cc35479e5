// Decoder of the first picture's BODY into the planar frame buffers.
//
// The BODY holds `h` image rows, top first; each is the plane rows of
// planes 0 to nPlanes - 1, then one mask row when masking is exactly 1.
// Each plane or mask row is `row_bytes` bytes unpacked. With compression 1
// every row is packed by itself with ByteRun1:
//
//   control c     meaning                          body bytes   row bytes
//   0 .. 127      literal: copy the next c + 1     c + 2        c + 1
//   129 .. 255    run: repeat the next byte        2            257 - c
//   128           no operation                     1            0
//
// A literal or run that passes the end of its row fails the decode, as does
// a row that needs bytes beyond the end of the body.
#include <algorithm>
#include <cstring>

#include "movie/loader.h"

namespace {

// The rows of one image row in the body, mask row included.
std::uint64_t body_rows_per_image_row(const BitMapHeader& bmhd) {
  return std::uint64_t{bmhd.nPlanes} + (bmhd.masking == 1 ? 1 : 0);
}

// The fewest body bytes a row of `row_bytes` can take: plain, all of them;
// packed, one 128-byte run (2 bytes) per started 128 bytes.
std::uint64_t fewest_bytes_per_row(std::uint8_t compression, std::int32_t row_bytes) {
  const auto n = static_cast<std::uint64_t>(row_bytes);
  return compression == 0 ? n : 2 * ((n + 127) / 128);
}

// h rows x nPlanes plane rows x row_bytes.
std::uint64_t frame_buffer_size(const Movie& movie) {
  return std::uint64_t{movie.bmhd.h} * static_cast<std::uint64_t>(movie.row_bytes) * movie.bmhd.nPlanes;
}

ByteCursor body_from_cursor(const Movie& movie) {
  return ByteCursor{movie.body_cursor, movie.body.data() + movie.body.size()};
}

template <bool Write>
int byterun1_walk(ByteCursor& source, std::uint8_t* target, std::int32_t length) {
  ByteCursor p = source;
  std::int32_t remaining = length;
  while (remaining > 0) {
    std::uint8_t c = 0;
    if (!p.take_byte(&c)) return 0;
    if (c < 128) {
      const std::int32_t n = c + 1;
      const std::uint8_t* literal = nullptr;
      if (n > remaining || !p.take(static_cast<std::uint64_t>(n), &literal)) return 0;
      if constexpr (Write) target = std::copy_n(literal, n, target);
      remaining -= n;
    } else if (c > 128) {
      const std::int32_t n = 257 - c;
      std::uint8_t value = 0;
      if (n > remaining || !p.take_byte(&value)) return 0;
      if constexpr (Write) target = std::fill_n(target, n, value);
      remaining -= n;
    }
  }
  source = p;
  return 1;
}

}  // namespace

int byterun1_unpack(ByteCursor& source, std::uint8_t* target, std::int32_t length) {
  return byterun1_walk<true>(source, target, length);
}

int byterun1_skip(ByteCursor& source, std::int32_t length) {
  return byterun1_walk<false>(source, nullptr, length);
}

int decode_body_row(Movie& movie) {
  const BitMapHeader& bmhd = movie.bmhd;
  const auto row_bytes = static_cast<std::size_t>(movie.row_bytes);
  const std::size_t planes_size = bmhd.nPlanes * row_bytes;
  ByteCursor body = body_from_cursor(movie);

  if (bmhd.compression == 0) {
    const std::size_t mask_size = bmhd.masking == 1 ? row_bytes : 0;
    const std::uint8_t* rows = nullptr;
    if (!body.take(planes_size + mask_size, &rows)) return 0;
    if (planes_size > 0) std::memcpy(movie.decode_cursor, rows, planes_size);
    movie.decode_cursor += planes_size;
  } else {
    // ByteRun1; decode_first_frame has refused every other compression.
    for (int plane = 0; plane < bmhd.nPlanes; ++plane) {
      if (!byterun1_unpack(body, movie.decode_cursor, movie.row_bytes)) return 0;
      movie.decode_cursor += row_bytes;
    }
    if (bmhd.masking == 1 && !byterun1_skip(body, movie.row_bytes)) return 0;
  }
  movie.body_cursor = body.next;
  return 1;
}

int first_frame_fits_body(const Movie& movie) {
  // A body too short for its rows cannot decode: refuse it before the
  // buffers are made, so that a tiny file claiming a huge picture costs
  // nothing. The bound is the fewest bytes any valid body could use.
  const BitMapHeader& bmhd = movie.bmhd;
  if (bmhd.h > 0 && bmhd.compression > 1) return 0;
  const std::uint64_t fewest = std::uint64_t{bmhd.h} * body_rows_per_image_row(bmhd) *
                               fewest_bytes_per_row(bmhd.compression, movie.row_bytes);
  return movie.body.size() >= fewest ? 1 : 0;
}

int make_frame_buffers(Movie& movie) {
  // At most 65535 rows x 8 planes x 8192 bytes: 4 GiB, more than a 32-bit
  // process can hold.
  const std::uint64_t size = frame_buffer_size(movie);
  if (size > movie.front.max_size()) return 0;
  movie.front.assign(static_cast<std::size_t>(size), 0);
  movie.back.assign(static_cast<std::size_t>(size), 0);
  return 1;
}

int decode_first_frame(Movie& movie) {
  if (!first_frame_fits_body(movie)) return 0;
  if (movie.front.size() != frame_buffer_size(movie) || movie.back.size() != movie.front.size()) {
    if (!make_frame_buffers(movie)) return 0;
  }
  movie.decode_cursor = movie.front.data();
  movie.body_cursor = movie.body.data();
  for (int row = 0; row < movie.bmhd.h; ++row) {
    if (!decode_body_row(movie)) return 0;
  }
  std::copy(movie.front.begin(), movie.front.end(), movie.back.begin());
  return 1;
}
