// Writes one of the benchmark movies (bench_movies.h) to a file, or
// (coherent-320x200) the coherent scene at 320 x 200 in 8 planes, for the
// film maker's benchmark at the smaller size, or (long-ansq) the small
// test movie whose ANSQ holds frames - 2 entries, written as they are made
// (a hundred million entries make a 400 MB file), for the probe's.
//   make_bench_movie <coherent|scattered|balls|coherent-320x200|long-ansq> <frames> <file>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_movies.h"
#include "support/anim_writer.h"
#include "support/files.h"
#include "support/frames.h"

using namespace fixture;

int main(int argc, char** argv) {
  const std::string kind = argc == 4 ? argv[1] : "";
  if (kind != "coherent" && kind != "scattered" && kind != "balls" && kind != "coherent-320x200" &&
      kind != "long-ansq") {
    std::printf("usage: %s <coherent|scattered|balls|coherent-320x200|long-ansq> <frames> <file>\n", argv[0]);
    return 2;
  }
  const auto frames = static_cast<unsigned>(std::atoi(argv[2]));
  if (frames < 2) return 2;
  if (kind == "long-ansq") {
    if (!write_long_sequence_movie(argv[3], frames - 2)) return 1;
    std::printf("%s: %u frames\n", argv[3], frames);
    return 0;
  }
  const Bytes bytes = kind == "coherent-320x200" ? write_movie(scene_movie(320, 200, 8, frames))
                      : kind == "coherent" ? coherent_movie(frames)
                      : kind == "scattered" ? scattered_movie(frames)
                                            : balls_movie(frames);
  write_file(argv[3], bytes);
  std::printf("%s: %zu bytes, %u frames\n", argv[3], bytes.size(), frames);
  return 0;
}
