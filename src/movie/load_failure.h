// The words of a failed load (loader.h gives their form), for the reader
// alone: each names what the step that failed found where it looked. They
// are built only once a step has failed, and read the file's bytes through
// the bounded cursor, at the offsets the reader gives; offsets are from the
// start of the file, deltas counted from 0 as the reader counts them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "movie/movie.h"

namespace load_failure {

// "delta N", counted from 1.
std::string delta_name(std::int64_t index);
// "the file ends at byte N, inside <what> that starts at byte <start>"
std::string ends_inside(const Movie& movie, const std::string& what, std::uint64_t start);
// "<what> at byte N gives a size of S; sizes of 2^31 and more are refused"
std::string too_large(const std::string& what, std::uint64_t at, std::uint32_t size);
// The identifier at `at`, as far as the file holds it, in quotes.
std::string quoted_id(const Movie& movie, std::uint64_t at);

// The file does not begin with a FORM ANIM header.
std::string not_an_anim(const Movie& movie);
// `what` should start with a FORM ILBM header at `at` and does not: the
// file ends before it or inside that header, or something else is there.
// `inside` names it after "the file ends at byte N, inside".
std::string not_a_form_ilbm(const Movie& movie, std::uint64_t at, const std::string& what, const std::string& inside);
// The first picture's chunk list ended without a BODY. `header_at` is where
// the next chunk header would have been, `last_at` the chunk before it
// (none when there was none).
std::string no_body(const Movie& movie, std::uint64_t header_at, std::int64_t form_end,
                    std::optional<std::uint64_t> last_at);
// Fewer than 16 bytes follow the first picture, from `next`.
std::string short_after_picture(const Movie& movie, std::uint64_t next);
// Fewer than 16 bytes follow delta `index`, which starts at `start` with a
// FORM of `size`; they start at `next`.
std::string short_after_delta(const Movie& movie, std::int32_t index, std::uint64_t start, std::uint32_t size,
                              std::uint64_t next);
// The 16 bytes at `at`, right after the first picture, do not begin a
// delta.
std::string no_first_delta(const Movie& movie, std::uint64_t at);
// Delta `index`, which starts at `start`, has no `name` chunk header at
// `header`.
std::string misplaced_in_delta(const Movie& movie, std::int32_t index, std::uint64_t start, std::uint64_t header,
                               const char* name);
// Delta `index`'s ANHD names a method other than J.
std::string other_method(std::int32_t index, std::uint8_t operation);
// No ANSQ chunk header at `at`, after the last delta.
std::string no_sequence(const Movie& movie, std::uint64_t at);

}  // namespace load_failure
