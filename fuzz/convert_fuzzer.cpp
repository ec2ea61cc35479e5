// A whole conversion in memory: load, then every frame as the frame run
// makes it, rendered into the images that follow the planar buffers,
// without writing files. Each image must equal a render from scratch, and
// its file must be well formed. The picture size and frame count an input
// may ask for are capped so that every run stays fast.
//   build/fuzz/fuzz/convert_fuzzer -dict=fuzz/animj.dict fuzz/corpus
#include <algorithm>
#include <span>

#include "frames/frame_cursor.h"
#include "fuzz_input.h"
#include "output/frame_render.h"
#include "support/bytes.h"

namespace {

constexpr std::uint64_t kMostPixels = 256 * 256;
constexpr std::int64_t kMostFrames = 64;

using fixture::read_le32;

void check_dib(const Movie& movie, const Dib& dib) {
  const auto stride = static_cast<std::uint64_t>(dib.stride);
  if (read_le32(dib.file, 2) != dib.file.size() || dib.file.size() != 54u + dib.image_size) __builtin_trap();
  if (read_le32(dib.file, 10) != 54 || dib.pixels.data() != dib.file.data() + 54) __builtin_trap();
  if (stride % 4 != 0 || stride < 3u * movie.bmhd.w || stride * movie.bmhd.h != dib.image_size) __builtin_trap();
  for (std::size_t row = 0; row < movie.bmhd.h; ++row) {
    for (std::size_t x = 3u * movie.bmhd.w; x < stride; ++x) {
      if (dib.pixels[static_cast<std::size_t>(row * stride + x)] != 0) __builtin_trap();  // row padding stays zero
    }
  }
}

// The image must be exactly what a render from scratch gives: rows kept
// from two frames before must not differ from rows rendered anew.
void check_against_fresh_render(const Movie& movie, const Dib& shown) {
  FrameRender fresh;
  if (!create_frame_render(movie, fresh)) __builtin_trap();
  if (render_front(fresh, movie).file != shown.file) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  check_load(input);
  if (!input.movie) return 0;
  Movie& movie = *input.movie;
  if (std::uint64_t{movie.bmhd.w} * movie.bmhd.h > kMostPixels) return 0;

  FrameRender render;
  if (!create_frame_render(movie, render)) __builtin_trap();
  const std::size_t buffer_size = movie.front.size();
  const std::int64_t frames = std::min(frame_count(movie), kMostFrames);
  for (std::int64_t k = 1; k <= frames; ++k) {
    if (k > 1) play_frame(movie, render, k);
    const Dib& shown = render_front(render, movie);
    if (k == 1) check_dib(movie, shown);
    check_against_fresh_render(movie, shown);
    if (movie.front.size() != buffer_size || movie.back.size() != buffer_size) __builtin_trap();
  }
  check_dib(movie, render.images[0]);
  check_dib(movie, render.images[1]);
  return 0;
}
