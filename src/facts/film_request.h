// What a film is asked to be, in the words of the film maker's command
// line, and what the film maker says it made: one grammar for the film
// maker and for the folder converter, which starts it, so that both take
// the same values and refuse the others with the same message.
//
//   --square        one film pixel for each picture pixel
//   --aspect X:Y    pixels X wide to Y high, two whole numbers from 1 to 9999
//   --rate R        R ticks a second, a whole number from 1 to 1000
//
// Where neither shape is given, the movie's own shape is taken, and where
// no rate is given its own rate (screen.h).
//
// The film maker's result, for a program that starts it, is a small file
// of two lines, "status N" and "reason TEXT", each value escaped as
// fields.h says: the exit status it ends with and, unless that is 0, the
// one line that says why, as it says it on standard error after its name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class FilmShape { own, square, aspect };

struct FilmOptions {
  FilmShape shape = FilmShape::own;
  std::uint32_t x = 1;     // width : height, with FilmShape::aspect
  std::uint32_t y = 1;
  std::uint32_t rate = 0;  // ticks a second; 0: the movie's own
};

inline constexpr std::uint32_t kFilmLeastRate = 1;
inline constexpr std::uint32_t kFilmMostRate = 1000;
inline constexpr std::uint32_t kFilmMostAspect = 9999;

// The value of --rate into `options`: "" when it is taken, else the
// message that refuses it ("1001: the ticks per second must be ...").
std::string read_film_rate(const std::string& text, FilmOptions& options);
// The value of --aspect, "X:Y", into `options`, as read_film_rate.
std::string read_film_aspect(const std::string& text, FilmOptions& options);

inline constexpr const char* kSquareWithAspectText = "--square and --aspect cannot be given together";

// The options as the film maker's arguments: "--square" or "--aspect X:Y"
// (nothing for the movie's own shape), then "--rate R" (nothing for its
// own rate).
std::vector<std::string> film_option_arguments(const FilmOptions& options);

// The shape as one word, "own", "square" or "X:Y", and back; false for a
// word that is none of them.
std::string film_shape_word(const FilmOptions& options);
bool read_film_shape_word(const std::string& word, FilmOptions& options);

// The shape and rate in one line, "shape=WORD rate=R" (R "own" for the
// movie's own), as a record of what a film was made with.
std::string film_options_text(const FilmOptions& options);

// The film maker's result.
struct FilmResult {
  int status = 1;
  std::string reason;  // "" with status 0
};
std::string film_result_text(const FilmResult& result);
// 0 for a text that is not two such lines, or whose status is not 0 to 255.
int read_film_result_text(const std::string& text, FilmResult& result);
