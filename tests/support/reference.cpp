#include "support/reference.h"

#include <cstdio>

namespace fixture {

std::vector<Rgb> expected_palette(const MovieSource& m) {
  std::vector<Rgb> colours;
  if (m.palette) {
    colours = *m.palette;
  } else {
    const unsigned count = 1u << m.planes;
    for (unsigned i = 0; i < count; ++i) {
      const auto grey = static_cast<std::uint8_t>(i * 255 / count);
      colours.push_back({grey, grey, grey});
    }
  }
  if (m.camg && (*m.camg & 0x80)) {
    const std::size_t n = colours.size();
    for (std::size_t i = 0; i < n; ++i) {
      colours.push_back({static_cast<std::uint8_t>(colours[i].r / 2),
                         static_cast<std::uint8_t>(colours[i].g / 2),
                         static_cast<std::uint8_t>(colours[i].b / 2)});
    }
  }
  return colours;
}

std::vector<Rgb> colour_pixels(const std::vector<Rgb>& palette, bool ham, unsigned planes, unsigned width,
                               unsigned height, const Pixels& pixels) {
  auto lookup = [&](unsigned v) { return v < palette.size() ? palette[v] : Rgb{}; };
  const unsigned bits = planes > 6 ? 6 : 4;
  std::vector<Rgb> out;
  out.reserve(std::size_t{width} * height);
  for (unsigned y = 0; y < height; ++y) {
    Rgb previous{};
    for (unsigned x = 0; x < width; ++x) {
      const unsigned v = pixels[std::size_t{y} * width + x];
      Rgb c;
      if (!ham) {
        c = lookup(v);
      } else {
        const unsigned control = v >> bits, data = v & ((1u << bits) - 1);
        // Scale the data bits up to 8 by repeating them from the top.
        unsigned s = 0;
        for (int shift = 8 - static_cast<int>(bits); shift > -static_cast<int>(bits); shift -= static_cast<int>(bits)) {
          s |= shift >= 0 ? data << shift : data >> -shift;
        }
        s &= 0xFF;
        c = previous;
        if (control == 0) c = lookup(data);
        if (control == 1) c.b = static_cast<std::uint8_t>(s);
        if (control == 2) c.r = static_cast<std::uint8_t>(s);
        if (control == 3) c.g = static_cast<std::uint8_t>(s);
      }
      out.push_back(c);
      previous = c;
    }
  }
  return out;
}

std::vector<Rgb> expected_colours(const MovieSource& m, const Pixels& pixels) {
  return colour_pixels(expected_palette(m), m.camg && (*m.camg & 0x800), m.planes, m.width, m.height, pixels);
}

static void le(Bytes& out, std::uint32_t value, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes expected_bmp(unsigned width, unsigned height, const std::vector<Rgb>& colours) {
  unsigned stride = width * 3;
  while (stride % 4 != 0) ++stride;
  const std::uint32_t image = stride * height;
  Bytes out;
  out.push_back('B');
  out.push_back('M');
  le(out, 54 + image, 4);
  le(out, 0, 4);
  le(out, 54, 4);
  le(out, 40, 4);
  le(out, width, 4);
  le(out, height, 4);
  le(out, 1, 2);
  le(out, 24, 2);
  le(out, 0, 4);
  le(out, image, 4);
  out.insert(out.end(), 16, 0);  // pels per metre and colour counts
  for (unsigned i = 0; i < height; ++i) {
    const unsigned y = height - 1 - i;
    for (unsigned x = 0; x < width; ++x) {
      const Rgb& c = colours[y * width + x];
      out.insert(out.end(), {c.b, c.g, c.r});
    }
    out.insert(out.end(), stride - 3 * width, 0);
  }
  return out;
}

std::string expected_listing(const std::vector<std::pair<int, int>>& sequence) {
  std::string text = "   1     *     2\n   2     0     2\n";
  char line[64];
  int frame = 3;
  for (auto [index, duration] : sequence) {
    std::snprintf(line, sizeof line, "%4d %5d %5d\n", frame++, static_cast<std::int16_t>(index),
                  static_cast<std::int16_t>(duration));
    text += line;
  }
  return text;
}

std::string listing_text(const std::string& text) {
#if defined(_WIN32)
  std::string lines;
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
#else
  return text;
#endif
}

}  // namespace fixture
