#include "support/iff.h"

#include <cstdlib>

namespace fixture {

static void put_id(Bytes& out, const std::string& id) {
  if (id.size() != 4) std::abort();
  out.insert(out.end(), id.begin(), id.end());
}

Bytes chunk_with_size(const std::string& id, std::uint32_t size, const Bytes& data) {
  Bytes out;
  put_id(out, id);
  put_be32(out, size);
  append(out, data);
  if (data.size() % 2 == 1) out.push_back(0);
  return out;
}

Bytes chunk(const std::string& id, const Bytes& data) {
  return chunk_with_size(id, static_cast<std::uint32_t>(data.size()), data);
}

Bytes form(const std::string& type, const std::vector<Bytes>& chunks) {
  Bytes inside;
  put_id(inside, type);
  for (const Bytes& c : chunks) append(inside, c);
  return chunk("FORM", inside);
}

Bytes form(const std::string& type, std::initializer_list<Bytes> chunks) {
  return form(type, std::vector<Bytes>(chunks));
}

Bytes bmhd_chunk(const Bmhd& h) {
  Bytes d;
  put_be16(d, h.w);
  put_be16(d, h.h);
  put_be16(d, static_cast<unsigned>(h.x) & 0xFFFF);
  put_be16(d, static_cast<unsigned>(h.y) & 0xFFFF);
  d.push_back(static_cast<std::uint8_t>(h.planes));
  d.push_back(static_cast<std::uint8_t>(h.masking));
  d.push_back(static_cast<std::uint8_t>(h.compression));
  d.push_back(0);
  put_be16(d, h.transparent);
  d.push_back(static_cast<std::uint8_t>(h.x_aspect));
  d.push_back(static_cast<std::uint8_t>(h.y_aspect));
  put_be16(d, static_cast<unsigned>(h.page_width) & 0xFFFF);
  put_be16(d, static_cast<unsigned>(h.page_height) & 0xFFFF);
  return chunk("BMHD", d);
}

Bytes camg_chunk(std::uint32_t modes) {
  Bytes d;
  put_be32(d, modes);
  return chunk("CAMG", d);
}

Bytes cmap_chunk(const std::vector<Rgb>& palette) {
  Bytes d;
  for (const Rgb& c : palette) d.insert(d.end(), {c.r, c.g, c.b});
  return chunk("CMAP", d);
}

Bytes delta_form(const Bytes& dlta_data, std::uint8_t method) {
  // The 40-byte ANHD: operation, mask, w, h, x, y (words), abstime,
  // reltime (longs), interleave, pad, bits (long), 16 reserved bytes. Only
  // the operation matters to the converter; reltime is one jiffy.
  Bytes anhd(40, 0);
  anhd[0] = method;
  anhd[17] = 1;
  return form("ILBM", {chunk("ANHD", anhd), chunk("DLTA", dlta_data)});
}

Bytes ansq_chunk(const std::vector<std::pair<int, int>>& entries) {
  Bytes d;
  for (auto [index, duration] : entries) {
    put_be16(d, static_cast<unsigned>(index) & 0xFFFF);
    put_be16(d, static_cast<unsigned>(duration) & 0xFFFF);
  }
  return chunk("ANSQ", d);
}

Bytes anim(const std::vector<Bytes>& parts) { return form("ANIM", parts); }
Bytes anim(std::initializer_list<Bytes> parts) { return anim(std::vector<Bytes>(parts)); }

Bytes byterun1_pack(const Bytes& row) {
  Bytes out;
  std::size_t i = 0;
  while (i < row.size()) {
    std::size_t run = 1;
    while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    // A literal up to the next run of three.
    std::size_t start = i, n = 0;
    while (i < row.size() && n < 128) {
      if (i + 2 < row.size() && row[i] == row[i + 1] && row[i] == row[i + 2]) break;
      ++i;
      ++n;
    }
    out.push_back(static_cast<std::uint8_t>(n - 1));
    out.insert(out.end(), row.begin() + static_cast<long>(start), row.begin() + static_cast<long>(i));
  }
  return out;
}

unsigned plane_row_bytes(unsigned width) { return (width + 15) / 16 * 2; }

}  // namespace fixture
