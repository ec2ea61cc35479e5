// Writes the example movies of examples/ with the fixture ANIM-J writer.
//   make-examples <directory>
#include <cmath>
#include <cstdio>
#include <string>

#include "support/anim_writer.h"
#include "support/files.h"

using namespace fixture;

namespace {

// Balls bouncing over a vertical gradient, 32 colours: values 0 to 15 are
// the sky, 16 to 31 the balls' shading. The motion is a 12-frame loop
// played twice, so the second pass reuses the deltas of the first.
MovieSource bouncing_balls() {
  MovieSource m;
  m.width = 320;
  m.height = 200;
  m.planes = 5;
  m.camg = 0x0;
  std::vector<Rgb> palette;
  for (unsigned i = 0; i < 16; ++i) {
    palette.push_back({static_cast<std::uint8_t>(20 + i * 6), static_cast<std::uint8_t>(40 + i * 8),
                       static_cast<std::uint8_t>(120 + i * 8)});
  }
  for (unsigned i = 0; i < 16; ++i) {
    palette.push_back({static_cast<std::uint8_t>(255 - i * 10), static_cast<std::uint8_t>(200 - i * 12),
                       static_cast<std::uint8_t>(40 + i * 4)});
  }
  m.palette = palette;
  const unsigned loop = 12;
  for (unsigned pass = 0; pass < 2; ++pass) {
    for (unsigned t = 0; t < loop; ++t) {
      Pixels f(320 * 200);
      for (unsigned y = 0; y < 200; ++y) {
        for (unsigned x = 0; x < 320; ++x) f[y * 320 + x] = static_cast<std::uint8_t>(y * 16 / 200);
      }
      for (unsigned ball = 0; ball < 3; ++ball) {
        const double phase = (t + ball * 4.0) / loop * 2 * M_PI;
        const double cx = 60 + ball * 100 + 20 * std::cos(phase);
        const double cy = 150 - 100 * std::fabs(std::sin(phase));
        for (int y = -24; y <= 24; ++y) {
          for (int x = -24; x <= 24; ++x) {
            const double d = std::sqrt(double(x * x + y * y));
            const int px = int(cx) + x, py = int(cy) + y;
            if (d > 24 || px < 0 || px >= 320 || py < 0 || py >= 200) continue;
            const double light = std::sqrt(double((x + 8) * (x + 8) + (y + 8) * (y + 8))) / 40.0;
            f[static_cast<unsigned>(py) * 320 + static_cast<unsigned>(px)] =
                static_cast<std::uint8_t>(16 + std::min(15.0, light * 15));
          }
        }
      }
      m.frames.push_back(f);
    }
  }
  for (unsigned k = 0; k + 2 < m.frames.size(); ++k) m.durations.push_back(2);
  return m;
}

// Extra Halfbright: a bright checkerboard (values 0 to 31) with a square
// casting a half-bright shadow (the same values plus 32), swinging to and
// fro: a ping-pong of 8 positions.
MovieSource halfbrite_shadow() {
  MovieSource m;
  m.width = 256;
  m.height = 160;
  m.planes = 6;
  m.camg = 0x80;
  std::vector<Rgb> palette;
  for (unsigned i = 0; i < 32; ++i) {
    palette.push_back({static_cast<std::uint8_t>(128 + i * 4), static_cast<std::uint8_t>(255 - i * 6),
                       static_cast<std::uint8_t>(i * 8)});
  }
  m.palette = palette;
  std::vector<unsigned> order{0, 1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3};
  for (unsigned t : order) {
    Pixels f(256 * 160);
    const unsigned sx = 40 + t * 20, sy = 40;
    for (unsigned y = 0; y < 160; ++y) {
      for (unsigned x = 0; x < 256; ++x) {
        unsigned v = ((x / 16 + y / 16) % 2) ? (x / 8) % 32 : 31 - (y / 5) % 32;
        const bool square = x >= sx && x < sx + 48 && y >= sy && y < sy + 48;
        const bool shadow = x >= sx + 14 && x < sx + 62 && y >= sy + 14 && y < sy + 62;
        if (shadow) v += 32;
        if (square) v = 31;
        f[y * 256 + x] = static_cast<std::uint8_t>(v);
      }
    }
    m.frames.push_back(f);
  }
  for (unsigned k = 0; k + 2 < m.frames.size(); ++k) m.durations.push_back(3);
  return m;
}

// HAM6: every row sweeps from one colour to another by modifying red, green
// and blue in turn; the sweep shifts each frame, in a loop of 6.
MovieSource ham_sweep() {
  MovieSource m;
  m.width = 192;
  m.height = 96;
  m.planes = 6;
  m.camg = 0x800;
  std::vector<Rgb> palette;
  for (unsigned i = 0; i < 16; ++i) palette.push_back({static_cast<std::uint8_t>(i * 17), 0, static_cast<std::uint8_t>(255 - i * 17)});
  m.palette = palette;
  const unsigned loop = 6;
  for (unsigned pass = 0; pass < 2; ++pass) {
    for (unsigned t = 0; t < loop; ++t) {
      Pixels f(192 * 96);
      for (unsigned y = 0; y < 96; ++y) {
        for (unsigned x = 0; x < 192; ++x) {
          const unsigned step = (x + t * 32 + y) % 192;
          unsigned v;
          if (x == 0) {
            v = (y / 6) % 16;  // a palette colour starts each row
          } else {
            switch (x % 3) {
              case 0: v = 0x20 | ((step / 12) % 16); break;  // red
              case 1: v = 0x30 | ((step / 6 + y / 8) % 16); break;  // green
              default: v = 0x10 | (15 - (step / 12) % 16); break;  // blue
            }
          }
          f[y * 192 + x] = static_cast<std::uint8_t>(v);
        }
      }
      m.frames.push_back(f);
    }
  }
  for (unsigned k = 0; k + 2 < m.frames.size(); ++k) m.durations.push_back(4);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::pair<const char*, MovieSource> movies[] = {
      {"bouncing.anim", bouncing_balls()}, {"halfbrite.anim", halfbrite_shadow()}, {"hamsweep.anim", ham_sweep()}};
  for (const auto& [name, movie] : movies) {
    const Bytes bytes = write_movie(movie);
    write_file(dir + "/" + name, bytes);
    std::printf("%s/%s: %zu bytes, %zu frames\n", dir.c_str(), name, bytes.size(), movie.frames.size());
  }
  return 0;
}
