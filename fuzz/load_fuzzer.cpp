// Any bytes as a movie file, loaded with the failure detail.
//   cmake --preset fuzz && cmake --build --preset fuzz
//   build/fuzz/fuzz/load_fuzzer -dict=fuzz/animj.dict fuzz/corpus
#include <string>

#include "fuzz_input.h"

namespace {

// The detail of a load from bytes: empty exactly with LOAD_OK; otherwise
// one line of printable ASCII (the file's own bytes in it are quoted as
// \xNN), lower-case first.
bool detail_is_well_formed(LoadResult code, const std::string& detail) {
  if (code == LOAD_OK) return detail.empty();
  if (detail.empty() || detail[0] < 'a' || detail[0] > 'z') return false;
  for (const char c : detail) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The load FuzzInput makes (fuzz_input.h), through the overload with
  // the detail, and check_load's postcondition.
  LoadResult code = LOAD_OK;
  std::string detail = "not set";
  const MoviePtr movie = load_movie_bytes(std::vector<std::uint8_t>(data, data + size), "fuzz.anim", &code, &detail);
  if ((movie != nullptr) != (code == LOAD_OK)) __builtin_trap();
  if (movie == nullptr && (code < LOAD_NO_MEMORY || code > LOAD_UNDECODABLE)) __builtin_trap();
  if (!detail_is_well_formed(code, detail)) __builtin_trap();
  if (movie) {
    const Movie& m = *movie;
    const std::size_t planar = std::size_t{m.bmhd.h} * m.bmhd.nPlanes * static_cast<std::size_t>(m.row_bytes);
    if (m.bmhd.w == 0 || m.bmhd.nPlanes > 8 || m.row_bytes < 2 || m.row_bytes % 2 != 0) __builtin_trap();
    if (m.front.size() != planar || m.front != m.back) __builtin_trap();
    if (m.palette.size() < 3 * static_cast<std::size_t>(m.palette_count)) __builtin_trap();
    if (m.delta_count < 1 || m.deltas.size() != static_cast<std::size_t>(m.delta_count)) __builtin_trap();
    if (!detail.empty()) __builtin_trap();
  }
  return 0;
}
