// Loading fixture bytes through the converter's loader, for unit tests.
#pragma once

#include "movie/loader.h"
#include "support/iff.h"

namespace fixture {

// Loads `bytes` as the contents of a movie file.
inline MoviePtr load_bytes(const Bytes& bytes, LoadResult* code) {
  return load_movie_bytes(bytes, "memory.anim", code);
}

// A plain-body first frame of `planes` zero planes.
inline Bytes plain_first_frame(unsigned w, unsigned h, unsigned planes,
                               std::vector<Bytes> extra = {}) {
  Bmhd header;
  header.w = w;
  header.h = h;
  header.planes = planes;
  std::vector<Bytes> chunks{bmhd_chunk(header)};
  chunks.insert(chunks.end(), extra.begin(), extra.end());
  chunks.push_back(chunk("BODY", Bytes(std::size_t{h} * planes * plane_row_bytes(w), 0)));
  return form("ILBM", chunks);
}

// The smallest delta: the end word alone.
inline Bytes empty_delta() { return delta_form(be16s({0})); }

// A movie of `first` followed by `rest`.
inline Bytes movie_of(const Bytes& first, std::vector<Bytes> rest) {
  std::vector<Bytes> parts{first};
  parts.insert(parts.end(), rest.begin(), rest.end());
  return anim(parts);
}

// A packed first frame of w x h and `planes` planes, all zero: every plane
// row is 128-byte runs.
inline Bytes zero_packed_frame(unsigned w, unsigned h, unsigned planes) {
  Bytes row;
  for (unsigned left = plane_row_bytes(w); left > 0;) {
    const unsigned n = left < 128u ? left : 128u;
    row.push_back(static_cast<std::uint8_t>(257 - n));
    row.push_back(0);
    left -= n;
  }
  Bytes body;
  for (unsigned i = 0; i < h * planes; ++i) append(body, row);
  Bmhd header;
  header.w = w;
  header.h = h;
  header.planes = planes;
  header.compression = 1;
  return form("ILBM", {bmhd_chunk(header), chunk("BODY", body)});
}

}  // namespace fixture
