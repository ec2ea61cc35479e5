// Micro-benchmarks of the frame run's hot paths, each on the code the
// program runs: the plane conversion, row colouring (indexed, HAM6, HAM8),
// delta playback, one whole frame, and each frame after the one before;
// and the folder converter's hash of a movie in its record, against the
// byte-at-a-time FNV-1a it had before.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "batch/batch.h"

#include "delta/delta_player.h"
#include "frames/frame_cursor.h"
#include "movie/loader.h"
#include "output/colouring.h"
#include "output/frame_render.h"
#include "bench_movies.h"
#include "support/frames.h"

using namespace fixture;

namespace {

MoviePtr load(unsigned w, unsigned h, unsigned planes, std::optional<std::uint32_t> camg, unsigned frames) {
  MovieSource m;
  m.width = w;
  m.height = h;
  m.planes = planes;
  m.camg = camg;
  m.palette = rainbow_palette(planes == 8 && !camg ? 256 : 64);
  m.frames = scene_frames(w, h, 1u << planes, frames);
  LoadResult code = LOAD_OK;
  MoviePtr movie = load_movie_bytes(write_movie(m), "bench", &code);
  if (code != LOAD_OK) std::abort();
  return movie;
}

void BM_PlanesToValues(benchmark::State& state) {
  std::uint8_t planes[8][80];
  for (std::size_t k = 0; k < 8; ++k) {
    for (std::size_t i = 0; i < 80; ++i) planes[k][i] = static_cast<std::uint8_t>((k * 80 + i) * 37);
  }
  const std::uint8_t* rows[8];
  for (std::size_t k = 0; k < 8; ++k) rows[k] = planes[k];
  std::uint8_t out[640];
  for (auto _ : state) {
    planes_to_values(rows, 0, 80, 80, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 640);
}
BENCHMARK(BM_PlanesToValues);

// One 640-pixel row, planes to BMP bytes, through the frame render's own
// row step.
void BM_RenderRow(benchmark::State& state, unsigned planes, std::optional<std::uint32_t> camg) {
  MoviePtr movie = load(640, 16, planes, camg, 2);
  FrameRender render;
  if (!create_frame_render(*movie, render)) std::abort();
  render_front(render, *movie);
  Dib& image = render.images[0];
  std::size_t row = 0;
  for (auto _ : state) {
    render_columns(render, *movie, image, row, 0, 80);
    benchmark::DoNotOptimize(image.pixels[0]);
    row = (row + 1) & 15;
  }
  state.SetItemsProcessed(state.iterations() * 640);
}
BENCHMARK_CAPTURE(BM_RenderRow, indexed8, 8, std::nullopt);
BENCHMARK_CAPTURE(BM_RenderRow, ham6, 6, 0x800u);
BENCHMARK_CAPTURE(BM_RenderRow, ham8, 8, 0x800u);

// The deltas in turn, each marking what it changed as in the frame run.
void BM_ApplyDelta(benchmark::State& state) {
  MoviePtr loaded = load(640, 400, 8, std::nullopt, 12);
  Movie& movie = *loaded;
  ChangedRows changed;
  clear_changed_rows(changed, movie.bmhd.h, movie.row_bytes);
  std::int64_t bytes = 0;
  std::int32_t index = 0;
  for (auto _ : state) {
    apply_delta(movie, index, changed);
    bytes += movie.deltas[static_cast<std::size_t>(index)].size;
    index = (index + 1) % movie.delta_count;
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ApplyDelta);

// A whole 640 x 400 x 8 frame: a buffer no image shows yet.
void BM_RenderFrame(benchmark::State& state) {
  MoviePtr movie = load(640, 400, 8, std::nullopt, 2);
  FrameRender render;
  if (!create_frame_render(*movie, render)) std::abort();
  for (auto _ : state) {
    render.valid = {false, false};  // every row rendered, none kept from before
    benchmark::DoNotOptimize(render_front(render, *movie).file.data());
  }
  state.SetItemsProcessed(state.iterations() * 640 * 400);
}
BENCHMARK(BM_RenderFrame);

// The frame run's case: each frame played and rendered after the one
// before; the movie's deltas in order, from the first picture again after
// the last. A: the fixture writer's coherent scene, 24 frames; B, C: the
// end-to-end benchmark's scattered and balls movies, 40 frames.
void BM_PlayAndRenderNextFrame(benchmark::State& state, char which) {
  MoviePtr movie;
  if (which == 'A') {
    movie = load(640, 400, 8, std::nullopt, 24);
  } else {
    LoadResult code = LOAD_OK;
    movie = load_movie_bytes(which == 'B' ? scattered_movie(40) : balls_movie(40), "bench", &code);
    if (code != LOAD_OK) std::abort();
  }
  const std::int64_t frames = frame_count(*movie);
  FrameRender render;
  if (!create_frame_render(*movie, render)) std::abort();
  const std::vector<std::uint8_t> first = movie->front;
  std::int64_t k = 1;
  render_front(render, *movie);
  for (auto _ : state) {
    if (++k > frames) {
      state.PauseTiming();
      movie->front = first;
      movie->back = first;
      render.valid = {false, false};
      render_front(render, *movie);
      k = 2;
      state.ResumeTiming();
    }
    play_frame(*movie, render, k);
    benchmark::DoNotOptimize(render_front(render, *movie).file.data());
  }
  state.SetItemsProcessed(state.iterations() * 640 * 400);
}
BENCHMARK_CAPTURE(BM_PlayAndRenderNextFrame, A, 'A');
BENCHMARK_CAPTURE(BM_PlayAndRenderNextFrame, B, 'B');
BENCHMARK_CAPTURE(BM_PlayAndRenderNextFrame, C, 'C');

// The record's hash over a movie of 34 MB (the size of the movie whose
// batch spent 9 % of its time in the hash), the bytes in memory: the
// word-at-a-time hash against FNV-1a a byte at a time.
std::vector<std::uint8_t> movie_sized_bytes() {
  std::vector<std::uint8_t> bytes(34u << 20);
  std::uint32_t x = 12345;
  for (std::uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

void BM_RecordHash(benchmark::State& state, bool words) {
  const std::vector<std::uint8_t> bytes = movie_sized_bytes();
  for (auto _ : state) benchmark::DoNotOptimize(words ? movie_hash_64(bytes) : fnv1a_64(bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK_CAPTURE(BM_RecordHash, words, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RecordHash, fnv1a_bytes, false)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
