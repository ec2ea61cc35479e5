// CRC-32, sixteen bytes a step: table k gives the CRC contribution of a
// byte followed by k zero bytes, so sixteen look-ups, one per byte of the
// step, replace sixteen rounds of the bytewise loop.
#include "embedding/crc32.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/allocation.h"

namespace {

using Crc32Tables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr Crc32Tables make_crc32_tables() {
  Crc32Tables tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t k = 1; k < 16; ++k) {
    for (std::size_t n = 0; n < 256; ++n) {
      const std::uint32_t before = tables[k - 1][n];
      tables[k][n] = (before >> 8) ^ tables[0][before & 0xFFu];
    }
  }
  return tables;
}

constexpr Crc32Tables crc32_tables = make_crc32_tables();

// Four bytes as a little-endian word, by value.
std::uint32_t le32_at(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
  const auto& t = crc32_tables;
  std::uint32_t c = 0xFFFFFFFFu;
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 16; left -= 16, p += 16) {
    const std::uint32_t a = c ^ le32_at(p);
    const std::uint32_t b = le32_at(p + 4);
    const std::uint32_t d = le32_at(p + 8);
    const std::uint32_t e = le32_at(p + 12);
    c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
        t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
        t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^ t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^
        t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^ t[0][e >> 24];
  }
  for (; left > 0; --left, ++p) c = t[0][(c ^ *p) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

namespace {

// A linear map of 32-bit CRC registers over GF(2): column j is the image
// of bit j alone, and the image of a register the XOR of the columns of its
// set bits.
using Crc32Map = std::array<std::uint32_t, 32>;

std::uint32_t apply_map(const Crc32Map& map, std::uint32_t crc) {
  std::uint32_t out = 0;
  for (std::size_t j = 0; crc != 0; ++j, crc >>= 1) {
    if ((crc & 1u) != 0) out ^= map[j];
  }
  return out;
}

// `first` after `second`: the map of both steps, one then the other.
Crc32Map compose_maps(const Crc32Map& first, const Crc32Map& second) {
  Crc32Map out{};
  for (std::size_t j = 0; j < 32; ++j) out[j] = apply_map(first, second[j]);
  return out;
}

// The map of feeding `size` zero bytes to the register.
Crc32Map zero_bytes_map(std::uint64_t size) {
  // One zero bit: the register shifts right one place, and the polynomial
  // is added when the bit shifted out was set.
  Crc32Map power{};
  power[0] = 0xEDB88320u;
  for (std::size_t j = 1; j < 32; ++j) power[j] = std::uint32_t{1} << (j - 1);
  for (int k = 0; k < 3; ++k) power = compose_maps(power, power);  // one zero byte
  Crc32Map out{};
  for (std::size_t j = 0; j < 32; ++j) out[j] = std::uint32_t{1} << j;  // no bytes
  // Powers of one map commute, so the squares are taken in any order.
  for (; size != 0; size >>= 1) {
    if ((size & 1u) != 0) out = compose_maps(power, out);
    power = compose_maps(power, power);
  }
  return out;
}

}  // namespace

std::uint32_t crc32_combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_size) {
  return apply_map(zero_bytes_map(second_size), first) ^ second;
}

Crc32Shift crc32_shift_for(std::uint64_t second_size) {
  const Crc32Map map = zero_bytes_map(second_size);
  Crc32Shift shift;
  for (std::size_t k = 0; k < 4; ++k) {
    for (std::uint32_t b = 0; b < 256; ++b) shift.tables[k][b] = apply_map(map, b << (8 * k));
  }
  return shift;
}

int start_frame_crcs(const FrameCursor& run, FrameCrcs& crcs) {
  crcs = FrameCrcs{};
  if (run.movie == nullptr) return 0;
  const Dib& dib = run.render.images[0];
  const std::size_t rows = run.movie->bmhd.h;
  const auto stride = static_cast<std::size_t>(dib.stride);
  crcs.pieces_per_row = (stride + kCrcPieceBytes - 1) / kCrcPieceBytes;
  const bool made = platform::try_allocating([&] {
    for (std::size_t i = 0; i < 2; ++i) {
      crcs.pieces[i].assign(rows * crcs.pieces_per_row, 0);
      crcs.stale[i].assign(rows * crcs.pieces_per_row, 1);
    }
  });
  if (!made) {
    crcs = FrameCrcs{};
    return 0;
  }
  // The headers are the bytes of the file before its pixels, the same in
  // both images and every frame.
  crcs.header = crc32_of(std::span<const std::uint8_t>(dib.file).first(dib.file.size() - dib.image_size));
  crcs.piece_shift = crc32_shift_for(kCrcPieceBytes);
  crcs.last_piece_bytes = stride - (crcs.pieces_per_row - 1) * kCrcPieceBytes;
  crcs.last_piece_shift = crc32_shift_for(crcs.last_piece_bytes);
  return 1;
}

void note_rows_to_redo(const FrameCursor& run, FrameCrcs& crcs) {
  if (run.movie == nullptr || crcs.pieces_per_row == 0) return;
  const Movie& movie = *run.movie;
  const FrontImage image = front_image(run.render, movie);
  std::vector<std::uint8_t>& stale = crcs.stale[image.index];
  const bool followed = crcs.noted[image.index] == run.render.renders[image.index];
  crcs.noted[image.index] = run.render.renders[image.index] + 1;  // the render about to be made
  if (image.whole || !followed) {
    std::fill(stale.begin(), stale.end(), std::uint8_t{1});
    return;
  }
  const ChangedRows& changed = run.render.changed[image.index];
  const std::size_t rows = movie.bmhd.h;
  const std::size_t per_row = crcs.pieces_per_row;
  const bool ham = run.render.colours.ham;
  for (std::size_t row = 0; row < rows; ++row) {
    const std::uint64_t* bits = changed.bits.data() + row * changed.words_per_row;
    // Picture row `row` is file row rows - 1 - row.
    std::uint8_t* row_stale = stale.data() + (rows - 1 - row) * per_row;
    std::size_t first = first_marked_group(bits, changed.groups, 0);
    while (first < changed.groups) {
      const std::size_t end = first_unmarked_group(bits, changed.groups, first);
      // Group g is byte columns g x 2^group_shift onward, eight pixels of
      // three bytes each a column. A HAM row is redone to its end.
      const std::size_t from = 24 * (first << changed.group_shift) / kCrcPieceBytes;
      const std::size_t to = ham ? per_row : std::min(per_row, (24 * (end << changed.group_shift) + kCrcPieceBytes - 1) / kCrcPieceBytes);
      std::fill(row_stale + std::min(from, per_row), row_stale + to, std::uint8_t{1});
      if (ham) break;
      first = first_marked_group(bits, changed.groups, end);
    }
  }
}

std::uint32_t frame_crc32(const FrameCursor& run, FrameCrcs& crcs) {
  if (run.shown == nullptr) return 0;
  const Dib& dib = *run.shown;
  const std::size_t rows = run.movie->bmhd.h;
  const std::size_t per_row = crcs.pieces_per_row;
  if (per_row == 0) return crc32_of(dib.file);
  const auto index = static_cast<std::size_t>(run.shown - run.render.images.data());
  std::uint32_t* pieces = crcs.pieces[index].data();
  std::uint8_t* stale = crcs.stale[index].data();
  if (crcs.noted[index] != run.render.renders[index]) {
    // Rendered without its rows noted: all of them may be new.
    std::fill_n(stale, rows * per_row, std::uint8_t{1});
    crcs.noted[index] = run.render.renders[index];
  }
  const auto stride = static_cast<std::size_t>(dib.stride);
  std::uint32_t crc = crcs.header;
  for (std::size_t row = 0; row < rows; ++row) {
    const std::uint8_t* row_pixels = dib.pixels.data() + row * stride;
    for (std::size_t k = 0; k < per_row; ++k, ++pieces, ++stale) {
      const bool last = k + 1 == per_row;
      if (*stale != 0) {
        *pieces = crc32_of({row_pixels + k * kCrcPieceBytes, last ? crcs.last_piece_bytes : kCrcPieceBytes});
        *stale = 0;
      }
      crc = crc32_append(last ? crcs.last_piece_shift : crcs.piece_shift, crc, *pieces);
    }
  }
  return crc;
}
