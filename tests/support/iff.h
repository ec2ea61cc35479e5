// Building IFF ANIM files in code, for tests, fuzz seeds, benchmarks and the
// example movies. Nothing here uses the converter's own code.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace fixture {

// "<id> <size> <data> [pad]": the size is data.size() unless given.
Bytes chunk(const std::string& id, const Bytes& data);
Bytes chunk_with_size(const std::string& id, std::uint32_t size, const Bytes& data);
// "FORM <size> <type> <chunks...>"
Bytes form(const std::string& type, std::initializer_list<Bytes> chunks);
Bytes form(const std::string& type, const std::vector<Bytes>& chunks);

struct Bmhd {
  unsigned w = 16, h = 1, planes = 1;
  unsigned masking = 0, compression = 0;
  int x = 0, y = 0;
  unsigned transparent = 0, x_aspect = 10, y_aspect = 11;
  int page_width = 320, page_height = 200;
};
Bytes bmhd_chunk(const Bmhd& header);
Bytes camg_chunk(std::uint32_t modes);

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
Bytes cmap_chunk(const std::vector<Rgb>& palette);

// One delta FORM: ANHD (method J) then DLTA.
Bytes delta_form(const Bytes& dlta_data, std::uint8_t method = 'J');
Bytes ansq_chunk(const std::vector<std::pair<int, int>>& entries);

// "FORM <size> ANIM <parts...>"
Bytes anim(std::initializer_list<Bytes> parts);
Bytes anim(const std::vector<Bytes>& parts);

// ByteRun1 packing of one row: runs of 3 or more equal bytes, literals
// otherwise, each at most 128 bytes.
Bytes byterun1_pack(const Bytes& row);

// 2 x ceil(width / 16)
unsigned plane_row_bytes(unsigned width);

}  // namespace fixture
