// Any bytes as a movie file.
//   cmake --preset fuzz && cmake --build --preset fuzz
//   build/fuzz/fuzz/load_fuzzer -dict=fuzz/animj.dict fuzz/corpus
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  check_load(input);
  if (input.movie) {
    const Movie& m = *input.movie;
    const std::size_t planar = std::size_t{m.bmhd.h} * m.bmhd.nPlanes * static_cast<std::size_t>(m.row_bytes);
    if (m.input.next != nullptr || m.bmhd.w == 0 || m.bmhd.nPlanes > 8 || m.row_bytes < 2 || m.row_bytes % 2 != 0) __builtin_trap();
    if (m.front.size() != planar || m.front != m.back) __builtin_trap();
    if (m.palette.size() < 3 * static_cast<std::size_t>(m.palette_count)) __builtin_trap();
    if (m.delta_count < 1 || m.deltas.size() != static_cast<std::size_t>(m.delta_count)) __builtin_trap();
  }
  return 0;
}
