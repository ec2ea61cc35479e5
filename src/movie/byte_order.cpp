#include "movie/byte_order.h"

#include <utility>

int read_be16(const std::uint8_t* bytes) { return bytes[0] << 8 | bytes[1]; }

std::uint32_t read_be32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

void swap_bytes(void* data, int width, int count) {
  auto* group = static_cast<std::uint8_t*>(data);
  if (width < 2) return;
  for (int i = 0; i < count; ++i, group += width) {
    for (int a = 0, b = width - 1; a < b; ++a, --b) std::swap(group[a], group[b]);
  }
}
