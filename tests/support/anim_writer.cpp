#include "support/anim_writer.h"

#include <cstdlib>
#include <map>
#include <string_view>
#include <unordered_map>

namespace fixture {

namespace {

struct Entry {
  unsigned position;
  unsigned row;
  unsigned column;
};

}  // namespace

Bytes to_planar(const MovieSource& m, const Pixels& pixels) {
  const unsigned rb = plane_row_bytes(m.width);
  Bytes out(static_cast<std::size_t>(m.height) * m.planes * rb, 0);
  for (unsigned y = 0; y < m.height; ++y) {
    for (unsigned x = 0; x < m.width; ++x) {
      const unsigned v = pixels[y * m.width + x];
      for (unsigned p = 0; p < m.planes; ++p) {
        if ((v >> p) & 1u) out[(y * m.planes + p) * rb + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
    }
  }
  return out;
}

Bytes encode_delta(const MovieSource& m, const Bytes& before, const Bytes& after,
                   unsigned variant) {
  const unsigned rb = plane_row_bytes(m.width);
  auto at = [&](unsigned row, unsigned plane, unsigned column) {
    return (static_cast<std::size_t>(row) * m.planes + plane) * rb + column;
  };
  auto changed = [&](unsigned row, unsigned column) {
    for (unsigned p = 0; p < m.planes; ++p) {
      if (before[at(row, p, column)] != after[at(row, p, column)]) return true;
    }
    return false;
  };

  // Horizontal runs of changed byte columns in each row; a run that repeats
  // in the rows below (same columns) becomes one entry with row_count > 1.
  // Blocks are keyed by (row_count, byte_count); single columns go to
  // type-1 blocks on even variants and type-2 blocks with byte_count 1 on
  // odd ones.
  std::map<std::pair<unsigned, unsigned>, std::vector<Entry>> blocks;
  std::map<std::pair<unsigned, unsigned>, std::pair<unsigned, Entry>> open;  // (col, len) -> rows
  auto close_entry = [&](std::pair<unsigned, unsigned> key, std::pair<unsigned, Entry> value) {
    blocks[{value.first, key.second}].push_back(value.second);
  };
  for (unsigned row = 0; row < m.height; ++row) {
    std::map<std::pair<unsigned, unsigned>, std::pair<unsigned, Entry>> still_open;
    for (unsigned c = 0; c < rb;) {
      if (!changed(row, c)) {
        ++c;
        continue;
      }
      unsigned len = 1;
      while (c + len < rb && changed(row, c + len)) ++len;
      const std::pair<unsigned, unsigned> key{c, len};
      auto found = open.find(key);
      if (found != open.end() && found->second.first < 7) {
        still_open[key] = {found->second.first + 1, found->second.second};
        open.erase(found);
      } else {
        const unsigned position = row * rb + c;
        if (position > 0xFFFF) std::abort();  // picture too tall for 16-bit positions
        still_open[key] = {1, Entry{position, row, c}};
      }
      c += len;
    }
    for (auto& [key, value] : open) close_entry(key, value);
    open = std::move(still_open);
  }
  for (auto& [key, value] : open) close_entry(key, value);

  Bytes out;
  unsigned block_number = 0;
  for (auto& [shape, entries] : blocks) {
    const auto [row_count, byte_count] = shape;
    for (std::size_t first = 0; first < entries.size(); first += 0xFFFF) {
      const std::size_t count = std::min<std::size_t>(0xFFFF, entries.size() - first);
      const bool use_xor = ((block_number++ + variant) % 2) == 1;
      const bool type1 = byte_count == 1 && variant % 2 == 0;
      put_be16(out, type1 ? 1 : 2);
      put_be16(out, use_xor ? (variant % 3 == 0 ? 0xFFFF : 1) : 0);
      put_be16(out, row_count);
      if (!type1) put_be16(out, byte_count);
      put_be16(out, static_cast<unsigned>(count));
      for (std::size_t e = first; e < first + count; ++e) {
        const Entry& entry = entries[e];
        put_be16(out, entry.position);
        for (unsigned j = 0; j < row_count; ++j) {
          for (unsigned p = 0; p < m.planes; ++p) {
            for (unsigned l = 0; l < byte_count; ++l) {
              const std::size_t i = at(entry.row + j, p, entry.column + l);
              out.push_back(use_xor ? static_cast<std::uint8_t>(before[i] ^ after[i]) : after[i]);
            }
          }
        }
      }
      if ((count & row_count & byte_count & m.planes & 1u) != 0) out.push_back(0);
    }
  }
  if (m.end_words) put_be16(out, 0);
  return out;
}

MovieParts build_movie(const MovieSource& m) {
  if (m.frames.size() < 2) std::abort();
  const unsigned rb = plane_row_bytes(m.width);
  MovieParts parts;

  std::vector<Bytes> first_chunks;
  Bmhd header;
  header.w = m.width;
  header.h = m.height;
  header.planes = m.planes;
  header.masking = m.masking;
  header.compression = m.packed ? 1 : 0;
  first_chunks.push_back(bmhd_chunk(header));
  if (m.palette) first_chunks.push_back(cmap_chunk(*m.palette));
  if (m.camg) first_chunks.push_back(camg_chunk(*m.camg));
  const Bytes planar = to_planar(m, m.frames[0]);
  Bytes body;
  for (unsigned y = 0; y < m.height; ++y) {
    for (unsigned p = 0; p <= m.planes; ++p) {
      Bytes row;
      if (p < m.planes) {
        const auto start = planar.begin() + static_cast<long>((y * m.planes + p) * rb);
        row.assign(start, start + rb);
      } else if (m.masking == 1) {
        row.assign(rb, 0xA5);  // the mask row, which the converter passes over
      } else {
        continue;
      }
      append(body, m.packed ? byterun1_pack(row) : row);
    }
  }
  first_chunks.push_back(chunk("BODY", body));
  parts.first_frame = form("ILBM", first_chunks);

  // Frame k (from 2) is made from frame k - 2 (frame 2 from frame 1); a
  // pair of frames already encoded reuses its delta. Frames are told apart
  // by content: `ids` names each frame by the first frame equal to it.
  std::vector<std::size_t> ids(m.frames.size());
  std::unordered_map<std::size_t, std::vector<std::size_t>> by_hash;
  for (std::size_t k = 0; k < m.frames.size(); ++k) {
    const std::string_view text(reinterpret_cast<const char*>(m.frames[k].data()), m.frames[k].size());
    auto& same_hash = by_hash[std::hash<std::string_view>{}(text)];
    ids[k] = k;
    for (std::size_t j : same_hash) {
      if (m.frames[j] == m.frames[k]) ids[k] = j;
    }
    if (ids[k] == k) same_hash.push_back(k);
  }
  std::map<std::pair<std::size_t, std::size_t>, int> known;
  for (std::size_t k = 1; k < m.frames.size(); ++k) {
    const std::size_t source = k >= 2 ? k - 2 : 0;
    auto [it, inserted] = known.try_emplace({ids[source], ids[k]}, static_cast<int>(parts.delta_forms.size()));
    if (inserted) {
      const Bytes delta = encode_delta(m, to_planar(m, m.frames[source]), to_planar(m, m.frames[k]),
                                       static_cast<unsigned>(k));
      parts.delta_forms.push_back(delta_form(delta));
    }
    if (k >= 2) {
      const std::size_t j = k - 2;
      parts.sequence.push_back({it->second, j < m.durations.size() ? m.durations[j] : 1});
    } else if (it->second != 0) {
      std::abort();
    }
  }
  return parts;
}

Bytes serialize(const MovieParts& parts) {
  std::vector<Bytes> all{parts.first_frame};
  all.insert(all.end(), parts.delta_forms.begin(), parts.delta_forms.end());
  all.push_back(ansq_chunk(parts.sequence));
  // Readers look 16 bytes past the last delta FORM; an ANSQ of fewer than
  // two entries is followed by an annotation so that they are there.
  if (parts.sequence.size() < 2) all.push_back(chunk("ANNO", Bytes{'f', 'i', 'x', 't', 'u', 'r', 'e', 0}));
  return anim(all);
}

}  // namespace fixture
