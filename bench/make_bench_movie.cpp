// The end-to-end benchmark's movie: 640 x 400, 8 planes, shapes moving over
// a gradient in 256 colours.   make_bench_movie <frames> <file>
#include <cstdio>
#include <cstdlib>

#include "support/frames.h"
#include "support/files.h"

using namespace fixture;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: %s <frames> <file>\n", argv[0]);
    return 2;
  }
  MovieSource m;
  m.width = 640;
  m.height = 400;
  m.planes = 8;
  m.palette = rainbow_palette(256);
  m.frames = scene_frames(640, 400, 256, static_cast<unsigned>(std::atoi(argv[1])));
  const Bytes bytes = write_movie(m);
  write_file(argv[2], bytes);
  std::printf("%s: %zu bytes, %zu frames\n", argv[2], bytes.size(), m.frames.size());
  return 0;
}
