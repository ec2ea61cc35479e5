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
#include "output/bmp_writer.h"

#include <span>

#include "output/whole_file.h"

namespace {

constexpr std::int32_t kFileHeaderSize = 14;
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
  const std::uint64_t offset = kFileHeaderSize + kInfoHeaderSize;
  // bfSize must hold the whole file: 54 header bytes and the rows.
  if (offset + image_size > 0xFFFFFFFFu) return 0;
  dib = Dib{};
  // A 32-bit process holds less than a 4 GiB file.
  if (offset + image_size > dib.file.max_size()) return 0;
  dib.file.assign(static_cast<std::size_t>(offset + image_size), 0);
  dib.header_size = kInfoHeaderSize;
  dib.header = std::span(dib.file).subspan(kFileHeaderSize, kInfoHeaderSize);
  dib.pixels = std::span(dib.file).subspan(static_cast<std::size_t>(offset));
  dib.image_size = static_cast<std::uint32_t>(image_size);
  dib.stride = static_cast<std::int32_t>(stride);

  std::uint8_t* f = dib.file.data();
  put_le16(f + 0, 0x4D42);
  put_le32(f + 2, static_cast<std::uint32_t>(offset + image_size));
  put_le32(f + 10, static_cast<std::uint32_t>(offset));
  std::uint8_t* h = dib.header.data();
  put_le32(h + 0, kInfoHeaderSize);
  put_le32(h + 4, width);
  put_le32(h + 8, height);
  put_le16(h + 12, 1);
  put_le16(h + 14, 24);
  put_le32(h + 20, dib.image_size);
  return 1;
}

int write_bmp_frame(const std::string& name, const Movie& movie, const Dib& dib) {
  return save_whole_file(name, dib.file, movie.file);
}
