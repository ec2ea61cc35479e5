// A whole conversion in memory: load, then every frame as the frame run
// makes it, each rendered into the Dib as the BMP writer would, without
// writing files. The picture size and frame count an input may ask for are
// capped so that every run stays fast.
//   build/fuzz/fuzz/convert_fuzzer -dict=fuzz/animj.dict fuzz/corpus
#include "delta/delta_player.h"
#include "fuzz_input.h"
#include "output/output_internal.h"

namespace {

constexpr std::uint64_t kMostPixels = 256 * 256;
constexpr std::int32_t kMostFrames = 64;

void check_dib(const Movie& movie, const Dib& dib) {
  const auto header = make_file_header(dib);
  std::uint32_t file_size = 0;
  for (int i = 5; i >= 2; --i) file_size = file_size << 8 | header[static_cast<std::size_t>(i)];
  const auto stride = static_cast<std::uint64_t>(dib.stride);
  if (file_size != 54 + dib.image_size || dib.pixels.size() != dib.image_size) __builtin_trap();
  if (stride % 4 != 0 || stride < 3u * movie.bmhd.w || stride * movie.bmhd.h != dib.image_size) __builtin_trap();
  for (std::size_t row = 0; row < movie.bmhd.h; ++row) {
    for (std::size_t x = 3u * movie.bmhd.w; x < stride; ++x) {
      if (dib.pixels[row * stride + x] != 0) __builtin_trap();  // row padding stays zero
    }
  }
}

// The pixel block must be exactly what a render from scratch gives: rows
// kept from the frame before must not differ from rows rendered anew.
void check_against_fresh_render(Movie& movie, const Dib& dib, Dib& fresh) {
  fresh.shown.valid = false;
  render_frame(movie, fresh);
  if (fresh.pixels != dib.pixels) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  check_load(input);
  if (!input.movie) return 0;
  Movie& movie = *input.movie;
  if (std::uint64_t{movie.bmhd.w} * movie.bmhd.h > kMostPixels) return 0;

  Dib dib, fresh;
  if (!create_dib(movie.bmhd.w, movie.bmhd.h, dib) || !create_dib(movie.bmhd.w, movie.bmhd.h, fresh)) {
    __builtin_trap();
  }
  const std::size_t buffer_size = movie.front.size();
  render_frame(movie, dib);
  check_dib(movie, dib);
  apply_delta(movie, 0);
  render_frame(movie, dib);
  check_against_fresh_render(movie, dib, fresh);
  const std::int32_t frames = std::min(movie.sequence_count, kMostFrames);
  for (std::int32_t j = 0; j < frames; ++j) {
    const std::int32_t index = sequence_entry(movie, j).delta_index;
    if (index >= 0 && index < movie.delta_count) apply_delta(movie, index);
    render_frame(movie, dib);
    check_against_fresh_render(movie, dib, fresh);
    if (movie.front.size() != buffer_size || movie.back.size() != buffer_size) __builtin_trap();
  }
  check_dib(movie, dib);
  return 0;
}
