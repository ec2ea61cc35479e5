// The escape of results.tsv, the hashes, and the two small records the
// batch writes: a worker's result for the parent, and a movie folder's
// record of its conversion. Both records are lines of "name value", the
// value escaped as a field of results.tsv, so that a name with a line end
// stays on its line.
#include <charconv>
#include <cstdio>
#include <string>
#include <system_error>

#include "batch/batch.h"

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <typename Number>
bool read_number(const std::string& text, Number& n) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, n);
  return error == std::errc() && at == end;
}

// The records' lines: "name value\n".
struct Line {
  std::string name;
  std::string value;  // unescaped
};

void add_line(std::string& text, const char* name, const std::string& value) {
  text += name;
  text += ' ';
  text += escape_field(value);
  text += '\n';
}

// The lines of a record; 0 when one is not "name value" or holds a
// value whose escape is not one escape_field writes.
int read_lines(const std::string& text, std::vector<Line>& lines) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return 0;  // a record cut short
    const std::string line = text.substr(at, end - at);
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return 0;
    Line read{line.substr(0, space), {}};
    if (!unescape_field(line.substr(space + 1), read.value)) return 0;
    lines.push_back(std::move(read));
    at = end + 1;
  }
  return 1;
}

const char* outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::converted: return "converted";
    case Outcome::skipped: return "skipped";
    case Outcome::salvaged: return "salvaged";
    case Outcome::failed: break;
  }
  return "failed";
}

// The record's first line names its format: 2 since the movie's hash is
// movie_hash_64; 1 for the records of FNV-1a, with nine lines or ten.
constexpr const char* kRecordFormat = "animj-frames-batch ";
constexpr const char* kRecordVersion = "2";

// MurmurHash64A's constants: the multiplier and the shift of its mix.
constexpr std::uint64_t kMix = 0xC6A4A7935BD1E995u;
constexpr int kMixShift = 47;

std::uint64_t mix_word(std::uint64_t word) {
  word *= kMix;
  word ^= word >> kMixShift;
  return word * kMix;
}

// Eight bytes as a little-endian word; one load where the compiler sees
// the pattern.
std::uint64_t little_endian_word(const std::uint8_t* bytes) {
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = word << 8 | bytes[i];
  return word;
}

}  // namespace

std::uint64_t movie_hash_64(std::span<const std::uint8_t> bytes) {
  // Four lanes, each with its own seed and the length: lane i takes words
  // i, i + 4, i + 8, ..., so that four multiplications run at once.
  constexpr std::size_t kLanes = 4;
  const auto length = static_cast<std::uint64_t>(bytes.size());
  std::uint64_t lanes[kLanes];
  for (std::size_t i = 0; i < kLanes; ++i) lanes[i] = (i + 1) ^ (length * kMix);
  const std::uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 8 * kLanes; left -= 8 * kLanes, at += 8 * kLanes) {
    for (std::size_t i = 0; i < kLanes; ++i) {
      lanes[i] ^= mix_word(little_endian_word(at + 8 * i));
      lanes[i] *= kMix;
    }
  }
  // The whole words after the last four, a lane each; then the last 0 to
  // 7 bytes as the low bytes of one word, into the first lane.
  for (std::size_t i = 0; left >= 8; ++i, left -= 8, at += 8) {
    lanes[i] ^= mix_word(little_endian_word(at));
    lanes[i] *= kMix;
  }
  if (left > 0) {
    std::uint64_t tail = 0;
    for (std::size_t i = left; i > 0; --i) tail = tail << 8 | at[i - 1];
    lanes[0] ^= tail;
    lanes[0] *= kMix;
  }
  std::uint64_t hash = lanes[0];
  for (std::size_t i = 1; i < kLanes; ++i) {
    hash ^= mix_word(lanes[i]);
    hash *= kMix;
  }
  hash ^= hash >> kMixShift;
  hash *= kMix;
  hash ^= hash >> kMixShift;
  return hash;
}

std::uint64_t fnv1a_64(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (const std::uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001B3u;
  }
  return hash;
}

std::uint64_t fnv1a_64(const std::string& text) {
  return fnv1a_64({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

unsigned shard_of(const std::string& relative_path, unsigned shards) {
  return static_cast<unsigned>(fnv1a_64(relative_path) % shards) + 1;
}

std::string result_text(const MovieResult& result) {
  std::string text;
  add_line(text, "outcome", outcome_name(result.outcome));
  add_line(text, "frames", result.frames);
  add_line(text, "reason", result.reason);
  add_line(text, "film", result.film);
  return text;
}

int read_result_text(const std::string& text, MovieResult& result) {
  std::vector<Line> lines;
  if (!read_lines(text, lines) || lines.size() != 4) return 0;
  if (lines[0].name != "outcome" || lines[1].name != "frames" || lines[2].name != "reason" ||
      lines[3].name != "film") {
    return 0;
  }
  const std::string& outcome = lines[0].value;
  if (outcome == "converted") {
    result.outcome = Outcome::converted;
  } else if (outcome == "skipped") {
    result.outcome = Outcome::skipped;
  } else if (outcome == "failed") {
    result.outcome = Outcome::failed;
  } else if (outcome == "salvaged") {
    result.outcome = Outcome::salvaged;
  } else {
    return 0;
  }
  result.frames = lines[1].value;
  result.reason = lines[2].value;
  result.film = lines[3].value;
  return 1;
}

std::string record_text(const ConversionRecord& record) {
  std::string text = std::string(kRecordFormat) + kRecordVersion + "\n";
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(record.movie_hash));
  add_line(text, "movie-size", std::to_string(record.movie_size));
  add_line(text, "movie-time", std::to_string(record.movie_time));
  add_line(text, "movie-hash", hash);
  add_line(text, "frames", std::to_string(record.frames));
  add_line(text, "frame-size", std::to_string(record.frame_size));
  add_line(text, "listing-size", std::to_string(record.listing_size));
  add_line(text, "film", record.film);
  add_line(text, "film-options", record.film_options);
  add_line(text, "film-size", std::to_string(record.film_size));
  add_line(text, "movie", record.movie);
  return text;
}

RecordReading read_record_text(const std::string& text, ConversionRecord& record) {
  const std::size_t first_end = text.find('\n');
  if (first_end == std::string::npos) return RecordReading::unreadable;
  const std::string first = text.substr(0, first_end);
  const std::string format = kRecordFormat;
  if (first.compare(0, format.size(), format) != 0) return RecordReading::unreadable;
  const std::string version = first.substr(format.size());
  if (version == "1") return RecordReading::older;
  if (version != kRecordVersion) return RecordReading::unreadable;
  std::vector<Line> lines;
  if (!read_lines(text.substr(first_end + 1), lines) || lines.size() != 10) return RecordReading::unreadable;
  const char* names[] = {"movie-size", "movie-time", "movie-hash", "frames", "frame-size",
                         "listing-size", "film", "film-options", "film-size", "movie"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].name != names[i]) return RecordReading::unreadable;
  }
  const std::string& hash = lines[2].value;
  if (hash.size() != 16) return RecordReading::unreadable;
  record.movie_hash = 0;
  for (const char c : hash) {
    const int digit = hex_digit(c);
    if (digit < 0) return RecordReading::unreadable;
    record.movie_hash = record.movie_hash << 4 | static_cast<std::uint64_t>(digit);
  }
  record.film = lines[6].value;
  record.film_options = lines[7].value;
  record.movie = lines[9].value;
  return read_number(lines[0].value, record.movie_size) && read_number(lines[1].value, record.movie_time) &&
                 read_number(lines[3].value, record.frames) && read_number(lines[4].value, record.frame_size) &&
                 read_number(lines[5].value, record.listing_size) && read_number(lines[8].value, record.film_size)
             ? RecordReading::current
             : RecordReading::unreadable;
}
