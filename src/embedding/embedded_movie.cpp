// The converter for a host with the movie's bytes: the program's loader,
// texts and frame run, and nothing of its file output.
#include "embedding/embedded_movie.h"

#include <string_view>

#include "driver/driver.h"
#include "embedding/crc32.h"
#include "output/sequence_listing.h"

EmbeddedOpening open_embedded_movie(const std::vector<std::uint8_t>& bytes, const std::string& file_name,
                                    EmbeddedMovie& out) {
  out = EmbeddedMovie{};
  EmbeddedOpening opening;
  LoadResult code = LOAD_OK;
  MoviePtr movie = load_movie_bytes(bytes, file_name, &code);
  opening.load = code;
  if (code != LOAD_OK) {
    opening.text = load_failure_text(file_name, code);
    return opening;
  }
  opening.text = movie_summary_text(*movie);
  if (!create_frame_render(*movie, out.render)) {
    opening.status = EMBEDDED_NO_IMAGES;
    opening.text += kNoFrameImagesLine;
    return opening;
  }
  out.movie = std::move(movie);
  opening.status = EMBEDDED_READY;
  return opening;
}

EmbeddedFacts embedded_facts(const EmbeddedMovie& movie) {
  EmbeddedFacts facts;
  if (!movie.movie) return facts;
  const BitMapHeader& bmhd = movie.movie->bmhd;
  facts.width = bmhd.w;
  facts.height = bmhd.h;
  facts.x_aspect = bmhd.xAspect;
  facts.y_aspect = bmhd.yAspect;
  facts.frames = frame_count(*movie.movie);
  facts.deltas = movie.movie->delta_count;
  return facts;
}

int next_embedded_frame(EmbeddedMovie& movie) {
  if (!movie.movie || movie.frame >= frame_count(*movie.movie)) return 0;
  ++movie.frame;
  // As write_frames: frame 1 is the decoded first picture, every later
  // frame the one before with its delta played.
  if (movie.frame > 1) play_frame(*movie.movie, movie.render, movie.frame);
  movie.shown = static_cast<int>(&render_front(movie.render, *movie.movie) - movie.render.images.data());
  return 1;
}

int rewind_embedded_movie(EmbeddedMovie& movie) {
  if (!movie.movie) return 0;
  movie.frame = 0;
  movie.shown = -1;
  // The images followed the old buffers' contents: they are made anew.
  movie.render = FrameRender{};
  if (!decode_first_frame(*movie.movie) || !create_frame_render(*movie.movie, movie.render)) {
    movie = EmbeddedMovie{};
    return 0;
  }
  return 1;
}

std::span<const std::uint8_t> embedded_frame_bmp(const EmbeddedMovie& movie) {
  if (movie.shown < 0) return {};
  return movie.render.images[static_cast<std::size_t>(movie.shown)].file;
}

std::uint32_t embedded_frame_crc32(const EmbeddedMovie& movie) { return crc32_of(embedded_frame_bmp(movie)); }

void embedded_frame_rgba(const EmbeddedMovie& movie, std::span<std::uint8_t> rgba) {
  if (movie.shown < 0) return;
  const Dib& dib = movie.render.images[static_cast<std::size_t>(movie.shown)];
  const std::size_t width = movie.movie->bmhd.w;
  const std::size_t height = movie.movie->bmhd.h;
  if (rgba.size() < width * height * 4) return;
  for (std::size_t y = 0; y < height; ++y) {
    // BMP rows are stored bottom first, each pixel blue, green, red.
    const std::uint8_t* from = dib.pixels.data() + (height - 1 - y) * static_cast<std::size_t>(dib.stride);
    std::uint8_t* to = rgba.data() + y * width * 4;
    for (std::size_t x = 0; x < width; ++x, from += 3, to += 4) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = 255;
    }
  }
}

std::int32_t embedded_frame_duration(const EmbeddedMovie& movie, std::int64_t frame) {
  if (!movie.movie || frame < 1 || frame > frame_count(*movie.movie)) return 0;
  return frame_source(*movie.movie, frame).duration;
}

std::string embedded_listing_line(const EmbeddedMovie& movie, std::int64_t frame) {
  if (!movie.movie || frame < 1 || frame > frame_count(*movie.movie)) return {};
  return listing_line(*movie.movie, frame) + "\n";
}

namespace {

// Characters a file name in a ZIP must not carry to any system: the path
// separators, the drive colon and the names Windows refuses.
bool unsafe_in_name(unsigned char c) {
  return c < 0x20 || c == 0x7F || std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string embedded_base_name(const std::string& file_name) {
  const std::size_t slash = file_name.find_last_of("/\\");
  std::string base = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
  const std::size_t point = base.rfind('.');
  if (point != std::string::npos && point > 0) base.resize(point);
  for (std::size_t i = 0; i < base.size(); ++i) {
    const auto c = static_cast<unsigned char>(base[i]);
    // C1 control characters in UTF-8: 0xC2 then 0x80 to 0x9F.
    if (c == 0xC2 && i + 1 < base.size() && (static_cast<unsigned char>(base[i + 1]) & 0xE0) == 0x80) {
      base.replace(i, 2, "_");
    } else if (unsafe_in_name(c)) {
      base[i] = '_';
    }
  }
  return base.empty() ? "movie" : base;
}
