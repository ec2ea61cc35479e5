// The folder converter's command line and usage text.
#include <cstddef>
#include <string>

#include "batch/batch.h"
#include "facts/command_words.h"

namespace {

// A whole number of at most `digits` digits; -1 for anything else.
long whole_number(const std::string& text, std::size_t digits) {
  if (text.empty() || text.size() > digits) return -1;
  long n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string shown(const std::string& word) { return word.empty() ? "''" : word; }

std::string lower_case(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The values given to the options, checked once all are read.
struct Given {
  std::string jobs;
  bool jobs_given = false;
  std::string rate;
  bool rate_given = false;
  std::string aspect;
  bool aspect_given = false;
  bool square = false;
  std::string shard;
  bool shard_given = false;
  bool film_given = false;
};

// Checks the options' values and fills `options`; the message, or "".
std::string check_values(const Given& given, BatchOptions& options) {
  if (options.source.empty() || options.output.empty()) return "the folder names must not be empty";
  if (given.film_given) {
    std::string film = options.film;
    if (!film.empty() && film[0] == '.') film.erase(0, 1);
    if (!is_film_kind(film)) {
      return shown(options.film) + ": unknown film (use mkv, mp4, gif, png or apng)";
    }
    options.film = film;
  }
  if (given.jobs_given) {
    const long jobs = whole_number(given.jobs, 3);
    if (jobs < 1) return shown(given.jobs) + ": the number of conversions at once must be a whole number from 1 to 999";
    options.jobs = static_cast<unsigned>(jobs);
  }
  // The film options in the film maker's own words (facts/film_request.h).
  if (given.rate_given) {
    const std::string problem = read_film_rate(given.rate, options.film_options);
    if (!problem.empty()) return problem;
  }
  if (given.aspect_given) {
    const std::string problem = read_film_aspect(given.aspect, options.film_options);
    if (!problem.empty()) return problem;
  }
  if (given.square && given.aspect_given) return kSquareWithAspectText;
  if (given.square) options.film_options.shape = FilmShape::square;
  if (!given.film_given && (given.rate_given || given.square || given.aspect_given || options.verify)) {
    return "--rate, --square, --aspect and --verify are for the films: give --film too";
  }
  if (given.shard_given) {
    const std::size_t slash = given.shard.find('/');
    const long k = slash == std::string::npos ? -1 : whole_number(given.shard.substr(0, slash), 4);
    const long n = slash == std::string::npos ? -1 : whole_number(given.shard.substr(slash + 1), 4);
    if (k < 1 || n < k) {
      return shown(given.shard) + ": the share is K/N, two whole numbers with 1 <= K <= N <= 9999 (such as 2/8)";
    }
    options.shard = static_cast<unsigned>(k);
    options.shards = static_cast<unsigned>(n);
  }
  return "";
}

}  // namespace

bool is_film_kind(const std::string& extension) {
  const std::string kind = lower_case(extension);
  return kind == "mkv" || kind == "mp4" || kind == "gif" || kind == "png" || kind == "apng";
}

std::string batch_usage_text() {
  return std::string("Usage: ") + kBatchName +
         " [-j N] [--film EXT] [--rate R] [--square | --aspect X:Y]\n"
         "                          [--verify] [--shard K/N] [--salvage] [--] SOURCE OUTPUT\n"
         "\n"
         "Converts every movie under the folder SOURCE (any file that begins with\n"
         "FORM, a size and ANIM, whatever its name), N at a time (the number of\n"
         "processors unless given). SOURCE's folder tree is mirrored under OUTPUT,\n"
         "with a folder for each movie: SOURCE/dir/name.anim gives\n"
         "OUTPUT/dir/name.anim/name.0001.bmp, ... and name_ansq.txt.\n"
         "\n"
         "OUTPUT/results.tsv gets a line for each movie: its path, converted or\n"
         "failed, its frames, the reason it failed, and its film. A movie converted\n"
         "before, unchanged since and with all its files in place is skipped, so\n"
         "that a batch run again goes on where it stopped. The status is 1 when any\n"
         "movie failed.\n"
         "\n"
         "Options:\n"
         "  -j N, --jobs N  run N conversions at once\n"
         "  --film EXT      also make a film of each movie with animj-frames-video:\n"
         "                  mkv, mp4, gif, png or apng, beside its frames\n"
         "  --rate R        the films' ticks a second, 1 to 1000 (by default each\n"
         "                  movie's own)\n"
         "  --square        square film pixels (by default each movie's own shape)\n"
         "  --aspect X:Y    film pixels X wide to Y high\n"
         "  --verify        check each film against its movie, every frame's pixels\n"
         "                  and times, with animj-frames-video --verify\n"
         "  --shard K/N     only share K of N of the movies, chosen by their paths,\n"
         "                  with the results in OUTPUT/results.K-of-N.tsv\n"
         "  --salvage       write what a movie that does not load still holds, as\n"
         "                  animj-frames-salvage does; its status is then salvaged\n"
         "  -h, --help      show this text\n"
         "  --version       show the version\n"
         "\n"
         "animj-frames-video is ANIMJ_FRAMES_VIDEO, or the one beside this program.\n";
}

int read_batch_options(std::span<const std::string> arguments, BatchOptions& options, std::string& problem) {
  problem.clear();
  Given given;
  std::size_t names = 0;
  const auto add_name = [&](const std::string& name) {
    ++names;
    if (names == 1) options.source = name;
    if (names == 2) options.output = name;
  };
  // An option with a value: "--name VALUE", "--name=VALUE" and, for -j,
  // "-jVALUE". True when `word` was one, with `i` past its value; false
  // with `missing` when the value is not there.
  bool missing = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    std::string value;
    const auto takes = [&](const char* name, const char* short_name = nullptr) {
      const std::string n = name;
      if (word == n || (short_name != nullptr && word == short_name)) {
        if (i + 1 >= arguments.size()) {
          missing = true;
          return false;
        }
        value = arguments[++i];
        return true;
      }
      if (word.compare(0, n.size() + 1, n + "=") == 0) {
        value = word.substr(n.size() + 1);
        return true;
      }
      if (short_name != nullptr && word.size() > 2 && word.compare(0, 2, short_name) == 0) {
        value = word.substr(2);
        return true;
      }
      return false;
    };
    if (word == "--") {
      for (++i; i < arguments.size(); ++i) add_name(arguments[i]);
      break;
    }
    if (takes("--jobs", "-j")) {
      given.jobs = value;
      given.jobs_given = true;
    } else if (takes("--film")) {
      options.film = value;
      given.film_given = true;
    } else if (takes("--rate")) {
      given.rate = value;
      given.rate_given = true;
    } else if (takes("--aspect")) {
      given.aspect = value;
      given.aspect_given = true;
    } else if (takes("--shard")) {
      given.shard = value;
      given.shard_given = true;
    } else if (missing) {
      break;
    } else if (word == "-h" || word == "--help") {
      options.help = !options.version;
    } else if (word == "--version") {
      options.version = !options.help;
    } else if (word == "--square") {
      given.square = true;
    } else if (word == "--salvage") {
      options.salvage = true;
    } else if (word == "--verify") {
      options.verify = true;
    } else if (word.size() > 1 && word[0] == '-') {
      if (problem.empty()) problem = unknown_option_line(kBatchName, word);
    } else {
      add_name(word);
    }
  }
  // -h, --help or --version is answered wherever it stands, whatever else
  // the line holds (the first of them given).
  if (options.help || options.version) {
    problem.clear();
    return 1;
  }
  if (!problem.empty() || missing || names != 2) return 0;
  problem = check_values(given, options);
  return problem.empty() ? 1 : 0;
}
