// The end-to-end benchmark's movies, 640 x 400 in 8 planes, 256 colours:
//   coherent   shapes moving over a gradient, each delta encoded from frame
//              n - 2 to frame n by the fixture writer, so that a part of
//              the rows changes, as in real animations;
//   scattered  the worst case: every delta stores blocks of random bytes at
//              random places, so that the even and the odd frames drift
//              apart and consecutive frames differ in almost every row;
//   balls      six balls moving over a textured background, each delta from
//              frame n - 2 to frame n storing, for every row that changed,
//              one block from its first to its last changed byte column (a
//              common way for an encoder to cover a row): a few per cent of
//              the pixels change, often in two places far apart on a row.
//   make_bench_movie <coherent|scattered|balls> <frames> <file>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "support/files.h"
#include "support/frames.h"

using namespace fixture;

namespace {

constexpr unsigned kWidth = 640, kHeight = 400, kPlanes = 8;

Bytes coherent_movie(unsigned frames) {
  MovieSource m;
  m.width = kWidth;
  m.height = kHeight;
  m.planes = kPlanes;
  m.palette = rainbow_palette(256);
  m.frames = scene_frames(kWidth, kHeight, 256, frames);
  return write_movie(m);
}

// 40 blocks a delta, each 8 rows of 4 bytes in every plane (32 pixels
// wide), stored over whatever the frame held.
Bytes scattered_movie(unsigned frames) {
  std::mt19937 random(2026);
  const unsigned row_bytes = plane_row_bytes(kWidth);
  MovieSource first;
  first.width = kWidth;
  first.height = kHeight;
  first.planes = kPlanes;
  first.palette = rainbow_palette(256);
  first.frames = scene_frames(kWidth, kHeight, 256, 2);
  const MovieParts parts = build_movie(first);
  std::vector<Bytes> chunks{parts.first_frame};
  std::vector<std::pair<int, int>> sequence;
  for (unsigned d = 0; d + 1 < frames; ++d) {
    Bytes data;
    for (int block = 0; block < 40; ++block) {
      const unsigned rows = 8, bytes = 4;
      append(data, be16s({2, 0, rows, bytes, 1}));
      const unsigned row = static_cast<unsigned>(random() % (kHeight - rows + 1));
      const unsigned column = static_cast<unsigned>(random() % (row_bytes - bytes + 1));
      append(data, be16s({row * row_bytes + column}));
      for (unsigned i = 0; i < rows * kPlanes * bytes; ++i) data.push_back(static_cast<std::uint8_t>(random()));
    }
    append(data, be16s({0}));
    chunks.push_back(delta_form(data));
    if (d > 0) sequence.push_back({static_cast<int>(d), 1});
  }
  chunks.push_back(ansq_chunk(sequence));
  return anim(chunks);
}

// Frame t of the balls movie: a texture that is the same in every frame,
// and six balls of radius 16 on their own straight paths, bouncing off the
// edges.
Pixels balls_frame(unsigned t) {
  Pixels frame(kWidth * kHeight);
  for (unsigned y = 0; y < kHeight; ++y) {
    for (unsigned x = 0; x < kWidth; ++x) frame[y * kWidth + x] = static_cast<std::uint8_t>((x * 7 + y * 13 + (x ^ y)) & 0x7F);
  }
  constexpr int kRadius = 16;
  for (int b = 0; b < 6; ++b) {
    // Position along a path that folds back at the edges.
    const auto fold = [](int p, int span) {
      const int m = p % (2 * span);
      return m < span ? m : 2 * span - m;
    };
    const int span_x = static_cast<int>(kWidth) - 2 * kRadius, span_y = static_cast<int>(kHeight) - 2 * kRadius;
    const int cx = kRadius + fold(37 + 101 * b + static_cast<int>(t) * (3 + b), span_x);
    const int cy = kRadius + fold(11 + 67 * b + static_cast<int>(t) * (2 + (b * 5) % 4), span_y);
    for (int dy = -kRadius; dy <= kRadius; ++dy) {
      for (int dx = -kRadius; dx <= kRadius; ++dx) {
        if (dx * dx + dy * dy > kRadius * kRadius) continue;
        frame[static_cast<unsigned>(cy + dy) * kWidth + static_cast<unsigned>(cx + dx)] =
            static_cast<std::uint8_t>(128 + 16 * b + (dx * dx + dy * dy) / 20);
      }
    }
  }
  return frame;
}

// One type-2 block for every row that differs: from its first to its last
// changed byte column, in every plane, stored.
Bytes row_span_delta(const MovieSource& m, const Bytes& before, const Bytes& after) {
  const unsigned row_bytes = plane_row_bytes(kWidth);
  Bytes data;
  for (unsigned row = 0; row < kHeight; ++row) {
    unsigned first = row_bytes, last = 0;
    for (unsigned p = 0; p < m.planes; ++p) {
      for (unsigned c = 0; c < row_bytes; ++c) {
        const std::size_t at = (std::size_t{row} * m.planes + p) * row_bytes + c;
        if (before[at] != after[at]) {
          first = std::min(first, c);
          last = std::max(last, c);
        }
      }
    }
    if (first > last) continue;
    append(data, be16s({2, 0, 1, last - first + 1, 1, row * row_bytes + first}));
    for (unsigned p = 0; p < m.planes; ++p) {
      const std::size_t at = (std::size_t{row} * m.planes + p) * row_bytes;
      data.insert(data.end(), after.begin() + static_cast<std::ptrdiff_t>(at + first),
                  after.begin() + static_cast<std::ptrdiff_t>(at + last + 1));
    }
  }
  append(data, be16s({0}));
  return data;
}

Bytes balls_movie(unsigned frames) {
  MovieSource m;
  m.width = kWidth;
  m.height = kHeight;
  m.planes = kPlanes;
  m.palette = rainbow_palette(256);
  m.frames = {balls_frame(0), balls_frame(1)};
  const MovieParts parts = build_movie(m);
  std::vector<Bytes> planar;
  for (unsigned t = 0; t < frames; ++t) planar.push_back(to_planar(m, balls_frame(t)));
  // Delta 0 makes frame 2 from frame 1; delta d makes frame d + 2 from
  // frame d, the one two steps back.
  std::vector<Bytes> chunks{parts.first_frame, delta_form(row_span_delta(m, planar[0], planar[1]))};
  std::vector<std::pair<int, int>> sequence;
  for (unsigned d = 1; d + 1 < frames; ++d) {
    chunks.push_back(delta_form(row_span_delta(m, planar[d - 1], planar[d + 1])));
    sequence.push_back({static_cast<int>(d), 1});
  }
  chunks.push_back(ansq_chunk(sequence));
  return anim(chunks);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc == 4 ? argv[1] : "";
  if (kind != "coherent" && kind != "scattered" && kind != "balls") {
    std::printf("usage: %s <coherent|scattered|balls> <frames> <file>\n", argv[0]);
    return 2;
  }
  const auto frames = static_cast<unsigned>(std::atoi(argv[2]));
  if (frames < 2) return 2;
  const Bytes bytes = kind == "coherent" ? coherent_movie(frames)
                      : kind == "scattered" ? scattered_movie(frames)
                                            : balls_movie(frames);
  write_file(argv[3], bytes);
  std::printf("%s: %zu bytes, %u frames\n", argv[3], bytes.size(), frames);
  return 0;
}
