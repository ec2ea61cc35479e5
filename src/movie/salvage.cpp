// Recovering what a damaged movie holds (salvage.h).
#include "movie/salvage.h"

#include <algorithm>
#include <cstring>

#include "movie/byte_order.h"
#include "movie/failure_text.h"
#include "platform/allocation.h"

namespace {

constexpr std::uint32_t kLargestChunk = 0x7FFFFFFF;
constexpr std::uint8_t kMethodJ = 74;
constexpr std::uint64_t kPictureAt = 12;     // the first picture's FORM, after "FORM" size "ANIM"
constexpr std::int32_t kMostStoredOrder = 32768;  // deltas a 16-bit sequence entry can name

using failure_text::number;

std::uint64_t padded(std::uint32_t size) { return std::uint64_t{size} + (size & 1u); }

bool id_at(const Movie& movie, std::uint64_t at, const char (&id)[5]) {
  return at <= movie.file_bytes.size() && movie.file_bytes.size() - at >= 4 &&
         std::memcmp(movie.file_bytes.data() + at, id, 4) == 0;
}

std::uint32_t be32_at(const Movie& movie, std::uint64_t at) { return read_be32(movie.file_bytes.data() + at); }

// A delta FORM starts at `at`: "FORM" size "ILBM" "ANHD".
bool delta_form_at(const Movie& movie, std::uint64_t at) {
  return id_at(movie, at, "FORM") && id_at(movie, at + 8, "ILBM") && id_at(movie, at + 12, "ANHD");
}

// An ANSQ chunk header starts at `at`.
bool sequence_at(const Movie& movie, std::uint64_t at) {
  return id_at(movie, at, "ANSQ") && movie.file_bytes.size() - at >= 8;
}

// Where a part of the movie can begin: a delta, the ANSQ, or the end.
bool part_starts_at(const Movie& movie, std::uint64_t at) {
  return at == movie.file_bytes.size() || delta_form_at(movie, at) || sequence_at(movie, at);
}

// The next place after `from` where a delta or the ANSQ begins; the file's
// size when there is none.
std::uint64_t find_next_part(const Movie& movie, std::uint64_t from) {
  const std::uint64_t size = movie.file_bytes.size();
  for (std::uint64_t at = from; at + 8 <= size; ++at) {
    const std::uint8_t c = movie.file_bytes.data()[at];
    if ((c == 'F' && delta_form_at(movie, at)) || (c == 'A' && sequence_at(movie, at))) return at;
  }
  return size;
}

// One delta FORM read from its chunks, not from its FORM size, so that a
// damaged size still finds its ANHD and DLTA.
struct FoundDelta {
  bool whole = false;      // ANHD of method J and a DLTA, all in the file
  DeltaChunk chunk;
  std::int32_t reltime = 0;
  std::uint64_t end = 0;   // the first byte after it, by its chunks
};

FoundDelta read_delta_at(const Movie& movie, std::uint64_t at) {
  FoundDelta found;
  const std::uint64_t size = movie.file_bytes.size();
  const std::uint64_t anhd = at + 12;
  if (size - anhd < 8) return found;
  const std::uint32_t anhd_size = be32_at(movie, anhd + 4);
  if (anhd_size > kLargestChunk || anhd_size < 1 || size - (anhd + 8) < padded(anhd_size)) return found;
  const std::uint8_t* anhd_data = movie.file_bytes.data() + anhd + 8;
  if (anhd_data[0] != kMethodJ) return found;
  // ANHD: operation, mask, w, h, x, y (2 each), abstime, reltime (4 each).
  if (anhd_size >= 18) found.reltime = static_cast<std::int32_t>(read_be32(anhd_data + 14));
  const std::uint64_t dlta = anhd + 8 + padded(anhd_size);
  if (size - dlta < 8 || !id_at(movie, dlta, "DLTA")) return found;
  const std::uint32_t dlta_size = be32_at(movie, dlta + 4);
  if (dlta_size > kLargestChunk || size - (dlta + 8) < dlta_size) return found;
  const std::uint64_t data_size = std::min<std::uint64_t>(padded(dlta_size), size - (dlta + 8));
  found.chunk.size = dlta_size;
  found.chunk.data = {movie.file_bytes.data() + dlta + 8, static_cast<std::size_t>(data_size)};
  found.end = dlta + 8 + padded(dlta_size);
  found.whole = true;
  return found;
}

void note_damage(SalvageReport& report, std::uint64_t at) {
  if (report.damage_found) return;
  report.damage_found = true;
  report.damage_at = at;
}

// The palette's darkest entry among the pixel values that show a palette
// colour as they are: all of them, or in HAM the set-colour values.
std::uint8_t darkest_colour(const Movie& movie) {
  std::int32_t values = 1 << movie.bmhd.nPlanes;
  if ((movie.view_modes & MODE_HAM) != 0) values = movie.bmhd.nPlanes > 6 ? 64 : 16;
  values = std::min(values, movie.palette_count);
  std::int32_t best = 0;
  std::int32_t best_light = 0x7FFFFFFF;
  for (std::int32_t i = 0; i < values; ++i) {
    const std::uint8_t* rgb = movie.palette.data() + 3 * i;
    const std::int32_t light = 299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2];
    if (light < best_light) {
      best = i;
      best_light = light;
    }
  }
  return static_cast<std::uint8_t>(best);
}

// The first picture's rows, as many as the BODY holds; the rest filled
// with `colour`. Returns the rows decoded, or -1 when the buffers cannot
// be had (the words in failure_detail).
std::int32_t decode_what_the_body_holds(Movie& movie, std::uint8_t colour) {
  if (!make_frame_buffers(movie)) return -1;
  const std::size_t plane_row = static_cast<std::size_t>(movie.row_bytes);
  const std::size_t picture_row = plane_row * movie.bmhd.nPlanes;
  movie.decode_cursor = movie.front.data();
  movie.body_cursor = movie.body.data();
  std::int32_t rows = 0;
  while (rows < movie.bmhd.h && decode_body_row(movie)) ++rows;
  for (std::size_t at = static_cast<std::size_t>(rows) * picture_row; at < movie.front.size(); at += plane_row) {
    const std::size_t plane = at / plane_row % movie.bmhd.nPlanes;
    std::fill_n(movie.front.begin() + static_cast<std::ptrdiff_t>(at), plane_row,
                static_cast<std::uint8_t>((colour >> plane & 1) != 0 ? 0xFF : 0x00));
  }
  std::copy(movie.front.begin(), movie.front.end(), movie.back.begin());
  return rows;
}

// The ANSQ at `at`: the entries it holds whole.
void read_sequence_chunk(Movie& movie, std::uint64_t at, SalvageReport& report) {
  const std::uint64_t size = movie.file_bytes.size();
  const std::uint32_t chunk = be32_at(movie, at + 4);
  const std::uint64_t announced = std::min<std::uint64_t>(chunk, kLargestChunk) / 4;
  // The entries held are fewer than the file's bytes, which are in memory.
  const auto held = static_cast<std::size_t>(std::min<std::uint64_t>(announced, (size - (at + 8)) / 4));
  movie.sequence.resize(held);
  for (std::size_t j = 0; j < held; ++j) {
    const std::uint8_t* entry = movie.file_bytes.data() + at + 8 + 4 * j;
    movie.sequence[static_cast<std::size_t>(j)] = {static_cast<std::int16_t>(read_be16(entry)),
                                                   static_cast<std::int16_t>(read_be16(entry + 2))};
  }
  movie.sequence_count = static_cast<std::int32_t>(held);
  report.order = SalvageOrder::sequence_chunk;
  report.sequence_entries = static_cast<std::int32_t>(held);
  report.sequence_entries_lost = static_cast<std::int32_t>(announced - held);
  if (held < announced) note_damage(report, at + 8 + 4 * held);
}

// The deltas in stored order, each once, as the sequence 1, 2, ... would
// play them, each for its ANHD's time or one tick.
void make_stored_order(Movie& movie, const std::vector<std::int32_t>& reltimes, SalvageReport& report) {
  const std::int32_t deltas = std::min(movie.delta_count, kMostStoredOrder);
  if (deltas == 0) {
    movie.first_picture_only = true;
  } else {
    movie.sequence.resize(static_cast<std::size_t>(deltas - 1));
    for (std::int32_t j = 0; j + 1 < deltas; ++j) {
      const std::int32_t time = reltimes[static_cast<std::size_t>(j + 1)];
      const std::int32_t ticks = time <= 0 ? 1 : std::min<std::int32_t>(time, 32767);
      movie.sequence[static_cast<std::size_t>(j)] = {static_cast<std::int16_t>(j + 1), static_cast<std::int16_t>(ticks)};
    }
    movie.sequence_count = deltas - 1;
  }
  report.order = SalvageOrder::stored_deltas;
  report.sequence_entries = movie.sequence_count;
}

// Every delta from `at` on, and the ANSQ if one is found.
void read_deltas(Movie& movie, std::uint64_t at, SalvageReport& report) {
  const std::uint64_t size = movie.file_bytes.size();
  std::vector<std::int32_t> reltimes;
  bool sequence_found = false;
  while (at < size && movie.deltas.size() < static_cast<std::size_t>(INT32_MAX)) {
    if (sequence_at(movie, at)) {
      read_sequence_chunk(movie, at, report);
      sequence_found = true;
      break;
    }
    if (delta_form_at(movie, at)) {
      const FoundDelta found = read_delta_at(movie, at);
      const std::uint64_t by_size = at + 8 + padded(be32_at(movie, at + 4));
      if (found.whole) {
        movie.deltas.push_back(found.chunk);
        reltimes.push_back(found.reltime);
        ++report.deltas_recovered;
        if (by_size != found.end) note_damage(report, at + 4);
        at = part_starts_at(movie, found.end) || !part_starts_at(movie, by_size) ? found.end : by_size;
      } else {
        // Cut by the end of the file, or damaged inside: its place is kept.
        note_damage(report, at);
        if (by_size >= size && find_next_part(movie, at + 1) == size) break;
        report.deltas_lost.push_back(static_cast<std::int32_t>(movie.deltas.size()));
        movie.deltas.push_back(DeltaChunk{});
        reltimes.push_back(0);
        at = part_starts_at(movie, by_size) ? by_size : find_next_part(movie, at + 1);
      }
      continue;
    }
    // Neither a delta nor the ANSQ: damage, up to the next part found. A
    // delta whose header is gone stood here, unless nothing follows.
    note_damage(report, at);
    const std::uint64_t next = find_next_part(movie, at + 1);
    if (next < size) {
      report.deltas_lost.push_back(static_cast<std::int32_t>(movie.deltas.size()));
      movie.deltas.push_back(DeltaChunk{});
      reltimes.push_back(0);
    }
    at = next;
  }
  movie.delta_count = static_cast<std::int32_t>(movie.deltas.size());
  if (!sequence_found) {
    if (!report.damage_found) note_damage(report, size);
    make_stored_order(movie, reltimes, report);
  }
}

// Salvages the record, whose file bytes are held and whose load failed.
void salvage_held_bytes(Movie& movie, SalvageReport& report) {
  movie.input = ByteCursor::over(movie.file_bytes);
  movie.input.skip(kPictureAt);
  const LoadResult picture = read_first_frame(movie);
  if (picture != LOAD_OK) {
    report.reason = report.load == LOAD_NOT_ANIM ? report.load_detail : movie.failure_detail;
    return;
  }
  if (!id_at(movie, 0, "FORM") || !id_at(movie, 8, "ANIM")) note_damage(report, 0);
  if (movie.bmhd.compression > 1) {
    report.reason = body_misfit_detail(movie);
    return;
  }
  // A cut BODY is recovered as far as it goes, but only when its chunk
  // header gives a size that holds the whole picture: a smaller one is a
  // damaged header, and the rows it would fill were never in the file.
  const std::uint64_t body_at = failure_text::offset(movie, movie.body.data());
  const std::uint64_t body_size = padded(be32_at(movie, body_at - 4));
  if (body_size < fewest_body_bytes(movie)) {
    movie.body = {movie.body.data(), static_cast<std::size_t>(std::min<std::uint64_t>(body_size, movie.body.size()))};
    report.reason = body_misfit_detail(movie);
    return;
  }
  const std::uint64_t after_body = failure_text::offset(movie, movie.input.next);
  movie.input = {};

  report.rows = movie.bmhd.h;
  report.fill_colour = darkest_colour(movie);
  const std::int32_t rows = decode_what_the_body_holds(movie, report.fill_colour);
  if (rows < 0) {
    report.reason = movie.failure_detail;
    return;
  }
  report.rows_missing = movie.bmhd.h - rows;
  if (report.rows_missing > 0) note_damage(report, failure_text::offset(movie, movie.body_cursor));

  read_deltas(movie, after_body, report);
  report.frames = frame_count(movie);
  report.recovered = true;
}

// Loads the record holding a file's bytes; when the load fails, salvages a
// fresh record that takes them over. The one catch of a failed allocation.
MoviePtr load_or_salvage(MoviePtr movie, SalvageReport& report) {
  MoviePtr result;
  const bool had_memory = platform::try_allocating([&] {
    report.load = load_held_movie(*movie);
    if (report.load == LOAD_OK) {
      report.recovered = true;
      report.frames = frame_count(*movie);
      report.deltas_recovered = movie->delta_count;
      report.rows = movie->bmhd.h;
      report.sequence_entries = static_cast<std::int32_t>(movie->sequence.size());
      report.damage_at = movie->file_bytes.size();
      result = std::move(movie);
      return;
    }
    report.load_detail = std::move(movie->failure_detail);
    MoviePtr fresh(new Movie);
    fresh->path = movie->path;
    fresh->file = movie->file;
    fresh->file_bytes = std::move(movie->file_bytes);
    movie.reset();
    salvage_held_bytes(*fresh, report);
    if (report.recovered) result = std::move(fresh);
  });
  if (!had_memory) {
    result.reset();
    report.recovered = false;
    if (report.load == LOAD_OK) report.load = LOAD_NO_MEMORY;
    report.reason = "memory for the recovered movie could not be had";
  }
  return result;
}

std::string plural(std::int64_t n, const char* one, const char* many) {
  return number(static_cast<std::uint64_t>(n)) + " " + (n == 1 ? one : many);
}

}  // namespace

MoviePtr salvage_movie(const std::string& path, SalvageReport* report) {
  *report = SalvageReport{};
  FileBytes bytes;
  FileIdentity identity;
  report->load = read_movie_file(path, bytes, identity, &report->reason);
  if (report->load != LOAD_OK) {
    report->load_detail = report->reason;
    return nullptr;
  }
  MoviePtr movie;
  if (!platform::try_allocating([&] {
        movie.reset(new Movie);
        movie->path = path;
        movie->file = identity;
        movie->file_bytes = std::move(bytes);
      })) {
    report->load = LOAD_NO_MEMORY;
    report->reason = "memory for the movie record could not be had";
    return nullptr;
  }
  return load_or_salvage(std::move(movie), *report);
}

MoviePtr salvage_movie_bytes(const std::vector<std::uint8_t>& bytes, const std::string& path,
                             SalvageReport* report) {
  *report = SalvageReport{};
  MoviePtr movie;
  if (!platform::try_allocating([&] {
        movie.reset(new Movie);
        movie->path = path;
        movie->file_bytes.assign(bytes.begin(), bytes.end());
      })) {
    report->load = LOAD_NO_MEMORY;
    report->reason = failure_text::no_memory("a copy of the file", bytes.size());
    return nullptr;
  }
  return load_or_salvage(std::move(movie), *report);
}

std::string salvage_summary_lines(const Movie& movie, const SalvageReport& report) {
  if (report.load == LOAD_OK) return {};
  std::string text = "The movie is damaged";
  if (report.damage_found && report.damage_at < movie.file_bytes.size()) {
    text += " from byte " + number(report.damage_at);
  } else {
    text += ": it is cut short at byte " + number(movie.file_bytes.size());
  }
  text += " (" + report.load_detail + ").\n";
  text += "Recovered: the first picture";
  if (report.rows_missing > 0) {
    text += ", " + number(static_cast<std::uint64_t>(report.rows - report.rows_missing)) + " of " +
            plural(report.rows, "row", "rows") + " (the other " +
            number(static_cast<std::uint64_t>(report.rows_missing)) + " in colour " + number(report.fill_colour) +
            ", the darkest)";
  }
  const std::int64_t places = movie.delta_count;
  text += "; " + number(static_cast<std::uint64_t>(report.deltas_recovered)) + " of " +
          plural(places, "delta", "deltas");
  if (!report.deltas_lost.empty()) {
    text += " (lost:";
    for (std::size_t i = 0; i < report.deltas_lost.size(); ++i) {
      if (i == 8) {
        text += " and " + number(report.deltas_lost.size() - 8) + " more";
        break;
      }
      text += (i == 0 ? " " : ", ") + number(static_cast<std::uint64_t>(report.deltas_lost[i]) + 1);
    }
    text += "; each shows the frame before)";
  }
  text += ".\n";
  if (report.order == SalvageOrder::sequence_chunk) {
    text += "Order and timing from the ANSQ chunk: " + plural(report.sequence_entries, "entry", "entries");
    if (report.sequence_entries_lost > 0) {
      text += ", " + number(static_cast<std::uint64_t>(report.sequence_entries_lost)) + " lost";
    }
    text += ".\n";
  } else {
    text += "The ANSQ chunk is lost: order and timing are taken from the stored deltas, each once.\n";
  }
  return text;
}
