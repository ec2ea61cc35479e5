// The native core's frame decode, for the page's benchmark to set beside
// the WebAssembly core's (web/bench-zip.mjs): the movie opened through the
// embedding interface, as the page's worker opens it, one pass to warm up,
// then one timed pass of every frame played and rendered, and one that
// also takes each frame's CRC-32, as a ZIP needs.
//   decode_frames MOVIE
// Prints "decode MS crc MS", the two passes' milliseconds.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "embedding/embedded_movie.h"

namespace {

// One pass of every frame; the sum of the CRCs keeps them made.
double timed_pass(EmbeddedMovie& movie, bool crcs, std::uint32_t& sum) {
  const auto start = std::chrono::steady_clock::now();
  if (!rewind_frames(movie.run)) return -1;
  while (embedded_next_frame(movie)) sum += crcs ? embedded_frame_crc32(movie) : movie.run.shown->file[60];
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MOVIE\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EmbeddedMovie movie;
  if (open_embedded_movie(bytes, argv[1], movie).status != EMBEDDED_READY) {
    std::fprintf(stderr, "%s: does not open\n", argv[1]);
    return 1;
  }
  std::uint32_t sum = 0;
  timed_pass(movie, true, sum);
  const double decode = timed_pass(movie, false, sum);
  const double crc = timed_pass(movie, true, sum);
  std::printf("decode %.2f crc %.2f (%u)\n", decode, crc, sum);
  return 0;
}
