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
// The file is read whole, once, into the Movie's file_bytes, and closed;
// the reader then walks those bytes front to back through one ByteCursor,
// whose position stands for the file position. A read that meets the end
// of the file takes what is there: an identifier whose bytes are not all
// there never matches, and a chunk header cut short ends the first
// picture's chunk list. Sizes of 2^31 and more are refused by the step
// that meets them. Nothing is allocated larger than what the file still
// holds: the BODY and the deltas are views into the file's bytes, and the
// sequence is stored only as far as the file holds it.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "movie/byte_order.h"
#include "movie/loader.h"
#include "platform/allocation.h"

namespace {

constexpr std::uint32_t kLargestChunk = 0x7FFFFFFF;
constexpr std::uint8_t kMethodJ = 74;  // the ANHD operation byte, 'J'

bool has_id(const std::uint8_t* bytes, const char (&id)[5]) {
  return std::memcmp(bytes, id, 4) == 0;
}

std::uint64_t padded(std::uint32_t size) { return std::uint64_t{size} + (size & 1u); }

// Offset of the cursor from the start of the file.
std::int64_t position(const Movie& movie) {
  return static_cast<std::int64_t>(movie.input.next - movie.file_bytes.data());
}

// Moves the reader by `step` bytes, which may be negative: sizes in the file
// step forward, and a size too small for what was already read steps back.
// The position stays within the file.
void move_by(const Movie& movie, ByteCursor& in, std::int64_t step) {
  if (step >= 0) {
    in.skip(static_cast<std::uint64_t>(step));
  } else {
    in.next -= std::min(static_cast<std::int64_t>(in.next - movie.file_bytes.data()), -step);
  }
}

// An 8-byte chunk header, identifier and size; false when the file ends
// before all of it.
bool read_chunk_header(ByteCursor& in, const std::uint8_t** id, std::uint32_t* size) {
  return in.take(4, id) && in.take_be32(size);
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
bool read_form_header(ByteCursor& in, const char (&type)[5], std::uint32_t* size) {
  const std::uint8_t* head = nullptr;
  if (!in.take(12, &head) || !has_id(head, "FORM") || !has_id(head + 8, type)) return false;
  *size = read_be32(head + 4);
  return true;
}

// The identifier, size, type and first chunk of a FORM: a delta FORM is
// "FORM" size "ILBM" "ANHD".
bool is_delta_form(const std::uint8_t* look) {
  return has_id(look, "FORM") && has_id(look + 8, "ILBM") && has_id(look + 12, "ANHD");
}

// The mode word: the chunk's padded data, up to 4 bytes, as one big-endian
// number. A 4-byte CAMG gives its 32-bit value, a 2-byte one its 16-bit
// value; bytes past the fourth are skipped.
void read_view_modes(Movie& movie, std::span<const std::uint8_t> data, std::uint64_t data_size) {
  const std::size_t width = static_cast<std::size_t>(std::min<std::uint64_t>(data_size, 4));
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < width; ++i) word = word << 8 | (i < data.size() ? data[i] : 0u);
  movie.view_modes = word;
}

// ANSQ entries: two big-endian words each, delta_index and duration. The
// array stands for `sequence_count` zeroed entries, of which only those the
// file holds, wholly or in part, are stored: an entry cut by the end of the
// file keeps the bytes it has, and its missing bytes are zero.
void read_sequence(Movie& movie) {
  const std::uint64_t announced = 4 * static_cast<std::uint64_t>(movie.sequence_count);
  const std::span<const std::uint8_t> bytes = movie.input.take_up_to(announced);
  movie.sequence.assign((bytes.size() + 3) / 4, SequenceEntry{});
  std::uint8_t entry[4];
  for (std::size_t j = 0; j < movie.sequence.size(); ++j) {
    const std::size_t have = std::min<std::size_t>(4, bytes.size() - 4 * j);
    std::fill_n(entry, 4, std::uint8_t{0});
    std::copy_n(bytes.data() + 4 * j, have, entry);
    movie.sequence[j] = {static_cast<std::int16_t>(read_be16(entry)), static_cast<std::int16_t>(read_be16(entry + 2))};
  }
}

// Every step of the load once the record holds its file's bytes. A
// container that cannot be sized throws; load_new_movie catches it.
MoviePtr load_held_bytes(MoviePtr movie, LoadResult* result) {
  movie->input = ByteCursor::over(movie->file_bytes);

  *result = LOAD_NOT_ANIM;
  std::uint32_t anim_size = 0;  // not used: it bounds no read
  if (!read_form_header(movie->input, "ANIM", &anim_size)) return nullptr;

  *result = read_first_frame(*movie);
  if (*result != LOAD_OK) return nullptr;

  *result = LOAD_NO_DELTAS;
  movie->delta_count = count_deltas(*movie);
  if (movie->delta_count == 0) return nullptr;

  movie->deltas.resize(static_cast<std::size_t>(movie->delta_count));

  *result = LOAD_BAD_DELTA;
  for (std::int32_t i = 0; i < movie->delta_count; ++i) {
    if (!read_delta(*movie, i)) return nullptr;
  }

  *result = LOAD_NO_ANSQ;
  const std::uint8_t* id = nullptr;
  std::uint32_t ansq_size = 0;
  if (!read_chunk_header(movie->input, &id, &ansq_size) || !has_id(id, "ANSQ")) return nullptr;
  if (ansq_size > kLargestChunk) return nullptr;

  movie->sequence_count = static_cast<std::int32_t>(ansq_size / 4);
  read_sequence(*movie);
  movie->input = {};  // nothing after the entries is read

  *result = LOAD_UNDECODABLE;
  if (!first_frame_fits_body(*movie)) return nullptr;
  *result = LOAD_NO_MEMORY;  // buffers larger than this process can hold
  if (!make_frame_buffers(*movie)) return nullptr;
  *result = LOAD_UNDECODABLE;
  if (!decode_first_frame(*movie)) return nullptr;

  *result = LOAD_OK;
  return movie;
}

// A new record for `path`, given its file's bytes by `hold`, then loaded:
// the load's one catch of a failed allocation, after which nothing built
// survives.
template <typename Hold>
MoviePtr load_new_movie(const std::string& path, LoadResult* result, Hold hold) {
  MoviePtr loaded;
  const bool had_memory = platform::try_allocating([&] {
    MoviePtr movie(new Movie);
    movie->path = path;
    hold(*movie);
    loaded = load_held_bytes(std::move(movie), result);
  });
  if (!had_memory) *result = LOAD_NO_MEMORY;
  return loaded;
}

// The whole named file, through the platform.
LoadResult read_whole_file(const std::string& path, FileBytes& bytes, FileIdentity& identity) {
  switch (platform::read_regular_file(path, bytes, identity)) {
    case platform::ReadResult::ok: return LOAD_OK;
    case platform::ReadResult::no_memory: return LOAD_NO_MEMORY;
    case platform::ReadResult::cant_open: break;
  }
  return LOAD_CANT_OPEN;
}

}  // namespace

LoadResult read_first_frame(Movie& movie) {
  ByteCursor& in = movie.input;
  std::uint32_t form_size = 0;
  if (!read_form_header(in, "ILBM", &form_size) || form_size > kLargestChunk) return LOAD_BAD_FIRST_FRAME;
  const std::int64_t form_end = position(movie) + std::int64_t{form_size} - 4;

  // A shorter BMHD replaces only the leading fields of an earlier one.
  std::uint8_t raw_bmhd[20] = {};
  bool have_cmap = false;
  bool have_body = false;
  std::uint64_t body_size = 0;
  const std::uint8_t* id = nullptr;
  std::uint32_t size = 0;
  bool more = read_chunk_header(in, &id, &size);
  while (more) {
    if (size > kLargestChunk) return LOAD_BAD_FIRST_FRAME;
    const std::uint64_t data_size = padded(size);
    if (has_id(id, "BODY")) {
      have_body = true;
      body_size = data_size;
      break;
    }
    const std::span<const std::uint8_t> data = in.take_up_to(data_size);
    if (has_id(id, "BMHD")) {
      // A longer BMHD: its first 20 bytes are the header.
      std::memcpy(raw_bmhd, data.data(), std::min<std::size_t>(data.size(), 20));
      movie.bmhd = parse_bitmap_header(raw_bmhd);
    } else if (has_id(id, "CMAP")) {
      movie.palette.assign(data.begin(), data.end());
      movie.palette_count = static_cast<std::int32_t>(movie.palette.size() / 3);
      have_cmap = true;
    } else if (has_id(id, "CAMG")) {
      read_view_modes(movie, data, data_size);
      movie.has_camg = true;
    }
    more = position(movie) < form_end && read_chunk_header(in, &id, &size);
  }

  if (!have_body) return LOAD_NO_BODY;
  if (movie.bmhd.w == 0) return LOAD_NO_BMHD;
  if (movie.bmhd.nPlanes > 8) return LOAD_TOO_MANY_PLANES;
  if (!have_cmap) make_grey_ramp(movie);
  if ((movie.view_modes & MODE_EXTRA_HALFBRITE) != 0) extend_halfbrite(movie);
  movie.row_bytes = row_bytes_for_width(movie.bmhd.w);
  movie.body = in.take_up_to(body_size);
  movie.body_cursor = movie.body.data();
  return LOAD_OK;
}

std::int32_t count_deltas(Movie& movie) {
  // The look-ahead walks a copy of the cursor, so the position stays where
  // it was.
  ByteCursor look = movie.input;
  const std::uint8_t* head = nullptr;
  if (!look.take(16, &head)) return 0;
  std::int32_t count = 0;
  while (is_delta_form(head)) {
    const std::uint32_t size = read_be32(head + 4);
    if (size > kLargestChunk || count == INT32_MAX) return 0;
    // From 16 bytes into this FORM to the first byte after it.
    move_by(movie, look, static_cast<std::int64_t>(padded(size)) - 8);
    if (!look.take(16, &head)) return 0;
    ++count;
  }
  return count;
}

int read_delta(Movie& movie, std::int32_t index) {
  ByteCursor& in = movie.input;
  DeltaChunk& delta = movie.deltas[static_cast<std::size_t>(index)];
  std::uint32_t form_size = 0;  // not used: the chunks are read one after another
  if (!read_form_header(in, "ILBM", &form_size)) return 0;

  const std::uint8_t* id = nullptr;
  std::uint32_t anhd_size = 0;
  if (!read_chunk_header(in, &id, &anhd_size) || !has_id(id, "ANHD")) return 0;
  if (anhd_size > kLargestChunk) return 0;
  std::uint8_t operation = 0;
  if (!in.take_byte(&operation) || operation != kMethodJ) return 0;
  move_by(movie, in, static_cast<std::int64_t>(padded(anhd_size)) - 1);

  if (!read_chunk_header(in, &id, &delta.size) || !has_id(id, "DLTA")) return 0;
  if (delta.size > kLargestChunk) return 0;
  delta.data = in.take_up_to(padded(delta.size));
  return 1;
}

MoviePtr load_movie_bytes(const std::vector<std::uint8_t>& bytes, const std::string& path, LoadResult* result) {
  return load_new_movie(path, result, [&](Movie& movie) { movie.file_bytes.assign(bytes.begin(), bytes.end()); });
}

MoviePtr load_movie(const std::string& path, LoadResult* result) {
  // The file first: the platform's read catches its own failed allocation.
  FileBytes bytes;
  FileIdentity identity;
  *result = read_whole_file(path, bytes, identity);
  if (*result != LOAD_OK) return nullptr;
  return load_new_movie(path, result, [&](Movie& movie) {
    movie.file = identity;
    movie.file_bytes = std::move(bytes);
  });
}

MoviePtr load_movie(const std::string& path, LoadResult* result, std::string* detail) {
  detail->clear();
  return load_movie(path, result);
}
