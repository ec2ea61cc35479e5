// The end-to-end benchmark's movies, 640 x 400 in 8 planes, 256 colours:
//   coherent   shapes moving over a gradient, each delta encoded from frame
//              n - 2 to frame n by the fixture writer, so that a part of
//              the rows changes, as in real animations;
//   scattered  the worst case: every delta stores blocks of random bytes at
//              random places, so that the even and the odd frames drift
//              apart and consecutive frames differ in almost every row.
//   make_bench_movie <coherent|scattered> <frames> <file>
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

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc == 4 ? argv[1] : "";
  if (kind != "coherent" && kind != "scattered") {
    std::printf("usage: %s <coherent|scattered> <frames> <file>\n", argv[0]);
    return 2;
  }
  const auto frames = static_cast<unsigned>(std::atoi(argv[2]));
  if (frames < 2) return 2;
  const Bytes bytes = kind == "coherent" ? coherent_movie(frames) : scattered_movie(frames);
  write_file(argv[3], bytes);
  std::printf("%s: %zu bytes, %u frames\n", argv[3], bytes.size(), frames);
  return 0;
}
