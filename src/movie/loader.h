// Reading an IFF ANIM movie with ANIM-J deltas into a Movie, and decoding
// its first picture into the planar frame buffers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "movie/byte_cursor.h"
#include "movie/movie.h"

enum LoadResult : int {
  LOAD_OK = 0,
  LOAD_NO_MEMORY = 100,
  LOAD_CANT_OPEN = 101,
  LOAD_NOT_ANIM = 102,
  LOAD_BAD_FIRST_FRAME = 103,
  LOAD_NO_BMHD = 104,
  LOAD_NO_BODY = 105,
  LOAD_TOO_MANY_PLANES = 106,
  LOAD_NO_DELTAS = 107,
  LOAD_BAD_DELTA = 108,
  LOAD_NO_ANSQ = 109,
  LOAD_UNDECODABLE = 110,
};

// Loads the named movie. Returns the Movie with LOAD_OK, or none with the
// code of the step that failed; on failure nothing built survives.
MoviePtr load_movie(const std::string& path, LoadResult* result);

// The same from the bytes of a movie file that is already read; the Movie
// keeps a copy. `path` is only recorded. load_movie reads the named file
// whole, then goes on as this does.
MoviePtr load_movie_bytes(const std::vector<std::uint8_t>& bytes, const std::string& path,
                          LoadResult* result);

// The same two, and beside the code what the load found, for a face to
// print after its message: one line without a line end, lower-case first,
// byte offsets in decimal from the start of the file, deltas counted from
// 1, chunk identifiers from the file in quotes (printable ASCII as it is,
// other bytes, the quote and the backslash as \xNN). For example:
//   the file ends at byte 830, inside the delta that starts at byte 612
//   found "ANSX" at byte 96 where the ANSQ chunk should be
// Empty with LOAD_OK. `detail` may be null.
MoviePtr load_movie(const std::string& path, LoadResult* result, std::string* detail);
MoviePtr load_movie_bytes(const std::vector<std::uint8_t>& bytes, const std::string& path,
                          LoadResult* result, std::string* detail);

// The same from a block of the file's bytes that the Movie takes as its
// own, with no copy: a host that reads the file into memory it had from
// the core (the embedding's input) hands it over here. On failure the
// block goes with the rest.
MoviePtr load_movie_owned(FileBytes bytes, const std::string& path, LoadResult* result, std::string* detail);

// The two halves of load_movie, for a face that reads a damaged movie
// (salvage.h): the named file read whole (on failure the code, and the
// words in `detail` when asked for), and every step of the load on a
// record that holds its file's bytes, which leaves the words of a failure
// in movie.failure_detail. load_held_movie lets a failed allocation
// through, as the steps below do.
LoadResult read_movie_file(const std::string& path, FileBytes& bytes, FileIdentity& identity, std::string* detail);
LoadResult load_held_movie(Movie& movie);

// The loader's steps, in the order load_movie_bytes runs them. They size
// containers without catching a failed allocation: load_movie and
// load_movie_bytes do (platform/allocation.h). A step that fails (0, or a
// code other than LOAD_OK) leaves what it found in movie.failure_detail.
// They read the record's file_bytes through `in`, the reader's position in
// them, and leave it after what they read (count_deltas looks ahead and
// leaves it where it was).
LoadResult read_first_frame(Movie& movie, ByteCursor& in);
std::int32_t count_deltas(Movie& movie, const ByteCursor& in);
int read_delta(Movie& movie, ByteCursor& in, std::int32_t index);

// First-picture decoding (ILBM BODY into `front`, copied to `back`).
// decode_first_frame takes all three steps; the loader takes the first two
// itself, each with its own code: a body too short for the picture is
// undecodable, buffers that cannot be had are a memory failure.
// make_frame_buffers returns 0 for buffers larger than this process can
// hold; like the steps above, it lets a failed allocation through.
// Each of them but first_frame_fits_body and decode_body_row leaves its
// failure's words in movie.failure_detail; body_misfit_detail gives those
// of a first_frame_fits_body that gave 0.
int first_frame_fits_body(const Movie& movie);
// The fewest BODY bytes that can hold the picture (compression 0 or 1).
std::uint64_t fewest_body_bytes(const Movie& movie);
std::string body_misfit_detail(const Movie& movie);
int make_frame_buffers(Movie& movie);
int decode_first_frame(Movie& movie);
// Where a decode of the BODY stands: the next BODY byte to read and the
// next byte of `front` to fill. body_start gives the first of each;
// decode_body_row moves it past one picture row, or leaves it where it was
// when that row does not decode; decode_first_frame leaves it where its
// decode stopped.
struct BodyPosition {
  ByteCursor body;
  std::uint8_t* target = nullptr;
};
BodyPosition body_start(Movie& movie);
int decode_body_row(Movie& movie, BodyPosition& at);
int decode_first_frame(Movie& movie, BodyPosition& at);
// ByteRun1 rows; the tests also call these two directly.
int byterun1_unpack(ByteCursor& source, std::uint8_t* target, std::int32_t length);
int byterun1_skip(ByteCursor& source, std::int32_t length);
