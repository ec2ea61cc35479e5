#include "movie/movie.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

void free_movie(Movie* movie) {
  if (movie == nullptr) return;
  // Released in a fixed order, each block only when it was obtained; the
  // views into them are never released.
  movie->path = std::string();
  movie->palette = {};
  movie->scratch = {};
  movie->file_bytes = {};
  movie->front = {};
  movie->back = {};
  movie->deltas = {};
  movie->sequence = {};
  delete movie;
}

void set_up_scratch(Movie& movie) {
  // 2 x ceil(w / 16): whole 16-bit words, at most 8192 bytes.
  movie.row_bytes = ((movie.bmhd.w + 15) >> 3) & 0xFFFE;
  const auto quarter = 8 * static_cast<std::size_t>(movie.row_bytes);
  movie.scratch.assign(4 * quarter, 0);
  movie.red = movie.scratch.data() + quarter;
  movie.green = movie.scratch.data() + 2 * quarter;
  movie.blue = movie.scratch.data() + 3 * quarter;
}

SequenceEntry sequence_entry(const Movie& movie, std::int32_t j) {
  if (j < 0 || static_cast<std::size_t>(j) >= movie.sequence.size()) return {};
  return movie.sequence[static_cast<std::size_t>(j)];
}

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// From this size a block takes huge pages. An output image of 640 x 400
// (750 KiB) is among them: the rows a frame changes are scattered over
// it, and with small pages each of them costs a TLB miss.
constexpr std::size_t kLargeBlock = kHugePage / 4;

}  // namespace

void* allocate_file_block(std::size_t size) {
  if (size < kLargeBlock) return ::operator new(size);
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* block = std::aligned_alloc(kHugePage, rounded);
  if (block == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  madvise(block, rounded, MADV_HUGEPAGE);  // only advice: without it, small pages
#endif
  return block;
}

void free_file_block(void* block, std::size_t size) {
  if (size < kLargeBlock) {
    ::operator delete(block);
  } else {
    std::free(block);
  }
}
