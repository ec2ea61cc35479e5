// Uncompressed 24-bit BMP files. All numbers little-endian:
//
//   offset  size  field                      offset  size  field
//   0       2     bfType "BM"                30      4     biCompression 0
//   2       4     bfSize = 54 + image_size   34      4     biSizeImage
//   6       4     bfReserved1, 2 = 0         38      16    pels per metre, colours: 0
//   10      4     bfOffBits = 54             54            h rows of `stride`
//   14      4     biSize = 40                              bytes, bottom row
//   18      4     biWidth                                  first, each pixel
//   22      4     biHeight (positive)                      blue, green, red,
//   26      2     biPlanes = 1                             zero padded to a
//   28      2     biBitCount = 24                          multiple of 4
#include <cstring>
#include <new>
#include <span>

#include "output/output_internal.h"
#include "output/whole_file.h"

namespace {

constexpr std::int32_t kInfoHeaderSize = 40;

void put_le16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_le32(std::uint8_t* at, std::uint32_t value) {
  put_le16(at, value & 0xFFFF);
  put_le16(at + 2, value >> 16);
}

}  // namespace

int create_dib(std::uint32_t width, std::uint32_t height, Dib& dib) {
  const std::uint64_t stride = (3 * std::uint64_t{width} + 3) & ~std::uint64_t{3};
  const std::uint64_t image_size = stride * height;
  // bfSize must hold the whole file: 54 header bytes and the rows.
  if (kFileHeaderSize + kInfoHeaderSize + image_size > 0xFFFFFFFFu) return 0;
  try {
    dib.header.assign(kInfoHeaderSize, 0);
    dib.pixels.assign(static_cast<std::size_t>(image_size), 0);
  } catch (const std::bad_alloc&) {
    dib = Dib{};
    return 0;
  }
  dib.header_size = kInfoHeaderSize;
  dib.image_size = static_cast<std::uint32_t>(image_size);
  dib.stride = static_cast<std::int32_t>(stride);

  std::uint8_t* h = dib.header.data();
  put_le32(h + 0, kInfoHeaderSize);
  put_le32(h + 4, width);
  put_le32(h + 8, height);
  put_le16(h + 12, 1);
  put_le16(h + 14, 24);
  put_le32(h + 20, dib.image_size);
  return 1;
}

std::array<std::uint8_t, kFileHeaderSize> make_file_header(const Dib& dib) {
  std::array<std::uint8_t, kFileHeaderSize> header{};
  const auto offset = static_cast<std::uint32_t>(kFileHeaderSize + dib.header_size);
  put_le16(header.data(), 0x4D42);
  put_le32(header.data() + 2, offset + dib.image_size);
  put_le32(header.data() + 10, offset);
  return header;
}

namespace {

std::uint32_t load_u32(const std::uint8_t* at) {
  std::uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

void store_u32(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, 4); }

// One row of colours into BMP order, blue, green, red, four pixels (twelve
// bytes, three words) at a time. Words are little-endian: byte 0 lowest.
void interleave_row(const std::uint8_t* __restrict red, const std::uint8_t* __restrict green,
                    const std::uint8_t* __restrict blue, std::uint8_t* __restrict out, std::size_t w) {
  std::size_t x = 0;
  for (; x + 4 <= w; x += 4, out += 12) {
    const std::uint32_t r = load_u32(red + x), g = load_u32(green + x), b = load_u32(blue + x);
    // B0 G0 R0 B1 | G1 R1 B2 G2 | R2 B3 G3 R3
    store_u32(out, (b & 0xFF) | (g & 0xFF) << 8 | (r & 0xFF) << 16 | (b & 0xFF00) << 16);
    store_u32(out + 4, (g >> 8 & 0xFF) | (r & 0xFF00) | (b & 0xFF0000) | (g & 0xFF0000) << 8);
    store_u32(out + 8, (r >> 16 & 0xFF) | (b >> 16 & 0xFF00) | (g >> 8 & 0xFF0000) | (r & 0xFF000000));
  }
  for (; x < w; ++x, out += 3) {
    out[0] = blue[x];
    out[1] = green[x];
    out[2] = red[x];
  }
}

// True when the Dib shows rows of this very picture, coloured the same way,
// so that an unchanged row need not be rendered again. Otherwise the record
// is set up for `movie` (its rows not yet valid); false when it cannot be.
bool shows_same_picture(const Movie& movie, const ColourTable& colours, ShownFrame& shown) {
  const std::uint32_t ham = movie.view_modes & MODE_HAM;
  if (shown.valid && shown.w == movie.bmhd.w && shown.h == movie.bmhd.h && shown.nPlanes == movie.bmhd.nPlanes &&
      shown.row_bytes == movie.row_bytes && shown.ham == ham && shown.colours == colours &&
      shown.planes.size() == movie.front.size()) {
    return true;
  }
  shown.valid = false;
  // The copy is one more planar buffer; past 8 MiB (a picture of some
  // 2900 x 2900 in 8 planes) every row is rendered instead, so that memory
  // stays within the two planar buffers, the Dib and a few MiB.
  constexpr std::size_t kLargestCopy = 8u << 20;
  if (movie.front.size() > kLargestCopy) {
    shown.planes = {};
    return false;
  }
  try {
    shown.planes.resize(movie.front.size());
  } catch (const std::bad_alloc&) {
    shown.planes = {};
    return false;
  }
  shown.colours = colours;
  shown.ham = ham;
  shown.w = movie.bmhd.w;
  shown.h = movie.bmhd.h;
  shown.nPlanes = movie.bmhd.nPlanes;
  shown.row_bytes = movie.row_bytes;
  return false;
}

// The byte columns in which two picture rows of `planes` plane rows
// differ: [first, end), empty when the rows are equal.
struct ColumnSpan {
  std::size_t first, end;
};

// The first byte at which two blocks of n bytes differ, n when none does;
// eight bytes at a time.
std::size_t first_difference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return i + static_cast<std::size_t>(__builtin_ctzll(x ^ y)) / 8;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// One past the last byte at which they differ, 0 when none does.
std::size_t last_difference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::size_t end = n;
  for (; end >= 8; end -= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + end - 8, 8);
    std::memcpy(&y, b + end - 8, 8);
    if (x != y) return end - static_cast<std::size_t>(__builtin_clzll(x ^ y)) / 8;
  }
  while (end > 0 && a[end - 1] == b[end - 1]) --end;
  return end;
}

ColumnSpan changed_columns(const std::uint8_t* a, const std::uint8_t* b, std::size_t planes, std::size_t row_bytes) {
  if (std::memcmp(a, b, planes * row_bytes) == 0) return {0, 0};
  ColumnSpan span{row_bytes, 0};
  for (std::size_t k = 0; k < planes; ++k, a += row_bytes, b += row_bytes) {
    const std::size_t first = first_difference(a, b, span.first);
    if (first < span.first) span.first = first;
    const std::size_t end = last_difference(a + span.end, b + span.end, row_bytes - span.end);
    if (end > 0) span.end += end;
  }
  return span;
}

}  // namespace

void render_frame(Movie& movie, Dib& dib) {
  const int h = movie.bmhd.h;
  const auto stride = static_cast<std::size_t>(dib.stride);
  const auto row_bytes = static_cast<std::size_t>(movie.row_bytes);
  const std::size_t planes = movie.bmhd.nPlanes;
  const std::size_t row_size = planes * row_bytes;
  ShownFrame& shown = dib.shown;
  const ColourTable colours = build_colour_lookup(movie);
  const bool keep_unchanged = shows_same_picture(movie, colours, shown);
  const bool track = shown.planes.size() == movie.front.size();
  for (int i = 0; i < h; ++i) {
    const int row = h - 1 - i;
    const std::size_t offset = static_cast<std::size_t>(row) * row_size;
    ColumnSpan span{0, row_bytes};
    if (keep_unchanged) {
      span = row_size == 0 ? ColumnSpan{0, 0}
                           : changed_columns(&shown.planes[offset], &movie.front[offset], planes, row_bytes);
      if (span.first == span.end) continue;
    }
    const auto [first, end] = render_row_columns(movie, colours, row, span.first, span.end);
    if (first < end) {
      interleave_row(movie.red + first, movie.green + first, movie.blue + first,
                     dib.pixels.data() + static_cast<std::size_t>(i) * stride + 3 * first, end - first);
    }
    // Outside the span all planes are equal already, so one copy from the
    // first plane's first changed column to the last plane's last serves.
    if (track && row_size > 0) {
      const std::size_t at = offset + span.first;
      std::memcpy(&shown.planes[at], &movie.front[at], (planes - 1) * row_bytes + span.end - span.first);
    }
  }
  shown.valid = track;
}

int write_bmp_frame(const std::string& name, Movie& movie, Dib& dib) {
  const auto file_header = make_file_header(dib);
  render_frame(movie, dib);
  const std::span<const std::uint8_t> parts[] = {file_header, dib.header, dib.pixels};
  return save_whole_file(name, parts, movie.file);
}
