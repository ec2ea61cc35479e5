// The pixel shape and tick rate of a movie's screen (screen.h gives the
// rules).
#include "facts/screen.h"

#include <numeric>

namespace {

constexpr std::uint32_t kHires = 0x8000;
constexpr std::uint32_t kSuperhires = 0x0020;
constexpr std::uint32_t kLace = 0x0004;
constexpr std::uint32_t kMonitorMask = 0xFFFF1000;
constexpr std::uint32_t kPalMonitor = 0x00021000;
constexpr std::uint32_t kNtscMonitor = 0x00011000;

struct Screen {
  int resolution = 0;  // 0 low, 1 high, 2 super-high
  bool interlace = false;
  bool pal = false;
  bool mode_from_camg = false;
  bool standard_from_camg = false;
};

// The page the picture was made for: the BMHD's page size, or the
// picture's own where the page is not a size.
void page_size(const ScreenFacts& s, std::int32_t& width, std::int32_t& height) {
  const bool page = s.page_width >= 1 && s.page_height >= 1;
  width = page ? s.page_width : s.w;
  height = page ? s.page_height : s.h;
}

Screen screen_of(const ScreenFacts& s) {
  std::int32_t width = 0;
  std::int32_t height = 0;
  page_size(s, width, height);
  Screen screen;
  if (s.camg) {
    const std::uint32_t mode = *s.camg;
    screen.mode_from_camg = true;
    screen.resolution = (mode & kSuperhires) != 0 ? 2 : (mode & kHires) != 0 ? 1 : 0;
    screen.interlace = (mode & kLace) != 0;
    const std::uint32_t monitor = mode & kMonitorMask;
    if (monitor == kPalMonitor || monitor == kNtscMonitor) {
      screen.standard_from_camg = true;
      screen.pal = monitor == kPalMonitor;
    }
  } else {
    screen.resolution = width > 400 ? 1 : 0;
    screen.interlace = height > 300;
  }
  if (!screen.standard_from_camg) {
    const std::int32_t field = screen.interlace ? height / 2 : height;
    screen.pal = field > 240;
  }
  return screen;
}

PixelShape in_lowest_terms(std::uint32_t x, std::uint32_t y, ShapeSource source) {
  const std::uint32_t d = std::gcd(x, y);
  return {x / d, y / d, source};
}

}  // namespace

ScreenFacts screen_facts(const Movie& movie) {
  ScreenFacts s;
  s.w = movie.bmhd.w;
  s.h = movie.bmhd.h;
  s.page_width = movie.bmhd.pageWidth;
  s.page_height = movie.bmhd.pageHeight;
  s.x_aspect = movie.bmhd.xAspect;
  s.y_aspect = movie.bmhd.yAspect;
  if (movie.has_camg) s.camg = movie.view_modes;
  return s;
}

PixelShape pixel_shape(const ScreenFacts& s) {
  if (s.x_aspect != 0 && s.y_aspect != 0) return in_lowest_terms(s.x_aspect, s.y_aspect, ShapeSource::bmhd);
  const Screen screen = screen_of(s);
  const std::uint32_t x = 44u >> screen.resolution;
  std::uint32_t y = screen.pal ? 44 : 52;
  if (screen.interlace) y /= 2;
  const ShapeSource source = !screen.mode_from_camg       ? ShapeSource::page
                             : screen.standard_from_camg ? ShapeSource::camg
                                                         : ShapeSource::camg_and_page;
  return in_lowest_terms(x, y, source);
}

TickRate tick_rate(const ScreenFacts& s) {
  const Screen screen = screen_of(s);
  return {screen.pal ? 50u : 60u, screen.standard_from_camg ? RateSource::camg : RateSource::page};
}

DisplayAspect display_aspect(const ScreenFacts& s) {
  const PixelShape shape = pixel_shape(s);
  // At most 65535 x 2^32 each: no overflow in 64 bits.
  const std::uint64_t x = std::uint64_t{s.w} * shape.x;
  const std::uint64_t y = std::uint64_t{s.h} * shape.y;
  if (x == 0 || y == 0) return {x == 0 ? 0u : 1u, y == 0 ? 0u : 1u};
  const std::uint64_t d = std::gcd(x, y);
  return {x / d, y / d};
}

const char* shape_source_name(ShapeSource source) {
  switch (source) {
    case ShapeSource::bmhd: return "bmhd";
    case ShapeSource::camg: return "camg";
    case ShapeSource::camg_and_page: return "camg+page";
    case ShapeSource::page: return "page";
  }
  return "page";
}

const char* rate_source_name(RateSource source) { return source == RateSource::camg ? "camg" : "page"; }
