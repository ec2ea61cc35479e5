// The words of a failed load (load_failure.h).
#include "movie/load_failure.h"

#include "movie/chunks.h"
#include "movie/failure_text.h"

namespace load_failure {

namespace {

using failure_text::file_ends;
using failure_text::number;
using failure_text::quoted_at;

std::uint64_t file_size(const Movie& movie) { return movie.file_bytes.size(); }

// The file's bytes from `at`, or from its end when it is shorter.
ByteCursor cursor_at(const Movie& movie, std::uint64_t at) { return ByteCursor::at(movie.file_bytes, at); }

// Whether all four bytes at `at` are `id`.
bool id_at(const Movie& movie, std::uint64_t at, const char (&id)[5]) { return cursor_at(movie, at).looks_at(id); }

// Whether the file's bytes from `at` agree with `id` as far as they go.
bool begins_like(const Movie& movie, std::uint64_t at, const char (&id)[5]) {
  return at <= file_size(movie) && cursor_at(movie, at).begins_like(id);
}

std::string ends_before(const Movie& movie, const std::string& what) { return file_ends(movie) + "before " + what; }

std::string found_where(const Movie& movie, std::uint64_t at, const std::string& what) {
  // The words after the offset are one literal with `what` put in: the
  // compiler stores a literal as short as " where " in pieces inside its
  // instructions, where a scan of the program's strings finds "whe".
  std::string where_it_should_be = " where  should be";
  where_it_should_be.insert(7, what);
  return "found " + quoted_at(movie, at) + " at byte " + number(at) + where_it_should_be;
}

// The BODY's chunk header, when the end of the file cuts its data.
bool body_cut(const Movie& movie, std::uint64_t* header) {
  if (!failure_text::in_file(movie, movie.body.data()) || failure_text::offset(movie, movie.body.data()) < 8) {
    return false;
  }
  const std::uint64_t data = failure_text::offset(movie, movie.body.data());
  *header = data - kChunkHeaderSize;
  return data + padded(cursor_at(movie, data - 4).peek_be32()) > file_size(movie);
}

// The names of the ANHD operations of the ANIM standard and its appendices.
const char* method_name(std::uint8_t operation) {
  switch (operation) {
    case 0: return "a whole picture";
    case 1: return "XOR";
    case 2: return "long delta";
    case 3: return "short delta";
    case 4: return "general short or long delta";
    case 5: return "byte vertical delta";
    case 6: return "stereo byte vertical delta";
    case 7: return "short or long vertical delta";
    default: return nullptr;
  }
}

}  // namespace

std::string delta_name(std::int64_t index) { return "delta " + number(static_cast<std::uint64_t>(index) + 1); }

std::string ends_inside(const Movie& movie, const std::string& what, std::uint64_t start) {
  return file_ends(movie) + "inside " + what + " that starts at byte " + number(start);
}

std::string too_large(const std::string& what, std::uint64_t at, std::uint32_t size) {
  return what + " at byte " + number(at) + " gives a size of " + number(size) + "; sizes of 2^31 and more are refused";
}

std::string quoted_id(const Movie& movie, std::uint64_t at) { return quoted_at(movie, at); }

std::string not_an_anim(const Movie& movie) {
  const std::uint64_t size = file_size(movie);
  if (size == 0) return "an empty file";
  if (size >= 12 && begins_like(movie, 0, "FORM") && begins_like(movie, 8, "ILBM")) {
    return "a single IFF ILBM picture, not an ANIM movie";
  }
  if (size >= 4 && size < 12 && begins_like(movie, 0, "FORM") && (size <= 8 || begins_like(movie, 8, "ANIM"))) {
    return file_ends(movie) + "inside the FORM ANIM header";
  }
  return "not an IFF ANIM file (it starts with " + quoted_at(movie, 0, 12) + ")";
}

std::string not_a_form_ilbm(const Movie& movie, std::uint64_t at, const std::string& what, const std::string& inside) {
  const std::uint64_t size = file_size(movie);
  if (at >= size) return ends_before(movie, what);
  if (!begins_like(movie, at, "FORM")) return found_where(movie, at, what);
  if (size - at > 8 && !begins_like(movie, at + 8, "ILBM")) {
    return what + " at byte " + number(at) + " is a FORM " + quoted_at(movie, at + 8) + ", not a FORM ILBM";
  }
  return ends_inside(movie, inside, at);
}

std::string no_body(const Movie& movie, std::uint64_t header_at, std::int64_t form_end,
                    std::optional<std::uint64_t> last_at) {
  if (last_at) {
    // The chunk before was read whole, its header at least.
    const std::uint64_t last = *last_at;
    if (last + kChunkHeaderSize + padded(cursor_at(movie, last).peek_be32(4)) > file_size(movie)) {
      return ends_inside(movie, "the first picture's " + quoted_id(movie, last) + " chunk", last);
    }
  }
  if (static_cast<std::int64_t>(header_at) >= form_end) return "the first picture has no BODY chunk";
  return ends_before(movie, "the first picture's BODY chunk");
}

std::string short_after_picture(const Movie& movie, std::uint64_t next) {
  std::uint64_t body = 0;
  if (body_cut(movie, &body)) return ends_inside(movie, "the BODY", body);
  const std::uint64_t left = file_size(movie) - next;
  if (left == 0) return ends_before(movie, "the first delta");
  if (begins_like(movie, next, "FORM")) return ends_inside(movie, "the delta", next);
  if (left >= 4) return found_where(movie, next, "the first delta");
  return file_ends(movie) + "only " + number(left) +
         " bytes after the first picture (the reader needs at least 16 there)";
}

std::string short_after_delta(const Movie& movie, std::int32_t index, std::uint64_t start, std::uint32_t size,
                              std::uint64_t next) {
  if (start + kChunkHeaderSize + padded(size) > file_size(movie)) return ends_inside(movie, "the delta", start);
  const std::uint64_t left = file_size(movie) - next;
  if (left == 0) return ends_before(movie, "the ANSQ chunk");
  if (begins_like(movie, next, "FORM")) return ends_inside(movie, "the delta", next);
  return file_ends(movie) + "only " + number(left) + " bytes after " + delta_name(index) +
         " (the reader needs at least 16 there)";
}

std::string no_first_delta(const Movie& movie, std::uint64_t at) {
  // The 16 bytes at `at` are in the file. The first picture's FORM, at 12,
  // when a chunk follows its BODY inside it.
  const std::uint64_t picture_end =
      file_size(movie) >= 20 ? 20 + std::uint64_t{cursor_at(movie, 16).peek_be32()} : 0;
  if (at < picture_end) {
    return "the first picture goes on after its BODY with " + quoted_id(movie, at) + " at byte " + number(at) +
           "; the BODY must be its last chunk";
  }
  if (!id_at(movie, at, "FORM")) return found_where(movie, at, "the first delta");
  if (!id_at(movie, at + 8, "ILBM")) {
    return "the first delta at byte " + number(at) + " is a FORM " + quoted_id(movie, at + 8) + ", not a FORM ILBM";
  }
  return "delta 1 has " + quoted_id(movie, at + 12) + " at byte " + number(at + 12) +
         " where its ANHD chunk should be";
}

std::string misplaced_in_delta(const Movie& movie, std::int32_t index, std::uint64_t start, std::uint64_t header,
                               const char* name) {
  if (file_size(movie) - header < kChunkHeaderSize) return ends_inside(movie, "the delta", start);
  return delta_name(index) + " has " + quoted_at(movie, header) + " at byte " + number(header) + " where its " + name +
         " chunk should be";
}

std::string other_method(std::int32_t index, std::uint8_t operation) {
  const char* name = method_name(operation);
  return delta_name(index) + " uses method " + number(operation) +
         (name != nullptr ? std::string(" (") + name + ")" : std::string()) +
         "; only ANIM-J deltas (method 74) are read";
}

std::string no_sequence(const Movie& movie, std::uint64_t at) {
  const DeltaChunk& last = movie.deltas.back();
  if (last.data.size() < padded(last.size) && failure_text::in_file(movie, last.data.data())) {
    return ends_inside(movie, delta_name(movie.delta_count - 1) + "'s DLTA chunk",
                       failure_text::offset(movie, last.data.data()) - kChunkHeaderSize);
  }
  const std::uint64_t left = file_size(movie) - at;
  if (left == 0) return ends_before(movie, "the ANSQ chunk");
  if (left < 8 && begins_like(movie, at, "ANSQ")) return ends_inside(movie, "the ANSQ chunk", at);
  std::string text = found_where(movie, at, "the ANSQ chunk");
  if (left >= 16 && id_at(movie, at, "FORM") && id_at(movie, at + 8, "ILBM")) {
    text += " (a FORM ILBM whose first chunk is " + quoted_id(movie, at + 12) + ", not the ANHD of a delta)";
  }
  return text;
}

}  // namespace load_failure
