#include "support/frames.h"

#include <fstream>

namespace fixture {

Pixels scene_frame(unsigned w, unsigned h, unsigned colours, unsigned t) {
  Pixels out(static_cast<std::size_t>(w) * h);
  const unsigned box = (w + h) / 6 + 1;
  const unsigned bx = (t * 3) % (w > box ? w - box + 1 : 1), by = h / 4;
  const unsigned bar = (t * 2) % (h ? h : 1);
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      unsigned v = ((x + y) * colours / (w + h + 1)) % colours;
      if (x >= bx && x < bx + box && y >= by && y < by + box) v = (colours - 1 - t) % colours;
      if (y == bar) v = (v + colours / 2) % colours;
      out[y * w + x] = static_cast<std::uint8_t>(v);
    }
  }
  return out;
}

std::vector<Pixels> scene_frames(unsigned w, unsigned h, unsigned colours, unsigned count) {
  std::vector<Pixels> frames;
  for (unsigned t = 0; t < count; ++t) frames.push_back(scene_frame(w, h, colours, t));
  return frames;
}

std::vector<Rgb> rainbow_palette(unsigned count) {
  std::vector<Rgb> out;
  for (unsigned i = 0; i < count; ++i) {
    out.push_back({static_cast<std::uint8_t>(i * 255 / (count > 1 ? count - 1 : 1)),
                   static_cast<std::uint8_t>((i * 97) & 0xFF), static_cast<std::uint8_t>(255 - (i * 53 & 0xFF))});
  }
  return out;
}

MovieSource scene_movie(unsigned w, unsigned h, unsigned planes, unsigned count) {
  MovieSource m;
  m.width = w;
  m.height = h;
  m.planes = planes;
  m.palette = rainbow_palette(1u << planes);
  m.frames = scene_frames(w, h, 1u << planes, count);
  return m;
}

MovieSource small_movie_source() { return scene_movie(16, 2, 1, 4); }

MovieSource large_band_source() {
  MovieSource m;
  m.width = 2048;
  m.height = 2048;
  m.planes = 1;
  m.palette = rainbow_palette(2);
  const Pixels first = scene_frame(2048, 2048, 2, 0);
  for (unsigned t = 0; t < 5; ++t) {
    Pixels frame = first;
    for (std::size_t i = 0; i < 2048u * 64; ++i) frame[i] = static_cast<std::uint8_t>((i / (t + 3)) % 2);
    m.frames.push_back(frame);
  }
  return m;
}

namespace {

void put_be32(std::ofstream& out, std::uint32_t value) {
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                         static_cast<char>(value)};
  out.write(bytes, 4);
}

}  // namespace

bool write_long_sequence_movie(const std::string& path, std::uint32_t entries, int* deltas) {
  MovieParts parts = build_movie(small_movie_source());
  const auto count = static_cast<std::uint32_t>(parts.delta_forms.size());
  if (deltas != nullptr) *deltas = static_cast<int>(count);
  // Two entries, so that the ANSQ (16 bytes with its header) closes the
  // file; everything before it is the head, under a FORM size made anew.
  parts.sequence = {{0, 1}, {0, 1}};
  const Bytes whole = serialize(parts);
  const std::size_t head = whole.size() - 16;
  std::ofstream out(path, std::ios::binary);
  out.write("FORM", 4);
  put_be32(out, static_cast<std::uint32_t>(head + 8 + std::uint64_t{4} * entries - 8));
  out.write(reinterpret_cast<const char*>(whole.data()) + 8, static_cast<std::streamsize>(head - 8));
  out.write("ANSQ", 4);
  put_be32(out, 4 * entries);
  std::vector<char> block;
  for (std::uint32_t j = 0; j < entries; ++j) {
    const std::uint32_t delta = j % count;
    const std::uint32_t duration = 1 + j % 4;
    block.insert(block.end(), {static_cast<char>(delta >> 8), static_cast<char>(delta), 0, static_cast<char>(duration)});
    if (block.size() >= (1u << 20)) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace fixture
