// Reader for IFF ANIM movies whose deltas are ANIM-J.
//
// Every chunk is a 4-byte identifier, a 4-byte big-endian size n (data
// bytes, pad not counted), the data, and one pad byte when n is odd. The
// reader expects this layout and does not search:
//
//   offset  size  contents
//   0       4     "FORM"
//   4       4     size of the FORM ANIM (not used, bounds nothing)
//   8       4     "ANIM"
//   12      8+S   FORM ILBM: the first picture; its chunks in any order,
//                 BMHD (header), CMAP (palette), CAMG (mode), the BODY last
//   ...           delta FORMs, each directly after the one before:
//                   "FORM" S "ILBM" "ANHD" a <operation 'J'> ... "DLTA" d ...
//   ...           "ANSQ" q, then q / 4 entries of delta_index, duration
//
// Sizes of 2^31 and more are refused by the step that meets them. No block
// is allocated larger than what the file still holds plus the pad byte, so
// a short file can never make the loader ask for more memory than it holds
// (the sequence is stored only as far as the file holds it, too).
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "movie/byte_order.h"
#include "movie/loader.h"

namespace {

constexpr std::uint32_t kLargestChunk = 0x7FFFFFFF;
constexpr std::uint8_t kMethodJ = 74;  // the ANHD operation byte, 'J'

bool has_id(const std::uint8_t* bytes, const char (&id)[5]) {
  return std::memcmp(bytes, id, 4) == 0;
}

std::uint64_t padded(std::uint32_t size) { return std::uint64_t{size} + (size & 1u); }

// True only when all n bytes arrived; an identifier whose bytes were not
// all delivered must not match.
bool read_exact(Movie& movie, void* buffer, std::size_t n) {
  return std::fread(buffer, 1, n, movie.file.get()) == n;
}

std::int64_t position(Movie& movie) { return ftello(movie.file.get()); }

// Moves to an absolute position, kept within the file so that every kind of
// stream behaves alike: a skip past the end leaves the stream at its end.
void seek_to(Movie& movie, std::int64_t target) {
  target = std::clamp<std::int64_t>(target, 0, movie.file_size);
  fseeko(movie.file.get(), target, SEEK_SET);
}

// A zero-filled data block for a chunk of `padded_size` bytes, holding what
// the file has of it. Missing bytes stay zero.
std::vector<std::uint8_t> read_block(Movie& movie, std::uint64_t padded_size) {
  const std::int64_t left = std::max<std::int64_t>(0, movie.file_size - position(movie));
  const std::uint64_t size = std::min(padded_size, static_cast<std::uint64_t>(left) + 1);
  std::vector<std::uint8_t> block(size);
  if (size > 0) std::fread(block.data(), 1, size, movie.file.get());
  return block;
}

// BMHD data, 20 bytes big-endian:
//   0 w   2 h   4 x   6 y   8 nPlanes   9 masking   10 compression
//   11 pad1   12 transparentColor   14 xAspect   15 yAspect
//   16 pageWidth   18 pageHeight
BitMapHeader parse_bitmap_header(const std::uint8_t* raw) {
  BitMapHeader h;
  h.w = static_cast<std::uint16_t>(read_be16(raw + 0));
  h.h = static_cast<std::uint16_t>(read_be16(raw + 2));
  h.x = static_cast<std::int16_t>(read_be16(raw + 4));
  h.y = static_cast<std::int16_t>(read_be16(raw + 6));
  h.nPlanes = raw[8];
  h.masking = raw[9];
  h.compression = raw[10];
  h.pad1 = raw[11];
  h.transparentColor = static_cast<std::uint16_t>(read_be16(raw + 12));
  h.xAspect = raw[14];
  h.yAspect = raw[15];
  h.pageWidth = static_cast<std::int16_t>(read_be16(raw + 16));
  h.pageHeight = static_cast<std::int16_t>(read_be16(raw + 18));
  return h;
}

// Without a CMAP: 2^nPlanes greys, entry i = i * 255 / count (the last one
// stays below white).
void make_grey_ramp(Movie& movie) {
  movie.palette_count = 1 << movie.bmhd.nPlanes;
  movie.palette.assign(3 * static_cast<std::size_t>(movie.palette_count), 0);
  for (std::int32_t i = 0; i < movie.palette_count; ++i) {
    const auto grey = static_cast<std::uint8_t>(i * 255 / movie.palette_count);
    std::fill_n(movie.palette.begin() + 3 * i, 3, grey);
  }
}

// Extra Halfbright: the palette is followed by a copy of itself at half
// brightness.
void extend_halfbrite(Movie& movie) {
  const auto count = static_cast<std::size_t>(movie.palette_count);
  movie.palette.resize(6 * count);
  for (std::size_t i = 0; i < 3 * count; ++i) {
    movie.palette[3 * count + i] = static_cast<std::uint8_t>(movie.palette[i] >> 1);
  }
  movie.palette_count *= 2;
}

// Reads a 12-byte FORM header, "FORM" <size> <type>; false unless all of it
// is there with that type.
bool read_form_header(Movie& movie, const char (&type)[5], std::uint32_t* size) {
  std::uint8_t head[12];
  if (!read_exact(movie, head, 12) || !has_id(head, "FORM") || !has_id(head + 8, type)) return false;
  *size = read_be32(head + 4);
  return true;
}

// The identifier, size, type and first chunk of a FORM: a delta FORM is
// "FORM" size "ILBM" "ANHD".
bool is_delta_form(const std::uint8_t* look) {
  return has_id(look, "FORM") && has_id(look + 8, "ILBM") && has_id(look + 12, "ANHD");
}

LoadResult read_first_frame_chunks(Movie& movie) {
  std::uint32_t form_size = 0;
  if (!read_form_header(movie, "ILBM", &form_size) || form_size > kLargestChunk) return LOAD_BAD_FIRST_FRAME;
  const std::int64_t form_end = position(movie) + std::int64_t{form_size} - 4;

  std::uint8_t raw_bmhd[20] = {};
  bool have_cmap = false;
  bool have_body = false;
  std::uint64_t body_size = 0;
  std::uint8_t chunk[8];
  bool more = read_exact(movie, chunk, 8);
  while (more) {
    const std::uint32_t size = read_be32(chunk + 4);
    if (size > kLargestChunk) return LOAD_BAD_FIRST_FRAME;
    const std::uint64_t data_size = padded(size);
    const std::int64_t data_start = position(movie);
    if (has_id(chunk, "BODY")) {
      have_body = true;
      body_size = data_size;
      break;
    }
    if (has_id(chunk, "BMHD")) {
      // A longer BMHD: its first 20 bytes are the header. A shorter one
      // replaces the leading fields only.
      std::fread(raw_bmhd, 1, std::min<std::uint64_t>(data_size, 20), movie.file.get());
      movie.bmhd = parse_bitmap_header(raw_bmhd);
    } else if (has_id(chunk, "CMAP")) {
      movie.palette = read_block(movie, data_size);
      movie.palette_count = static_cast<std::int32_t>(movie.palette.size() / 3);
      have_cmap = true;
    } else if (has_id(chunk, "CAMG")) {
      // The padded data, up to 4 bytes, reversed as one group into the
      // mode word: a 4-byte CAMG gives its 32-bit value, a 2-byte one its
      // 16-bit value. Bytes past the fourth are skipped.
      const auto width = static_cast<int>(std::min<std::uint64_t>(data_size, 4));
      auto* word = reinterpret_cast<std::uint8_t*>(&movie.view_modes);
      std::uint8_t got[4];
      const std::size_t n = std::fread(got, 1, static_cast<std::size_t>(width), movie.file.get());
      std::memcpy(word, got, n);
      swap_bytes(word, width, 1);
    }
    seek_to(movie, data_start + static_cast<std::int64_t>(data_size));
    more = position(movie) < form_end && read_exact(movie, chunk, 8);
  }

  if (!have_body) return LOAD_NO_BODY;
  if (movie.bmhd.w == 0) return LOAD_NO_BMHD;
  if (movie.bmhd.nPlanes > 8) return LOAD_TOO_MANY_PLANES;
  if (!have_cmap) make_grey_ramp(movie);
  if ((movie.view_modes & MODE_EXTRA_HALFBRITE) != 0) extend_halfbrite(movie);
  build_colour_lookup(movie);

  // 2 x ceil(w / 16): whole 16-bit words, at most 8192 bytes.
  movie.row_bytes = ((movie.bmhd.w + 15) >> 3) & 0xFFFE;
  const auto row_bytes = static_cast<std::size_t>(movie.row_bytes);
  movie.scratch.assign(32 * row_bytes, 0);
  movie.red = movie.scratch.data() + 8 * row_bytes;
  movie.green = movie.scratch.data() + 16 * row_bytes;
  movie.blue = movie.scratch.data() + 24 * row_bytes;

  const std::int64_t body_start = position(movie);
  movie.body = read_block(movie, body_size);
  movie.body_cursor = movie.body.data();
  seek_to(movie, body_start + static_cast<std::int64_t>(body_size));
  return LOAD_OK;
}

MoviePtr new_movie(const std::string& path) {
  MoviePtr movie(new Movie);
  movie->path = path;
  return movie;
}

// Steps 4 onward: the file is open in movie->file.
MoviePtr load_open_movie(MoviePtr movie, LoadResult* result) {
  *result = LOAD_NOT_ANIM;
  std::FILE* file = movie->file.get();
  if (fseeko(file, 0, SEEK_END) != 0) return nullptr;
  movie->file_size = ftello(file);
  if (movie->file_size < 0 || fseeko(file, 0, SEEK_SET) != 0) return nullptr;

  std::uint32_t anim_size = 0;  // not used: it bounds no read
  if (!read_form_header(*movie, "ANIM", &anim_size)) return nullptr;

  *result = read_first_frame(*movie);
  if (*result != LOAD_OK) return nullptr;

  *result = LOAD_NO_DELTAS;
  movie->delta_count = count_deltas(*movie);
  if (movie->delta_count == 0) return nullptr;

  *result = LOAD_NO_MEMORY;
  movie->deltas.resize(static_cast<std::size_t>(movie->delta_count));

  *result = LOAD_BAD_DELTA;
  for (std::int32_t i = 0; i < movie->delta_count; ++i) {
    if (!read_delta(*movie, i)) return nullptr;
  }

  *result = LOAD_NO_ANSQ;
  std::uint8_t chunk[8];
  if (!read_exact(*movie, chunk, 8) || !has_id(chunk, "ANSQ")) return nullptr;
  const std::uint32_t ansq_size = read_be32(chunk + 4);
  if (ansq_size > kLargestChunk) return nullptr;

  *result = LOAD_NO_MEMORY;
  movie->sequence_count = static_cast<std::int32_t>(ansq_size / 4);
  const std::int64_t left = std::max<std::int64_t>(0, movie->file_size - position(*movie));
  const auto stored = static_cast<std::size_t>(
      std::min<std::int64_t>(movie->sequence_count, left / 4));
  movie->sequence.resize(stored);
  static_assert(sizeof(SequenceEntry) == 4);
  if (stored > 0) {
    std::fread(movie->sequence.data(), 4, stored, file);
    swap_bytes(movie->sequence.data(), 2, static_cast<int>(2 * stored));
  }
  movie->file.reset();

  *result = LOAD_UNDECODABLE;
  if (!decode_first_frame(*movie)) return nullptr;

  *result = LOAD_OK;
  return movie;
}

}  // namespace

LoadResult read_first_frame(Movie& movie) {
  try {
    return read_first_frame_chunks(movie);
  } catch (const std::bad_alloc&) {
    return LOAD_NO_MEMORY;
  }
}

std::int32_t count_deltas(Movie& movie) {
  const std::int64_t start = position(movie);
  std::uint8_t look[16];
  if (!read_exact(movie, look, 16)) return 0;
  std::int32_t count = 0;
  while (is_delta_form(look)) {
    const std::uint32_t size = read_be32(look + 4);
    if (size > kLargestChunk || count == INT32_MAX) return 0;
    // From 16 bytes into this FORM to the first byte after it.
    seek_to(movie, position(movie) + static_cast<std::int64_t>(padded(size)) - 8);
    if (!read_exact(movie, look, 16)) return 0;
    ++count;
  }
  seek_to(movie, start);
  return count;
}

int read_delta(Movie& movie, std::int32_t index) {
  DeltaChunk& delta = movie.deltas[static_cast<std::size_t>(index)];
  std::uint32_t form_size = 0;  // not used: the chunks are read one after another
  if (!read_form_header(movie, "ILBM", &form_size)) return 0;

  std::uint8_t chunk[8];
  if (!read_exact(movie, chunk, 8) || !has_id(chunk, "ANHD")) return 0;
  const std::uint32_t anhd_size = read_be32(chunk + 4);
  if (anhd_size > kLargestChunk) return 0;
  std::uint8_t operation = 0;
  if (!read_exact(movie, &operation, 1) || operation != kMethodJ) return 0;
  seek_to(movie, position(movie) + static_cast<std::int64_t>(padded(anhd_size)) - 1);

  if (!read_exact(movie, chunk, 8) || !has_id(chunk, "DLTA")) return 0;
  delta.size = read_be32(chunk + 4);
  if (delta.size > kLargestChunk) return 0;
  const std::int64_t data_start = position(movie);
  try {
    delta.data = read_block(movie, padded(delta.size));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  seek_to(movie, data_start + static_cast<std::int64_t>(padded(delta.size)));
  return 1;
}

MoviePtr load_movie_stream(std::FILE* stream, const std::string& path, LoadResult* result) {
  std::unique_ptr<std::FILE, FileCloser> file(stream);
  *result = LOAD_NO_MEMORY;
  try {
    MoviePtr movie = new_movie(path);
    *result = LOAD_CANT_OPEN;
    if (!file) return nullptr;
    movie->file = std::move(file);
    return load_open_movie(std::move(movie), result);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the code of the step that was under way
  }
}

MoviePtr load_movie(const std::string& path, LoadResult* result) {
  *result = LOAD_NO_MEMORY;
  try {
    MoviePtr movie = new_movie(path);
    *result = LOAD_CANT_OPEN;
    movie->file.reset(std::fopen(path.c_str(), "rb"));
    if (!movie->file) return nullptr;
    // Only regular files: the reader seeks, and a directory or device has
    // no length to bound the reads by.
    struct stat info {};
    if (fstat(fileno(movie->file.get()), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    return load_open_movie(std::move(movie), result);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
