// The film maker's GIFs read back: every frame of a movie of at most 256
// colours a frame shows exactly the converter's BMP file of that frame,
// from the movie and from the base name of its frames. Each GIF is decoded
// by the small decoder below, which composes the frames as a viewer does
// (transparency and disposal included), and by ffmpeg where it is
// installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include <unistd.h>

#include "support/frames.h"
#include "support/process.h"
#include "support/reference.h"
#include "support/transcript.h"

using namespace fixture;

namespace {

const std::string kProgram = ANIMJ_PROGRAM;
const std::string kVideo = ANIMJ_VIDEO;

// A shown pixel as 0xRRGGBB; kNothing where no frame has drawn one yet, or
// a disposal cleared it.
constexpr std::int32_t kNothing = -1;
using Canvas = std::vector<std::int32_t>;

std::int32_t packed(Rgb c) { return std::int32_t{c.r} << 16 | std::int32_t{c.g} << 8 | c.b; }

// ---- A GIF decoder of the tests' own -------------------------------------------

struct GifReading {
  unsigned width = 0, height = 0;
  std::vector<Canvas> frames;  // the screen after each image
  std::string error;           // empty when the file was read to its trailer
};

struct GifCursor {
  const Bytes& bytes;
  std::size_t at = 0;
  bool failed = false;
  unsigned byte() {
    if (at >= bytes.size()) {
      failed = true;
      return 0;
    }
    return bytes[at++];
  }
  unsigned le16() {
    const unsigned low = byte();
    return low | byte() << 8;
  }
  // The data of a run of sub-blocks, up to the empty one.
  Bytes sub_blocks() {
    Bytes data;
    for (unsigned n = byte(); n != 0 && !failed; n = byte()) {
      for (unsigned i = 0; i < n; ++i) data.push_back(static_cast<std::uint8_t>(byte()));
    }
    return data;
  }
  std::vector<std::int32_t> colour_table(unsigned flags) {
    std::vector<std::int32_t> table(std::size_t{2} << (flags & 7));
    for (std::int32_t& c : table) {
      const unsigned r = byte(), g = byte();
      c = static_cast<std::int32_t>(r << 16 | g << 8 | byte());
    }
    return table;
  }
};

// LZW codes, least significant bit first, of `min_size` + 1 bits growing
// to 12; `count` indices are wanted.
bool lzw_decode(const Bytes& data, unsigned min_size, std::size_t count, std::vector<std::uint8_t>& out) {
  if (min_size < 2 || min_size > 8) return false;
  const unsigned clear = 1u << min_size, end = clear + 1;
  std::vector<std::uint16_t> prefix(4096);
  std::vector<std::uint8_t> suffix(4096), first(4096);
  for (unsigned i = 0; i < clear; ++i) suffix[i] = first[i] = static_cast<std::uint8_t>(i);
  unsigned size = min_size + 1, next = end + 1;
  int previous = -1;
  std::uint32_t bits = 0;
  unsigned have = 0;
  std::size_t at = 0;
  std::vector<std::uint8_t> text;
  out.clear();
  for (;;) {
    while (have < size) {
      if (at == data.size()) return out.size() >= count;  // no end code: what there is
      bits |= std::uint32_t{data[at++]} << have;
      have += 8;
    }
    const unsigned code = bits & ((1u << size) - 1);
    bits >>= size;
    have -= size;
    if (code == clear) {
      size = min_size + 1;
      next = end + 1;
      previous = -1;
      continue;
    }
    if (code == end) break;
    unsigned walk = code;
    text.clear();
    if (code >= next) {
      if (code != next || previous < 0) return false;
      text.push_back(first[static_cast<unsigned>(previous)]);
      walk = static_cast<unsigned>(previous);
    } else if (previous < 0 && code >= clear) {
      return false;
    }
    for (; walk > end; walk = prefix[walk]) text.push_back(suffix[walk]);
    text.push_back(static_cast<std::uint8_t>(walk));
    out.insert(out.end(), text.rbegin(), text.rend());
    if (previous >= 0 && next < 4096) {
      prefix[next] = static_cast<std::uint16_t>(previous);
      first[next] = first[static_cast<unsigned>(previous)];
      suffix[next] = text.back();  // the first index of this code's string
      ++next;
      if (next == (1u << size) && size < 12) ++size;
    }
    previous = static_cast<int>(code);
  }
  return out.size() >= count;
}

GifReading read_gif(const Bytes& bytes) {
  GifReading gif;
  const auto failure = [&gif](const std::string& why) {
    gif.error = why;
    return gif;
  };
  GifCursor in{bytes};
  const std::string signature(bytes.begin(), bytes.begin() + static_cast<long>(std::min<std::size_t>(6, bytes.size())));
  if (signature != "GIF89a" && signature != "GIF87a") return {0, 0, {}, "no GIF signature"};
  in.at = 6;
  gif.width = in.le16();
  gif.height = in.le16();
  const unsigned flags = in.byte();
  in.byte();  // the background colour, which no viewer draws
  in.byte();  // the aspect
  std::vector<std::int32_t> global;
  if ((flags & 0x80) != 0) global = in.colour_table(flags);
  Canvas canvas(std::size_t{gif.width} * gif.height, kNothing);
  int transparent = -1;
  unsigned disposal = 0;
  for (;;) {
    if (in.failed) return failure("the file ends before its trailer");
    const unsigned block = in.byte();
    if (block == 0x3B) return gif;
    if (block == 0x21) {
      const unsigned label = in.byte();
      const Bytes data = in.sub_blocks();
      if (label == 0xF9 && data.size() >= 4) {
        disposal = (data[0] >> 2) & 7;
        transparent = (data[0] & 1) != 0 ? data[3] : -1;
      }
      continue;
    }
    if (block != 0x2C) return failure("a block of type " + std::to_string(block));
    const unsigned left = in.le16(), top = in.le16(), w = in.le16(), h = in.le16();
    const unsigned image_flags = in.byte();
    if ((image_flags & 0x40) != 0) return failure("an interlaced image");
    const std::vector<std::int32_t> local = (image_flags & 0x80) != 0 ? in.colour_table(image_flags) : global;
    const unsigned min_size = in.byte();
    const Bytes data = in.sub_blocks();
    std::vector<std::uint8_t> indices;
    if (!lzw_decode(data, min_size, std::size_t{w} * h, indices)) {
      return failure("image " + std::to_string(gif.frames.size() + 1) + ": bad LZW data");
    }
    if (left + w > gif.width || top + h > gif.height) {
      return failure("image " + std::to_string(gif.frames.size() + 1) + " outside the screen");
    }
    const Canvas before = canvas;
    for (unsigned y = 0; y < h; ++y) {
      for (unsigned x = 0; x < w; ++x) {
        const unsigned index = indices[std::size_t{y} * w + x];
        if (static_cast<int>(index) == transparent) continue;
        if (index >= local.size()) return failure("an index past the colour table");
        canvas[std::size_t{top + y} * gif.width + left + x] = local[index];
      }
    }
    gif.frames.push_back(canvas);
    if (disposal == 2) {
      for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) canvas[std::size_t{top + y} * gif.width + left + x] = kNothing;
      }
    } else if (disposal == 3) {
      canvas = before;
    }
    transparent = -1;
    disposal = 0;
  }
}

// ---- The frames to compare with ------------------------------------------------

// A 24-bit bottom-up BMP file's pixels, top row first.
Canvas bmp_pixels(const Bytes& bmp, unsigned w, unsigned h) {
  const std::size_t stride = (3 * std::size_t{w} + 3) & ~std::size_t{3};
  Canvas pixels;
  for (unsigned y = 0; y < h; ++y) {
    const std::size_t row = 54 + (h - 1 - y) * stride;
    for (unsigned x = 0; x < w; ++x) {
      pixels.push_back(packed({bmp[row + 3 * x + 2], bmp[row + 3 * x + 1], bmp[row + 3 * x]}));
    }
  }
  return pixels;
}

std::string find_ffmpeg() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / "ffmpeg";
    if (access(candidate.string().c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

// The GIF's frames as ffmpeg decodes them, as RGB.
std::vector<Canvas> ffmpeg_frames(const std::string& ffmpeg, const std::string& gif, const std::string& raw,
                                  std::size_t pixels) {
  const RunResult r = run_program(
      ffmpeg, {"-v", "error", "-i", gif, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-y", raw},
      "");
  EXPECT_EQ(r.exit_status, 0) << r.errors;
  const Bytes rgb = read_file(raw);
  std::vector<Canvas> frames;
  for (std::size_t at = 0; at + 3 * pixels <= rgb.size(); at += 3 * pixels) {
    Canvas frame;
    for (std::size_t i = 0; i < pixels; ++i) {
      frame.push_back(packed({rgb[at + 3 * i], rgb[at + 3 * i + 1], rgb[at + 3 * i + 2]}));
    }
    frames.push_back(frame);
  }
  return frames;
}

std::size_t colours_in(const Canvas& frame) { return std::set<std::int32_t>(frame.begin(), frame.end()).size(); }

// Films `movie` and the base name of its frames as GIFs, and holds every
// frame of both, as read by each decoder, to its BMP file.
void expect_exact_gifs(const MovieSource& m) {
  const MovieInTempDir movie(write_movie(m));
  const std::string base = movie.dir.file("f");
  ASSERT_EQ(run_program(kProgram, {movie.path, base}, "y\n").exit_status, 0);
  std::vector<Canvas> want;
  for (std::size_t k = 1; std::filesystem::exists(frame_name(base, k)); ++k) {
    want.push_back(bmp_pixels(read_file(frame_name(base, k)), m.width, m.height));
  }
  ASSERT_GE(want.size(), 2u);
  const std::string ffmpeg = find_ffmpeg();
  const struct {
    const char* route;
    std::vector<std::string> args;
  } routes[] = {
      {"from the movie", {"--square", movie.path, movie.dir.file("movie.gif")}},
      {"from the base name", {base, movie.dir.file("base.gif")}},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.route);
    const RunResult r = run_program(kVideo, route.args, "");
    ASSERT_EQ(r.exit_status, 0) << r.errors;
    const GifReading gif = read_gif(read_file(route.args.back()));
    ASSERT_EQ(gif.error, "");
    ASSERT_EQ(gif.width, m.width);
    ASSERT_EQ(gif.height, m.height);
    ASSERT_EQ(gif.frames.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(gif.frames[k], want[k]) << "frame " << k + 1 << " of " << colours_in(want[k]) << " colours";
    }
    if (ffmpeg.empty()) continue;
    const std::vector<Canvas> theirs =
        ffmpeg_frames(ffmpeg, route.args.back(), movie.dir.file("gif.rgb"), want[0].size());
    ASSERT_EQ(theirs.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(theirs[k], want[k]) << "ffmpeg, frame " << k + 1;
  }
}

// Frames of random pixel values, each value drawn from `values`.
std::vector<Pixels> random_frames(unsigned w, unsigned h, std::size_t count, const std::vector<std::uint8_t>& values,
                                  unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Pixels> frames(count, Pixels(std::size_t{w} * h));
  for (Pixels& frame : frames) {
    for (std::uint8_t& v : frame) v = values[random() % values.size()];
  }
  return frames;
}

// A frame whose pixels take `values` in turn, every one of them where there
// are pixels enough.
Pixels frame_of(unsigned w, unsigned h, const std::vector<std::uint8_t>& values) {
  Pixels frame(std::size_t{w} * h);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = values[i % values.size()];
  return frame;
}

}  // namespace

// A HAM picture has a colour of its own in nearly every pixel: frames of a
// few dozen colours, each a palette of its own, some of more colours than
// the frame before.
TEST(VideoGif, HamFramesOfAFewDozenColoursAreExact) {
  MovieSource m;
  m.width = 5;
  m.height = 7;
  m.planes = 8;
  m.camg = 0x800;
  m.palette = rainbow_palette(64);
  std::vector<std::uint8_t> values(256);
  for (unsigned v = 0; v < 256; ++v) values[v] = static_cast<std::uint8_t>(v);
  m.frames = random_frames(m.width, m.height, 7, values, 41);
  std::size_t fewest = 256, most = 0;
  for (const Pixels& frame : m.frames) {
    Canvas shown;
    for (const Rgb& rgb : expected_colours(m, frame)) shown.push_back(packed(rgb));
    fewest = std::min(fewest, colours_in(shown));
    most = std::max(most, colours_in(shown));
  }
  ASSERT_LT(fewest, most) << "the frames must differ in their number of colours";
  expect_exact_gifs(m);
}

// An indexed and an Extra Halfbright movie: the movie's GIF is in the
// movie's one palette; the base name's frames each take their own colours,
// a frame of more colours than the first among them.
TEST(VideoGif, IndexedFramesAreExactFromTheMovieAndFromTheBaseName) {
  struct Case {
    const char* name;
    unsigned w, h, planes;
    std::optional<std::uint32_t> camg;
    std::vector<std::vector<std::uint8_t>> values;  // each frame's
  };
  const std::vector<Case> cases = {
      {"indexed 3 x 2, a colour more in each frame", 3, 2, 2, std::nullopt, {{0, 1}, {0, 1, 2}, {1, 2, 3}, {0, 3}}},
      // {} is 32 values, 0, 7, 14, ...
      {"indexed 8 x 4, 8 planes, frames of 2 to 32 colours", 8, 4, 8, std::nullopt,
       {{7, 200}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {250, 251, 252, 253, 254, 255}, {}}},
      {"Extra Halfbright 6 x 4", 6, 4, 6, 0x80, {{0, 33}, {1, 2, 34, 35, 63}, {5, 6, 7, 8, 40, 41, 42, 43}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MovieSource m;
    m.width = c.w;
    m.height = c.h;
    m.planes = c.planes;
    m.camg = c.camg;
    m.palette = rainbow_palette(c.camg ? 32 : 1u << c.planes);
    for (std::vector<std::uint8_t> values : c.values) {
      if (values.empty()) {
        for (unsigned v = 0; v < 32; ++v) values.push_back(static_cast<std::uint8_t>(v * 7));
      }
      m.frames.push_back(frame_of(c.w, c.h, values));
    }
    expect_exact_gifs(m);
  }
}
