// Micro-benchmarks of the hot paths: plane conversion, row rendering,
// delta playback and one whole frame.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "delta/delta_player.h"
#include "movie/loader.h"
#include "output/output_internal.h"
#include "support/frames.h"

using namespace fixture;

namespace {

// A loaded movie of w x h, built by the fixture writer.
struct Loaded {
  Bytes file;
  MoviePtr movie;
};

Loaded load(unsigned w, unsigned h, unsigned planes, std::optional<std::uint32_t> camg, unsigned frames) {
  MovieSource m;
  m.width = w;
  m.height = h;
  m.planes = planes;
  m.camg = camg;
  m.palette = rainbow_palette(planes == 8 && !camg ? 256 : 64);
  m.frames = scene_frames(w, h, 1u << planes, frames);
  Loaded loaded{write_movie(m), nullptr};
  LoadResult code = LOAD_OK;
  loaded.movie = load_movie_bytes(loaded.file, "bench", &code);
  if (code != LOAD_OK) std::abort();
  return loaded;
}

void BM_PlanesToPixels(benchmark::State& state) {
  std::uint8_t planes[8 * 80];
  for (std::size_t i = 0; i < sizeof planes; ++i) planes[i] = static_cast<std::uint8_t>(i * 37);
  std::uint8_t out[640];
  for (auto _ : state) {
    for (int i = 0; i < 80; ++i) planes_to_pixels(planes + i, 80, out + 8 * i, 1);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 640);
}
BENCHMARK(BM_PlanesToPixels);

void BM_RenderRow(benchmark::State& state, unsigned planes, std::optional<std::uint32_t> camg) {
  Loaded loaded = load(640, 16, planes, camg, 2);
  std::int32_t row = 0;
  for (auto _ : state) {
    render_row(*loaded.movie, row);
    row = (row + 1) & 15;
    benchmark::DoNotOptimize(loaded.movie->blue[0]);
  }
  state.SetItemsProcessed(state.iterations() * 640);
}
BENCHMARK_CAPTURE(BM_RenderRow, indexed8, 8, std::nullopt);
BENCHMARK_CAPTURE(BM_RenderRow, ham6, 6, 0x800u);
BENCHMARK_CAPTURE(BM_RenderRow, ham8, 8, 0x800u);

void BM_ApplyDelta(benchmark::State& state) {
  Loaded loaded = load(640, 400, 8, std::nullopt, 12);
  Movie& movie = *loaded.movie;
  std::int64_t bytes = 0;
  std::int32_t index = 0;
  for (auto _ : state) {
    apply_delta(movie, index);
    bytes += movie.deltas[static_cast<std::size_t>(index)].size;
    index = (index + 1) % movie.delta_count;
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ApplyDelta);

void BM_RenderFrame(benchmark::State& state) {
  Loaded loaded = load(640, 400, 8, std::nullopt, 2);
  Dib dib;
  if (!create_dib(640, 400, dib)) std::abort();
  for (auto _ : state) {
    dib.shown.valid = false;  // every row rendered, none kept from before
    render_frame(*loaded.movie, dib);
    benchmark::DoNotOptimize(dib.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 640 * 400);
}
BENCHMARK(BM_RenderFrame);

// The frame run's case: each frame rendered over the one before it, so only
// the columns the delta changed are rendered. The movie's deltas are played
// in order, from the first picture again after the last.
void BM_RenderNextFrame(benchmark::State& state) {
  Loaded loaded = load(640, 400, 8, std::nullopt, 12);
  Movie& movie = *loaded.movie;
  const Bytes first_front = movie.front, first_back = movie.back;
  Dib dib;
  if (!create_dib(640, 400, dib)) std::abort();
  render_frame(movie, dib);
  std::int32_t index = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (index == movie.delta_count) {
      movie.front = first_front;
      movie.back = first_back;
      index = 0;
    }
    apply_delta(movie, index++);
    state.ResumeTiming();
    render_frame(movie, dib);
    benchmark::DoNotOptimize(dib.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 640 * 400);
}
BENCHMARK(BM_RenderNextFrame);

}  // namespace

BENCHMARK_MAIN();
