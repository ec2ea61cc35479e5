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

#include "movie/failure_text.h"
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

// ---- The words of a failure (see loader.h) --------------------------------------

// A place in the body: its offset in the file, or in the body when the
// body is not a view of the record's file bytes (as in a record built by
// hand).
std::string body_place(const Movie& movie, const std::uint8_t* p) {
  if (failure_text::in_file(movie, p)) return "byte " + failure_text::number(failure_text::offset(movie, p));
  return "byte " + failure_text::number(static_cast<std::uint64_t>(p - movie.body.data())) + " of the BODY";
}

// Where a ByteRun1 row of `length` bytes fails to decode: at the control
// byte whose literal or run passes the row's end (`overrun`), or where the
// body ends.
struct RowFault {
  const std::uint8_t* at = nullptr;
  bool overrun = false;
};

RowFault byterun1_fault(ByteCursor& p, std::int32_t length) {
  std::int32_t remaining = length;
  while (remaining > 0) {
    const std::uint8_t* control = p.next;
    std::uint8_t c = 0;
    if (!p.take_byte(&c)) return {p.end, false};
    if (c == 128) continue;
    const std::int32_t n = c < 128 ? c + 1 : 257 - c;
    if (n > remaining) return {control, true};
    if (!p.has(c < 128 ? static_cast<std::uint64_t>(n) : 1)) return {p.end, false};
    p.skip(c < 128 ? static_cast<std::uint64_t>(n) : 1);
    remaining -= n;
  }
  return {};
}

// Picture row `row` (from 0) did not decode from the body at `at`.
std::string row_failure_detail(const Movie& movie, const BodyPosition& at, int row) {
  const BitMapHeader& bmhd = movie.bmhd;
  const std::string which = " (row " + failure_text::number(static_cast<std::uint64_t>(row) + 1) + " of the picture)";
  const std::uint8_t* body_end = movie.body.data() + movie.body.size();
  if (bmhd.compression == 0) return "the BODY ends at " + body_place(movie, body_end) + ", inside a plane row" + which;
  ByteCursor body = at.body;
  const int rows = bmhd.nPlanes + (bmhd.masking == 1 ? 1 : 0);
  for (int plane = 0; plane < rows; ++plane) {
    const RowFault fault = byterun1_fault(body, movie.row_bytes);
    if (fault.at == nullptr) continue;
    const std::string kind = plane < bmhd.nPlanes ? "plane row" : "mask row";
    if (fault.overrun) {
      return "the BODY's ByteRun1 code at " + body_place(movie, fault.at) + " runs past the end of its " + kind + which;
    }
    return "the BODY ends at " + body_place(movie, body_end) + ", inside a " + kind + which;
  }
  return "the BODY does not decode" + which;
}

}  // namespace

std::string body_misfit_detail(const Movie& movie) {
  const BitMapHeader& bmhd = movie.bmhd;
  if (bmhd.h > 0 && bmhd.compression > 1) {
    return "the BMHD gives compression " + failure_text::number(bmhd.compression) +
           "; only 0 (none) and 1 (ByteRun1) are read";
  }
  const std::uint64_t fewest = std::uint64_t{bmhd.h} * body_rows_per_image_row(bmhd) *
                               fewest_bytes_per_row(bmhd.compression, movie.row_bytes);
  return "the BODY holds " + failure_text::number(movie.body.size()) + " bytes; the picture needs at least " +
         failure_text::number(fewest);
}

int byterun1_unpack(ByteCursor& source, std::uint8_t* target, std::int32_t length) {
  return byterun1_walk<true>(source, target, length);
}

int byterun1_skip(ByteCursor& source, std::int32_t length) {
  return byterun1_walk<false>(source, nullptr, length);
}

BodyPosition body_start(Movie& movie) { return {ByteCursor::over(movie.body), movie.front.data()}; }

int decode_body_row(Movie& movie, BodyPosition& at) {
  const BitMapHeader& bmhd = movie.bmhd;
  const auto row_bytes = static_cast<std::size_t>(movie.row_bytes);
  const std::size_t planes_size = bmhd.nPlanes * row_bytes;
  ByteCursor body = at.body;
  std::uint8_t* target = at.target;

  if (bmhd.compression == 0) {
    const std::size_t mask_size = bmhd.masking == 1 ? row_bytes : 0;
    const std::uint8_t* rows = nullptr;
    if (!body.take(planes_size + mask_size, &rows)) return 0;
    if (planes_size > 0) std::memcpy(target, rows, planes_size);
    target += planes_size;
  } else {
    // ByteRun1; decode_first_frame has refused every other compression.
    for (int plane = 0; plane < bmhd.nPlanes; ++plane) {
      if (!byterun1_unpack(body, target, movie.row_bytes)) return 0;
      target += row_bytes;
    }
    if (bmhd.masking == 1 && !byterun1_skip(body, movie.row_bytes)) return 0;
  }
  at = {body, target};
  return 1;
}

std::uint64_t fewest_body_bytes(const Movie& movie) {
  const BitMapHeader& bmhd = movie.bmhd;
  return std::uint64_t{bmhd.h} * body_rows_per_image_row(bmhd) * fewest_bytes_per_row(bmhd.compression, movie.row_bytes);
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

int make_frame_buffers(Movie& movie, std::string* detail) {
  // At most 65535 rows x 8 planes x 8192 bytes: 4 GiB, more than a 32-bit
  // process can hold.
  const std::uint64_t size = frame_buffer_size(movie);
  if (size > movie.front.max_size()) {
    if (detail != nullptr) *detail = failure_text::no_memory("the frames", 2 * size);
    return 0;
  }
  movie.front.assign(static_cast<std::size_t>(size), 0);
  movie.back.assign(static_cast<std::size_t>(size), 0);
  return 1;
}

int decode_first_frame(Movie& movie, BodyPosition& at, std::string* detail) {
  std::string unasked;
  std::string& words = detail != nullptr ? *detail : unasked;
  if (!first_frame_fits_body(movie)) {
    words = body_misfit_detail(movie);
    return 0;
  }
  if (movie.front.size() != frame_buffer_size(movie) || movie.back.size() != movie.front.size()) {
    if (!make_frame_buffers(movie, detail)) return 0;
  }
  at = body_start(movie);
  for (int row = 0; row < movie.bmhd.h; ++row) {
    if (!decode_body_row(movie, at)) {
      words = row_failure_detail(movie, at, row);
      return 0;
    }
  }
  std::copy(movie.front.begin(), movie.front.end(), movie.back.begin());
  return 1;
}

int decode_first_frame(Movie& movie, std::string* detail) {
  BodyPosition at;
  return decode_first_frame(movie, at, detail);
}
