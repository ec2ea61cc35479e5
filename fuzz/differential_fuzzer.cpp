// The converter held to the reference decoder of the test support, which
// shares no code with it: the same load code for any bytes, and for a movie
// that loads the same summary, every frame equal pixel for pixel (as the
// frame run renders it into the output image) and every listing line equal.
// Picture size and frame count are capped so that every run stays fast;
// rows up to 1024 pixels wide are allowed.
//   build/fuzz/fuzz/differential_fuzzer -dict=fuzz/animj.dict -max_len=65536 fuzz/corpus
#include <algorithm>
#include <string>
#include <vector>

#include "delta/delta_player.h"
#include "frames/frame_cursor.h"
#include "fuzz_input.h"
#include "output/frame_render.h"
#include "output/sequence_listing.h"
#include "support/reference_decoder.h"

namespace {

constexpr std::uint64_t kMostPixels = 1024 * 48;
constexpr std::int64_t kMostFrames = 24;

// The Dib's pixels (bottom row first, blue, green, red) as rows top first.
std::vector<fixture::Rgb> shown_colours(const Dib& dib, unsigned w, unsigned h) {
  std::vector<fixture::Rgb> out;
  out.reserve(std::size_t{w} * h);
  const auto stride = static_cast<std::size_t>(dib.stride);
  for (unsigned y = 0; y < h; ++y) {
    const std::uint8_t* row = dib.pixels.data() + (h - 1 - y) * stride;
    for (unsigned x = 0; x < w; ++x) out.push_back({row[3 * x + 2], row[3 * x + 1], row[3 * x]});
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  check_load(input);
  // Frames are compared only for pictures within the cap; the reference
  // makes none for the others.
  const bool small = input.movie && std::uint64_t{input.movie->bmhd.w} * input.movie->bmhd.h <= kMostPixels;
  const fixture::DecodedMovie want =
      fixture::decode_reference(fixture::Bytes(data, data + size), small ? static_cast<std::size_t>(kMostFrames) : 0);
  if (want.load_code != input.code) __builtin_trap();
  if (!input.movie) return 0;

  Movie& movie = *input.movie;
  if (movie.bmhd.w != want.width || movie.bmhd.h != want.height || movie.bmhd.nPlanes != want.planes ||
      movie.view_modes != want.modes || movie.delta_count != want.delta_count ||
      frame_count(movie) != want.frame_count) {
    __builtin_trap();
  }
  if (!small) return 0;

  FrameRender render;
  if (!create_frame_render(movie, render)) __builtin_trap();
  // The frames as the frame run makes them.
  for (std::size_t frame = 0; frame < want.frames.size(); ++frame) {
    const auto k = static_cast<std::int64_t>(frame) + 1;
    if (k > 1) play_frame(movie, render, k);
    const Dib& shown = render_front(render, movie);
    if (shown_colours(shown, movie.bmhd.w, movie.bmhd.h) != want.frames[frame]) __builtin_trap();
    if (listing_line(movie, k) + "\n" != want.listing[frame]) __builtin_trap();
  }
  if (want.frames.size() != static_cast<std::size_t>(std::min<std::int64_t>(frame_count(movie), kMostFrames))) {
    __builtin_trap();
  }
  return 0;
}
