// Reader for IFF ANIM movies whose deltas are ANIM-J.
//
// Every chunk is a 4-byte identifier, a 4-byte big-endian size n (data
// bytes, pad not counted), the data, and one pad byte when n is odd
// (movie/chunks.h). The reader expects this layout and does not search:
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
//   ...           to the FORM's end: text chunks (NAME, AUTH, ANNO, "(c) "),
//                 kept as the first picture's are, and others, skipped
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
#include <optional>

#include "movie/byte_order.h"
#include "movie/chunks.h"
#include "movie/failure_text.h"
#include "movie/load_failure.h"
#include "movie/loader.h"
#include "platform/allocation.h"

namespace {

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

// The mode word: the chunk's padded data, up to 4 bytes, as one big-endian
// number that replaces as many low bytes of the word as the chunk holds. A
// 4-byte CAMG gives its 32-bit value; a 2-byte one sets the low 16 bits and
// keeps the high ones of an earlier CAMG (0 where there was none); an empty
// one leaves the word as it was. Bytes past the fourth are skipped, and a
// chunk cut short by the end of the file counts as the bytes it holds.
void read_view_modes(Movie& movie, std::span<const std::uint8_t> data) {
  const std::size_t width = std::min<std::size_t>(data.size(), 4);
  if (width == 0) return;
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < width; ++i) word = word << 8 | data[i];
  const std::uint32_t kept = width == 4 ? 0 : ~std::uint32_t{0} << (8 * width);
  movie.view_modes = (movie.view_modes & kept) | word;
}

// ANSQ entries: two big-endian words each, delta_index and duration. The
// array stands for `sequence_count` zeroed entries, of which only those the
// file holds, wholly or in part, are stored: an entry cut by the end of the
// file keeps the bytes it has, and its missing bytes are zero.
void read_sequence(Movie& movie, ByteCursor& in) {
  const std::uint64_t announced = 4 * static_cast<std::uint64_t>(movie.sequence_count);
  const std::span<const std::uint8_t> bytes = in.take_up_to(announced);
  movie.sequence.assign((bytes.size() + 3) / 4, SequenceEntry{});
  std::uint8_t entry[4];
  for (std::size_t j = 0; j < movie.sequence.size(); ++j) {
    const std::size_t have = std::min<std::size_t>(4, bytes.size() - 4 * j);
    std::fill_n(entry, 4, std::uint8_t{0});
    std::copy_n(bytes.data() + 4 * j, have, entry);
    movie.sequence[j] = {static_cast<std::int16_t>(read_be16(entry)), static_cast<std::int16_t>(read_be16(entry + 2))};
  }
}

// Keeps a text chunk read at `header_at`: its unpadded data, as far as the
// file holds it (`data` is the padded data the cursor took).
void keep_text(Movie& movie, const std::uint8_t* id, std::uint32_t size, std::span<const std::uint8_t> data,
               const std::uint8_t* header_at) {
  if (!is_text_id(id)) return;
  TextChunk text;
  std::copy_n(id, 4, text.id);
  text.text = data.first(std::min<std::size_t>(size, data.size()));
  text.at = static_cast<std::uint64_t>(header_at - movie.file_bytes.data());
  movie.texts.push_back(text);
}

// The chunks after the ANSQ's entries, to the end of the FORM ANIM (8 +
// its size) or of the file, whichever comes first: the text chunks among
// them are kept, the others skipped. Nothing here fails the load; a chunk
// header cut short or past the FORM's end ends the walk.
void read_trailing_texts(Movie& movie, ByteCursor in, std::uint32_t ansq_size, std::uint32_t anim_size) {
  // The rest of the ANSQ: a size that is not a multiple of 4, and the pad.
  in.skip(padded(ansq_size) - 4 * static_cast<std::uint64_t>(movie.sequence_count));
  const std::uint64_t form_end = 8 + std::uint64_t{anim_size};
  const std::uint8_t* header_at = in.next;
  const std::uint8_t* id = nullptr;
  std::uint32_t size = 0;
  while (in.position() + kChunkHeaderSize <= form_end && read_chunk_header(in, &id, &size)) {
    keep_text(movie, id, size, in.take_up_to(padded(size)), header_at);
    header_at = in.next;
  }
}

// ---- The words of a failure (load_failure.h) -------------------------------------

using failure_text::number;
using load_failure::delta_name;
using load_failure::ends_inside;
using load_failure::too_large;

// The offset in the file of a position in its bytes.
std::uint64_t offset_of(const Movie& movie, const std::uint8_t* p) { return failure_text::offset(movie, p); }

// What the load was sizing, should an allocation fail: its words after
// "memory for", and its size in bytes where known (0 otherwise).
struct MemoryUse {
  const char* what = "the movie record";
  std::uint64_t bytes = 0;
};

// ---- The load -------------------------------------------------------------------

// Every step of the load once the record holds its file's bytes; the code
// in `result`, and on failure the words in the record's failure_detail.
// A container that cannot be sized throws; load_new_movie catches it, and
// `use` says what it was.
void load_held_bytes(Movie& movie, LoadResult* result, MemoryUse& use) {
  // The reader's position in the file, for every step of the load.
  ByteCursor in = ByteCursor::over(movie.file_bytes);

  *result = LOAD_NOT_ANIM;
  std::uint32_t anim_size = 0;  // bounds only the search for text chunks after the ANSQ
  if (!read_form_header(in, "ANIM", &anim_size)) {
    movie.failure_detail = load_failure::not_an_anim(movie);
    return;
  }

  use = {"the palette", 0};
  *result = read_first_frame(movie, in);
  if (*result != LOAD_OK) return;

  *result = LOAD_NO_DELTAS;
  movie.delta_count = count_deltas(movie, in);
  if (movie.delta_count == 0) return;

  use = {"the list of deltas", std::uint64_t{sizeof(DeltaChunk)} * static_cast<std::uint64_t>(movie.delta_count)};
  movie.deltas.resize(static_cast<std::size_t>(movie.delta_count));

  *result = LOAD_BAD_DELTA;
  for (std::int32_t i = 0; i < movie.delta_count; ++i) {
    if (!read_delta(movie, in, i)) return;
  }

  *result = LOAD_NO_ANSQ;
  const std::uint8_t* ansq_at = in.next;
  const std::uint8_t* id = nullptr;
  std::uint32_t ansq_size = 0;
  if (!read_chunk_header(in, &id, &ansq_size) || !has_id(id, "ANSQ")) {
    movie.failure_detail = load_failure::no_sequence(movie, offset_of(movie, ansq_at));
    return;
  }
  if (ansq_size > kLargestChunk) {
    movie.failure_detail = too_large("the ANSQ chunk", offset_of(movie, ansq_at), ansq_size);
    return;
  }

  movie.sequence_count = static_cast<std::int32_t>(ansq_size / 4);
  const std::uint64_t held = std::min<std::uint64_t>(in.remaining(), ansq_size / 4 * std::uint64_t{4});
  use = {"the sequence", (held + 3) / 4 * sizeof(SequenceEntry)};
  read_sequence(movie, in);
  use = {"the text chunks", 0};
  read_trailing_texts(movie, in, ansq_size, anim_size);

  *result = LOAD_UNDECODABLE;
  if (!first_frame_fits_body(movie)) {
    movie.failure_detail = body_misfit_detail(movie);
    return;
  }
  *result = LOAD_NO_MEMORY;  // buffers larger than this process can hold
  use = {"the frames", 2 * std::uint64_t{movie.bmhd.h} * static_cast<std::uint64_t>(movie.row_bytes) *
                           movie.bmhd.nPlanes};
  if (!make_frame_buffers(movie)) return;
  *result = LOAD_UNDECODABLE;
  if (!decode_first_frame(movie)) return;

  *result = LOAD_OK;
}

// A new record for `path`, given its file's bytes by `hold`, then loaded:
// the load's one catch of a failed allocation, after which nothing built
// survives. `use` says what `hold` sizes.
template <typename Hold>
MoviePtr load_new_movie(const std::string& path, LoadResult* result, std::string* detail, MemoryUse use, Hold hold) {
  MoviePtr loaded;
  std::string found;  // the words, moved out of the record before it goes
  const bool had_memory = platform::try_allocating([&] {
    const MemoryUse holding = use;
    use = {};  // the record itself
    MoviePtr movie(new Movie);
    movie->path = path;
    use = holding;
    hold(*movie);
    load_held_bytes(*movie, result, use);
    if (*result == LOAD_OK) {
      loaded = std::move(movie);
    } else {
      found = std::move(movie->failure_detail);
    }
  });
  if (!had_memory) {
    // Should even these few bytes be refused, the words are left out.
    *result = LOAD_NO_MEMORY;
    if (detail != nullptr) platform::try_allocating([&] { found = failure_text::no_memory(use.what, use.bytes); });
  }
  if (detail != nullptr) *detail = std::move(found);  // "" with LOAD_OK
  return loaded;
}

// The words for a named file that could not be read.
std::string read_failure_detail(platform::ReadResult result, const platform::ReadFailure& failure) {
  if (result == platform::ReadResult::no_memory) return failure_text::no_memory("the file", failure.size);
  switch (failure.reason) {
    case platform::CantOpen::no_such_file: return "no such file";
    case platform::CantOpen::directory: return "a folder, not a file";
    case platform::CantOpen::not_regular: return "not a regular file (a pipe or device)";
    case platform::CantOpen::permission_denied: return "permission denied";
    case platform::CantOpen::read_error: return "the file could not be read: " + failure.system_reason;
    case platform::CantOpen::other: break;
  }
  return failure.system_reason.empty() ? "the file could not be opened" : failure.system_reason;
}

}  // namespace

// The whole named file, through the platform; on failure the words in
// `detail`, when asked for.
LoadResult read_movie_file(const std::string& path, FileBytes& bytes, FileIdentity& identity, std::string* detail) {
  platform::ReadFailure failure;
  const platform::ReadResult read = platform::read_regular_file(path, bytes, identity, &failure);
  if (read == platform::ReadResult::ok) return LOAD_OK;
  if (detail != nullptr) platform::try_allocating([&] { *detail = read_failure_detail(read, failure); });
  return read == platform::ReadResult::no_memory ? LOAD_NO_MEMORY : LOAD_CANT_OPEN;
}

LoadResult load_held_movie(Movie& movie) {
  LoadResult result = LOAD_OK;
  MemoryUse use;
  load_held_bytes(movie, &result, use);
  return result;
}

LoadResult read_first_frame(Movie& movie, ByteCursor& in) {
  const std::uint8_t* form_at = in.next;
  std::uint32_t form_size = 0;
  if (!read_form_header(in, "ILBM", &form_size)) {
    movie.failure_detail =
        load_failure::not_a_form_ilbm(movie, offset_of(movie, form_at), "the first picture", "the first picture");
    return LOAD_BAD_FIRST_FRAME;
  }
  if (form_size > kLargestChunk) {
    movie.failure_detail = too_large("the first picture's FORM", offset_of(movie, form_at), form_size);
    return LOAD_BAD_FIRST_FRAME;
  }
  const std::int64_t form_end = static_cast<std::int64_t>(in.position()) + std::int64_t{form_size} - 4;

  // A shorter BMHD replaces only the leading fields of an earlier one.
  std::uint8_t raw_bmhd[20] = {};
  bool have_bmhd = false;
  bool have_cmap = false;
  bool have_body = false;
  std::uint64_t body_size = 0;
  const std::uint8_t* id = nullptr;
  std::uint32_t size = 0;
  const std::uint8_t* header_at = in.next;  // of the chunk being read
  const std::uint8_t* last_at = nullptr;    // of the one before
  bool more = read_chunk_header(in, &id, &size);
  while (more) {
    if (size > kLargestChunk) {
      movie.failure_detail =
          too_large("the first picture's " + load_failure::quoted_id(movie, offset_of(movie, header_at)) + " chunk",
                    offset_of(movie, header_at), size);
      return LOAD_BAD_FIRST_FRAME;
    }
    const std::uint64_t data_size = padded(size);
    if (has_id(id, "BODY")) {
      have_body = true;
      body_size = data_size;
      break;
    }
    const std::span<const std::uint8_t> data = in.take_up_to(data_size);
    keep_text(movie, id, size, data, header_at);
    if (has_id(id, "BMHD")) {
      // A longer BMHD: its first 20 bytes are the header.
      std::memcpy(raw_bmhd, data.data(), std::min<std::size_t>(data.size(), 20));
      movie.bmhd = parse_bitmap_header(raw_bmhd);
      have_bmhd = true;
    } else if (has_id(id, "CMAP")) {
      movie.palette.assign(data.begin(), data.end());
      movie.palette_count = static_cast<std::int32_t>(movie.palette.size() / 3);
      have_cmap = true;
    } else if (has_id(id, "CAMG")) {
      read_view_modes(movie, data);
      movie.has_camg = true;
    }
    last_at = header_at;
    header_at = in.next;
    more = static_cast<std::int64_t>(in.position()) < form_end && read_chunk_header(in, &id, &size);
  }

  if (!have_body) {
    movie.failure_detail = load_failure::no_body(movie, offset_of(movie, header_at), form_end,
                                                 last_at != nullptr ? std::optional(offset_of(movie, last_at)) : std::nullopt);
    return LOAD_NO_BODY;
  }
  if (movie.bmhd.w == 0) {
    movie.failure_detail =
        have_bmhd ? "the BMHD gives a width of 0" : "the first picture has no BMHD chunk before its BODY";
    return LOAD_NO_BMHD;
  }
  if (movie.bmhd.nPlanes > 8) {
    movie.failure_detail = "the picture has " + number(movie.bmhd.nPlanes) + " bitplanes; at most 8 are read";
    return LOAD_TOO_MANY_PLANES;
  }
  if (!have_cmap) make_grey_ramp(movie);
  if ((movie.view_modes & MODE_EXTRA_HALFBRITE) != 0) extend_halfbrite(movie);
  movie.row_bytes = row_bytes_for_width(movie.bmhd.w);
  movie.body = in.take_up_to(body_size);
  return LOAD_OK;
}

std::int32_t count_deltas(Movie& movie, const ByteCursor& in) {
  // The look-ahead walks a copy of the cursor, so the position stays where
  // it was.
  ByteCursor look = in;
  const std::uint8_t* head = nullptr;
  const std::uint8_t* form_at = look.next;  // of the delta being counted
  if (!look.take(16, &head)) {
    movie.failure_detail = load_failure::short_after_picture(movie, offset_of(movie, form_at));
    return 0;
  }
  std::int32_t count = 0;
  while (is_delta_form(head)) {
    const std::uint32_t size = read_be32(head + 4);
    if (size > kLargestChunk || count == INT32_MAX) {
      movie.failure_detail = size > kLargestChunk
                                 ? too_large(delta_name(count) + "'s FORM", offset_of(movie, form_at), size)
                                 : "the movie has more than 2147483647 deltas";
      return 0;
    }
    // To the first byte after this FORM, whose first 16 bytes were taken.
    look.seek(look.position() - kDeltaLookSize + kChunkHeaderSize + padded(size));
    const std::uint8_t* next_at = look.next;
    if (!look.take(16, &head)) {
      movie.failure_detail =
          load_failure::short_after_delta(movie, count, offset_of(movie, form_at), size, offset_of(movie, next_at));
      return 0;
    }
    form_at = next_at;
    ++count;
  }
  if (count == 0) movie.failure_detail = load_failure::no_first_delta(movie, offset_of(movie, form_at));
  return count;
}

int read_delta(Movie& movie, ByteCursor& in, std::int32_t index) {
  DeltaChunk& delta = movie.deltas[static_cast<std::size_t>(index)];
  const std::uint8_t* form_at = in.next;
  std::uint32_t form_size = 0;  // not used: the chunks are read one after another
  if (!read_form_header(in, "ILBM", &form_size)) {
    movie.failure_detail =
        load_failure::not_a_form_ilbm(movie, offset_of(movie, form_at), delta_name(index), "the delta");
    return 0;
  }

  const std::uint8_t* header_at = in.next;
  const std::uint8_t* id = nullptr;
  std::uint32_t anhd_size = 0;
  if (!read_chunk_header(in, &id, &anhd_size) || !has_id(id, "ANHD")) {
    movie.failure_detail =
        load_failure::misplaced_in_delta(movie, index, offset_of(movie, form_at), offset_of(movie, header_at), "ANHD");
    return 0;
  }
  if (anhd_size > kLargestChunk) {
    movie.failure_detail = too_large(delta_name(index) + "'s ANHD chunk", offset_of(movie, header_at), anhd_size);
    return 0;
  }
  std::uint8_t operation = 0;
  if (!in.take_byte(&operation)) {
    movie.failure_detail = ends_inside(movie, "the delta", offset_of(movie, form_at));
    return 0;
  }
  if (operation != kMethodJ) {
    movie.failure_detail = load_failure::other_method(index, operation);
    return 0;
  }
  // On past the ANHD's data, from its first byte, the operation just taken;
  // an empty one's operation byte is the next chunk's first.
  in.seek(in.position() - 1 + padded(anhd_size));

  header_at = in.next;
  if (!read_chunk_header(in, &id, &delta.size) || !has_id(id, "DLTA")) {
    movie.failure_detail =
        load_failure::misplaced_in_delta(movie, index, offset_of(movie, form_at), offset_of(movie, header_at), "DLTA");
    return 0;
  }
  if (delta.size > kLargestChunk) {
    movie.failure_detail = too_large(delta_name(index) + "'s DLTA chunk", offset_of(movie, header_at), delta.size);
    return 0;
  }
  delta.data = in.take_up_to(padded(delta.size));
  return 1;
}

MoviePtr load_movie_bytes(const std::vector<std::uint8_t>& bytes, const std::string& path, LoadResult* result,
                          std::string* detail) {
  return load_new_movie(path, result, detail, {"a copy of the file", bytes.size()},
                        [&](Movie& movie) { movie.file_bytes.assign(bytes.begin(), bytes.end()); });
}

MoviePtr load_movie_bytes(const std::vector<std::uint8_t>& bytes, const std::string& path, LoadResult* result) {
  return load_movie_bytes(bytes, path, result, nullptr);
}

MoviePtr load_movie_owned(FileBytes bytes, const std::string& path, LoadResult* result, std::string* detail) {
  return load_new_movie(path, result, detail, {}, [&](Movie& movie) { movie.file_bytes = std::move(bytes); });
}

MoviePtr load_movie(const std::string& path, LoadResult* result, std::string* detail) {
  // The file first: the platform's read catches its own failed allocation.
  FileBytes bytes;
  FileIdentity identity;
  *result = read_movie_file(path, bytes, identity, detail);
  if (*result != LOAD_OK) return nullptr;
  return load_new_movie(path, result, detail, {}, [&](Movie& movie) {
    movie.file = identity;
    movie.file_bytes = std::move(bytes);
  });
}

MoviePtr load_movie(const std::string& path, LoadResult* result) { return load_movie(path, result, nullptr); }
