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

}  // namespace fixture
