// The film options' grammar and the film maker's result (film_request.h).
#include "facts/film_request.h"

#include <cstddef>
#include <utility>

#include "facts/fields.h"

namespace {

// A whole number of at most `digits` digits, from `least` to `most`; -1
// for anything else.
long whole_number(const std::string& text, std::size_t digits, long least, long most) {
  // The limit on digits also keeps the sum below from overflowing: four digits reach 9999 at most.
  if (text.empty() || text.size() > digits) return -1;
  long n = 0;
  for (const char c : text) {
    // Signs, spaces and points are refused here, while leading zeros pass within the digit limit:
    // "0025" is 25.
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n < least || n > most ? -1 : n;
}

// A value as the messages show it: an empty one as ''.
std::string shown(const std::string& text) { return text.empty() ? "''" : text; }

}  // namespace

std::string read_film_rate(const std::string& text, FilmOptions& options) {
  const long rate = whole_number(text, 4, kFilmLeastRate, kFilmMostRate);
  // A rate of 0 is refused, as 0 in FilmOptions stands for the movie's own rate.
  if (rate < 0) return shown(text) + ": the ticks per second must be a whole number from 1 to 1000";
  options.rate = static_cast<std::uint32_t>(rate);
  return "";
}

std::string read_film_aspect(const std::string& text, FilmOptions& options) {
  // Splits at the first colon. In "1:2:3" the height would be "2:3", whose colon is no digit, so
  // the whole value is refused.
  const std::size_t colon = text.find(':');
  const long x = colon == std::string::npos ? -1 : whole_number(text.substr(0, colon), 4, 1, kFilmMostAspect);
  const long y = colon == std::string::npos ? -1 : whole_number(text.substr(colon + 1), 4, 1, kFilmMostAspect);
  // Both numbers are judged before `options` is touched, so a refused value leaves it as it was.
  if (x < 0 || y < 0) {
    return shown(text) + ": the pixel shape is two whole numbers from 1 to 9999, width:height (such as 10:11)";
  }
  options.shape = FilmShape::aspect;
  options.x = static_cast<std::uint32_t>(x);
  options.y = static_cast<std::uint32_t>(y);
  return "";
}

std::vector<std::string> film_option_arguments(const FilmOptions& options) {
  std::vector<std::string> words;
  if (options.shape == FilmShape::square) words.push_back("--square");
  // The option and its value are two separate arguments, as for --rate below.
  if (options.shape == FilmShape::aspect) words.insert(words.end(), {"--aspect", film_shape_word(options)});
  if (options.rate != 0) words.insert(words.end(), {"--rate", std::to_string(options.rate)});
  return words;
}

std::string film_shape_word(const FilmOptions& options) {
  switch (options.shape) {
    case FilmShape::square: return "square";
    case FilmShape::aspect: return std::to_string(options.x) + ":" + std::to_string(options.y);
    case FilmShape::own: break;
  }
  return "own";
}

bool read_film_shape_word(const std::string& word, FilmOptions& options) {
  if (word == "own" || word == "square") {
    // x and y keep their values, which count only with FilmShape::aspect.
    options.shape = word == "own" ? FilmShape::own : FilmShape::square;
    return true;
  }
  // Any other word must be an aspect; an empty message means it was taken, and the text of a
  // refusal is dropped.
  return read_film_aspect(word, options).empty();
}

std::string film_options_text(const FilmOptions& options) {
  return "shape=" + film_shape_word(options) +
         " rate=" + (options.rate == 0 ? std::string("own") : std::to_string(options.rate));
}

std::string film_result_text(const FilmResult& result) {
  // Escaping keeps a line feed in the reason from starting a third line, which
  // read_film_result_text would refuse.
  return "status " + std::to_string(result.status) + "\nreason " + escape_field(result.reason) + "\n";
}

int read_film_result_text(const std::string& text, FilmResult& result) {
  const std::size_t first_end = text.find('\n');
  if (first_end == std::string::npos || text.compare(0, 7, "status ") != 0) return 0;
  const long status = whole_number(text.substr(7, first_end - 7), 3, 0, 255);
  if (status < 0) return 0;
  const std::string second = text.substr(first_end + 1);
  // Eight is the label's seven characters and the line feed, so "reason " with nothing after it is
  // a valid empty reason. The size is tested before back(), which needs a text that is not empty.
  if (second.size() < 8 || second.compare(0, 7, "reason ") != 0 || second.back() != '\n') return 0;
  std::string reason;
  const std::string escaped = second.substr(7, second.size() - 8);
  // The closing line feed is already cut off, so one found here means a further line.
  if (escaped.find('\n') != std::string::npos || !unescape_field(escaped, reason)) return 0;
  // `result` is written only once both lines have passed; a failed read leaves it unchanged.
  result.status = static_cast<int>(status);
  result.reason = std::move(reason);
  return 1;
}
