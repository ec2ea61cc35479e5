// The benchmark movies; what each is, bench_movies.h says.
#include "bench_movies.h"

#include <algorithm>
#include <random>

#include "support/anim_writer.h"
#include "support/frames.h"

namespace fixture {

namespace {

constexpr unsigned kWidth = 640, kHeight = 400, kPlanes = 8;

// The size, planes and 256 colours every benchmark movie has.
MovieSource bench_source() {
  MovieSource m;
  m.width = kWidth;
  m.height = kHeight;
  m.planes = kPlanes;
  m.palette = rainbow_palette(256);
  return m;
}

// Frame t of the balls movie: a texture that is the same in every frame,
// and six balls of radius 16, each of one colour, on their own straight
// paths, bouncing off the edges.
Pixels balls_frame(unsigned t) {
  Pixels frame(kWidth * kHeight);
  for (unsigned y = 0; y < kHeight; ++y) {
    for (unsigned x = 0; x < kWidth; ++x) frame[y * kWidth + x] = static_cast<std::uint8_t>((x * 7 + y * 13 + (x ^ y)) & 0x7F);
  }
  constexpr int kRadius = 16;
  for (int b = 0; b < 6; ++b) {
    // Position along a path that folds back at the edges, 0 to span - 1:
    // at span itself a ball would reach one row or column past the picture.
    const auto fold = [](int p, int span) {
      const int m = p % (2 * span);
      return std::min(m < span ? m : 2 * span - m, span - 1);
    };
    const int span_x = static_cast<int>(kWidth) - 2 * kRadius, span_y = static_cast<int>(kHeight) - 2 * kRadius;
    const int cx = kRadius + fold(37 + 101 * b + static_cast<int>(t) * (3 + b), span_x);
    const int cy = kRadius + fold(11 + 67 * b + static_cast<int>(t) * (2 + (b * 5) % 4), span_y);
    for (int dy = -kRadius; dy <= kRadius; ++dy) {
      for (int dx = -kRadius; dx <= kRadius; ++dx) {
        if (dx * dx + dy * dy > kRadius * kRadius) continue;
        frame[static_cast<unsigned>(cy + dy) * kWidth + static_cast<unsigned>(cx + dx)] =
            static_cast<std::uint8_t>(128 + 16 * b);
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

}  // namespace

Bytes coherent_movie(unsigned frames) {
  return write_movie(scene_movie(kWidth, kHeight, kPlanes, frames));
}

// 40 blocks a delta, each 8 rows of 4 bytes in every plane (32 pixels
// wide), stored over whatever the frame held.
Bytes scattered_movie(unsigned frames) {
  std::mt19937 random(2026);
  const unsigned row_bytes = plane_row_bytes(kWidth);
  const MovieParts parts = build_movie(scene_movie(kWidth, kHeight, kPlanes, 2));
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

Bytes balls_movie(unsigned frames) {
  MovieSource m = bench_source();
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

}  // namespace fixture
