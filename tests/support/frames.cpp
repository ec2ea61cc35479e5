#include "support/frames.h"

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

}  // namespace fixture
