// Recovering what a damaged movie holds (salvage.h).
#include "recovery/salvage.h"

#include <algorithm>
#include <cstring>

#include "movie/byte_order.h"
#include "movie/chunks.h"
#include "movie/failure_text.h"
#include "platform/allocation.h"

namespace {

constexpr std::int32_t kMostStoredOrder = 32768;  // deltas a 16-bit sequence entry can name

using failure_text::number;

// The file's bytes from `at`, or from its end when it is shorter.
ByteCursor cursor_at(const Movie& movie, std::uint64_t at) { return ByteCursor::at(movie.file_bytes, at); }

bool id_at(const Movie& movie, std::uint64_t at, const char (&id)[5]) { return cursor_at(movie, at).looks_at(id); }

// The big-endian size at `at`; 0 when the file ends before it.
std::uint32_t be32_at(const Movie& movie, std::uint64_t at) { return cursor_at(movie, at).peek_be32(); }

// A delta FORM starts at `at`: "FORM" size "ILBM" "ANHD".
bool delta_form_at(const Movie& movie, std::uint64_t at) { return delta_form_ahead(cursor_at(movie, at)); }

// An ANSQ chunk header, all of it, at the cursor.
bool sequence_ahead(const ByteCursor& in) { return in.has(kChunkHeaderSize) && in.looks_at("ANSQ"); }

bool sequence_at(const Movie& movie, std::uint64_t at) { return sequence_ahead(cursor_at(movie, at)); }

// Where a part of the movie can begin: a delta, the ANSQ, or the end.
bool part_starts_at(const Movie& movie, std::uint64_t at) {
  return at == movie.file_bytes.size() || delta_form_at(movie, at) || sequence_at(movie, at);
}

// The next place after `from` where a delta or the ANSQ begins; the file's
// size when there is none.
std::uint64_t find_next_part(const Movie& movie, std::uint64_t from) {
  for (ByteCursor in = cursor_at(movie, from); in.has(kChunkHeaderSize); in.skip(1)) {
    const std::uint8_t c = *in.next;
    if ((c == 'F' && delta_form_ahead(in)) || (c == 'A' && sequence_ahead(in))) return in.position();
  }
  return movie.file_bytes.size();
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
  ByteCursor in = cursor_at(movie, at + 12);  // the ANHD, after "FORM" size "ILBM"
  const std::uint8_t* id = nullptr;
  std::uint32_t anhd_size = 0;
  if (!read_chunk_header(in, &id, &anhd_size)) return found;
  const std::uint8_t* anhd_data = nullptr;
  if (anhd_size > kLargestChunk || anhd_size < 1 || !in.take(padded(anhd_size), &anhd_data)) return found;
  if (anhd_data[0] != kMethodJ) return found;
  // ANHD: operation, mask, w, h, x, y (2 each), abstime, reltime (4 each).
  if (anhd_size >= 18) found.reltime = static_cast<std::int32_t>(read_be32(anhd_data + 14));
  const std::uint64_t dlta = in.position();
  std::uint32_t dlta_size = 0;
  if (!read_chunk_header(in, &id, &dlta_size) || !has_id(id, "DLTA")) return found;
  if (dlta_size > kLargestChunk || !in.has(dlta_size)) return found;
  found.chunk.size = dlta_size;
  found.chunk.data = in.take_up_to(padded(dlta_size));
  found.end = dlta + kChunkHeaderSize + padded(dlta_size);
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
// be had (the words in failure_detail); `decoded` is left where the decode
// stopped.
std::int32_t decode_what_the_body_holds(Movie& movie, std::uint8_t colour, BodyPosition& decoded) {
  if (!make_frame_buffers(movie)) return -1;
  const std::size_t plane_row = static_cast<std::size_t>(movie.row_bytes);
  const std::size_t picture_row = plane_row * movie.bmhd.nPlanes;
  decoded = body_start(movie);
  std::int32_t rows = 0;
  while (rows < movie.bmhd.h && decode_body_row(movie, decoded)) ++rows;
  for (std::size_t at = static_cast<std::size_t>(rows) * picture_row; at < movie.front.size(); at += plane_row) {
    const std::size_t plane = at / plane_row % movie.bmhd.nPlanes;
    std::fill_n(movie.front.begin() + static_cast<std::ptrdiff_t>(at), plane_row,
                static_cast<std::uint8_t>((colour >> plane & 1) != 0 ? 0xFF : 0x00));
  }
  std::copy(movie.front.begin(), movie.front.end(), movie.back.begin());
  return rows;
}

// The ANSQ at `at`: the entries it holds whole, kept aside until the
// order is chosen.
std::vector<SequenceEntry> read_sequence_chunk(const Movie& movie, std::uint64_t at, SalvageReport& report) {
  ByteCursor in = cursor_at(movie, at + 4);
  std::uint32_t chunk = 0;
  in.take_be32(&chunk);
  const std::uint64_t announced = std::min<std::uint64_t>(chunk, kLargestChunk) / 4;
  // The entries held are fewer than the file's bytes, which are in memory.
  const std::uint64_t bytes = std::min<std::uint64_t>(4 * announced, in.remaining());
  const auto held = static_cast<std::size_t>(bytes / 4);
  std::vector<SequenceEntry> entries(held);
  for (SequenceEntry& entry : entries) {
    int delta_index = 0;
    int duration = 0;
    in.take_be16(&delta_index);
    in.take_be16(&duration);
    entry = {static_cast<std::int16_t>(delta_index), static_cast<std::int16_t>(duration)};
  }
  report.sequence_found = true;
  report.sequence_announced = static_cast<std::int32_t>(announced);
  report.sequence_held = static_cast<std::int32_t>(held);
  report.last_entry_bytes = static_cast<std::int32_t>(bytes % 4);
  report.sequence_entries_lost = static_cast<std::int32_t>(announced - held);
  if (held < announced) {
    report.cut_short = true;
    note_damage(report, at + 8 + 4 * held);
  }
  return entries;
}

// The first `places` deltas in stored order, each once, as the sequence
// 1, 2, ... would play them, each for its ANHD's time or one tick.
void make_stored_order(Movie& movie, std::int32_t places, const std::vector<std::int32_t>& reltimes,
                       SalvageReport& report) {
  const std::int32_t deltas = std::min(places, kMostStoredOrder);
  movie.sequence.clear();
  movie.sequence_count = 0;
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

// The fewest bytes a delta FORM takes: its header and type, an ANHD of one
// byte and its pad, and a DLTA chunk header.
constexpr std::uint64_t kSmallestDeltaForm = 12 + 8 + 2 + 8;

// The delta places from `at` to `end` when FORM sizes step from one to the
// next and land on `end`; 0 when they do not.
std::int32_t count_by_form_sizes(const Movie& movie, std::uint64_t at, std::uint64_t end) {
  std::int32_t places = 0;
  while (at < end && end - at >= 8 && id_at(movie, at, "FORM") && places < INT32_MAX) {
    const std::uint32_t form = be32_at(movie, at + 4);
    if (form > kLargestChunk || padded(form) + 8 > end - at) return 0;
    at += 8 + padded(form);
    ++places;
  }
  return at == end ? places : 0;
}

// The places of the deltas as the walk finds them.
struct Places {
  std::vector<DeltaChunk> deltas;
  std::vector<std::int32_t> reltimes;
  std::vector<bool> lost;

  void add(const DeltaChunk& delta, std::int32_t reltime, bool is_lost) {
    deltas.push_back(delta);
    reltimes.push_back(reltime);
    lost.push_back(is_lost);
  }
  std::int32_t count() const { return static_cast<std::int32_t>(deltas.size()); }
};

// A stretch of damage from `at` to `next`, the next sound part, with the
// places its FORM sizes count, or one.
void add_stretch(Places& places, std::uint64_t at, std::uint64_t next, const Movie& movie, SalvageReport& report) {
  const std::int32_t counted = count_by_form_sizes(movie, at, next);
  DamagedStretch stretch{at, next, places.count(), std::max(counted, 1),
                         counted > 0 ? StretchCount::form_sizes : StretchCount::unknown};
  for (std::int32_t k = 0; k < stretch.deltas; ++k) places.add(DeltaChunk{}, 0, true);
  report.stretches.push_back(stretch);
}

// When the ANSQ's entries name more deltas than the walk found, the places
// missing lay in the stretches that nothing counted: they are shared out
// among those, each at least one, by their length, as long as the bytes
// can hold them.
void count_by_sequence(Places& places, const std::vector<SequenceEntry>& entries, SalvageReport& report) {
  std::int32_t named = 0;
  for (const SequenceEntry& e : entries) named = std::max<std::int32_t>(named, std::int32_t{e.delta_index} + 1);
  std::vector<std::size_t> open;
  std::uint64_t bytes = 0;
  for (std::size_t s = 0; s < report.stretches.size(); ++s) {
    if (report.stretches[s].counted != StretchCount::unknown) continue;
    open.push_back(s);
    bytes += report.stretches[s].end - report.stretches[s].start;
  }
  if (open.empty() || named <= places.count()) return;
  const auto more = static_cast<std::uint64_t>(named - places.count());
  if (bytes / kSmallestDeltaForm < open.size() + more) return;
  for (std::uint64_t k = 0; k < more; ++k) {
    // The stretch with the most bytes for each place it has.
    std::size_t best = open[0];
    for (const std::size_t s : open) {
      const DamagedStretch& a = report.stretches[s];
      const DamagedStretch& b = report.stretches[best];
      if ((a.end - a.start) * static_cast<std::uint64_t>(b.deltas) >
          (b.end - b.start) * static_cast<std::uint64_t>(a.deltas)) {
        best = s;
      }
    }
    ++report.stretches[best].deltas;
  }
  // The new places go in at the end of each stretch, from the last one back
  // so that the places before stay where they are.
  for (std::size_t i = open.size(); i-- > 0;) {
    DamagedStretch& stretch = report.stretches[open[i]];
    stretch.counted = StretchCount::sequence_entries;
    const std::int32_t added = stretch.deltas - 1;
    const auto where = static_cast<std::ptrdiff_t>(stretch.first + 1);
    places.deltas.insert(places.deltas.begin() + where, static_cast<std::size_t>(added), DeltaChunk{});
    places.reltimes.insert(places.reltimes.begin() + where, static_cast<std::size_t>(added), 0);
    places.lost.insert(places.lost.begin() + where, static_cast<std::size_t>(added), true);
  }
  std::int32_t shift = 0;
  for (DamagedStretch& stretch : report.stretches) {
    stretch.first += shift;
    if (stretch.counted == StretchCount::sequence_entries) shift += stretch.deltas - 1;
  }
}

// Every delta from `at` on, and the ANSQ if one is found; then the order.
void read_deltas(Movie& movie, std::uint64_t at, SalvageReport& report) {
  const std::uint64_t size = movie.file_bytes.size();
  Places places;
  std::vector<SequenceEntry> entries;
  while (at < size && places.deltas.size() < static_cast<std::size_t>(INT32_MAX)) {
    if (sequence_at(movie, at)) {
      entries = read_sequence_chunk(movie, at, report);
      break;
    }
    if (delta_form_at(movie, at)) {
      const FoundDelta found = read_delta_at(movie, at);
      const std::uint64_t by_size = at + 8 + padded(be32_at(movie, at + 4));
      if (found.whole) {
        places.add(found.chunk, found.reltime, false);
        ++report.deltas_recovered;
        if (by_size != found.end) note_damage(report, at + 4);
        at = part_starts_at(movie, found.end) || !part_starts_at(movie, by_size) ? found.end : by_size;
        continue;
      }
      // Cut by the end of the file, or damaged inside: its place is kept.
      note_damage(report, at);
      const std::uint64_t next = find_next_part(movie, at + 1);
      if (by_size >= size && next == size) {
        report.delta_cut = places.count();
        report.cut_short = true;
        places.add(DeltaChunk{}, 0, true);
        break;
      }
      if (part_starts_at(movie, by_size)) {
        places.add(DeltaChunk{}, 0, true);
        at = by_size;
      } else {
        add_stretch(places, at, next, movie, report);
        at = next;
      }
      continue;
    }
    // Neither a delta nor the ANSQ: damage, up to the next part found. One
    // delta at least stood here, unless nothing follows: then a FORM header
    // cut short is a delta the end of the file cut.
    note_damage(report, at);
    const std::uint64_t next = find_next_part(movie, at + 1);
    if (next < size) {
      add_stretch(places, at, next, movie, report);
    } else if (id_at(movie, at, "FORM")) {
      report.delta_cut = places.count();
      report.cut_short = true;
      places.add(DeltaChunk{}, 0, true);
    }
    at = next;
  }
  if (report.sequence_found) count_by_sequence(places, entries, report);

  movie.deltas = std::move(places.deltas);
  movie.delta_count = static_cast<std::int32_t>(movie.deltas.size());
  std::int32_t stored = 0;  // the places up to the last delta recovered
  for (std::int32_t i = 0; i < movie.delta_count; ++i) {
    if (places.lost[static_cast<std::size_t>(i)]) {
      report.deltas_lost.push_back(i);
    } else {
      stored = i + 1;
    }
  }
  if (!report.sequence_found) {
    report.cut_short = true;
    if (!report.damage_found) note_damage(report, size);
    make_stored_order(movie, stored, places.reltimes, report);
    return;
  }
  // A cut ANSQ gives way to the stored order when that plays more frames.
  const std::int64_t stored_frames = stored == 0 ? 1 : std::int64_t{std::min(stored, kMostStoredOrder)} + 1;
  if (report.sequence_held < report.sequence_announced &&
      stored_frames > static_cast<std::int64_t>(entries.size()) + 2) {
    make_stored_order(movie, stored, places.reltimes, report);
    return;
  }
  movie.sequence = std::move(entries);
  movie.sequence_count = static_cast<std::int32_t>(movie.sequence.size());
  report.order = SalvageOrder::sequence_chunk;
  report.sequence_entries = movie.sequence_count;
}

// Salvages the record, whose file bytes are held and whose load failed.
void salvage_held_bytes(Movie& movie, SalvageReport& report) {
  ByteCursor in = ByteCursor::at(movie.file_bytes, kPictureAt);
  const LoadResult picture = read_first_frame(movie, in);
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
  const std::uint64_t after_body = in.position();

  report.rows = movie.bmhd.h;
  report.fill_colour = darkest_colour(movie);
  BodyPosition decoded;
  const std::int32_t rows = decode_what_the_body_holds(movie, report.fill_colour, decoded);
  if (rows < 0) {
    report.reason = movie.failure_detail;
    return;
  }
  report.rows_missing = movie.bmhd.h - rows;
  if (report.rows_missing > 0) note_damage(report, failure_text::offset(movie, decoded.body.next));

  read_deltas(movie, after_body, report);
  report.recovered = true;
}

// What every recovered movie's report tells besides: the deltas applied
// only in part, the size the FORM header gives a file cut short, and the
// frames.
void finish_report(const Movie& movie, SalvageReport& report) {
  report.deltas_damaged = damaged_deltas(movie);
  if (!report.deltas_damaged.empty()) {
    const std::uint64_t first = report.deltas_damaged.front().at;
    if (!report.damage_found || first < report.damage_at) {
      report.damage_found = true;
      report.damage_at = first;
    }
  }
  const std::uint64_t size = movie.file_bytes.size();
  if (report.cut_short && id_at(movie, 0, "FORM") && id_at(movie, 8, "ANIM") && 8 + std::uint64_t{be32_at(movie, 4)} > size) {
    report.expected_size = 8 + std::uint64_t{be32_at(movie, 4)};
  }
  report.frames = frame_count(movie);
}

// The whole entries of a loaded movie's ANSQ chunk, which follows the last
// delta's padded data: fewer than it announces when the file ends inside
// them.
std::int64_t whole_sequence_entries(const Movie& movie) {
  const DeltaChunk& last = movie.deltas.back();
  const std::uint64_t entries_at = failure_text::offset(movie, last.data.data() + last.data.size()) + 8;
  const std::uint64_t size = movie.file_bytes.size();
  return static_cast<std::int64_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(movie.sequence_count), (size - std::min(size, entries_at)) / 4));
}

// Loads the record holding a file's bytes; when the load fails, salvages a
// fresh record that takes them over. The one catch of a failed allocation.
MoviePtr load_or_salvage(MoviePtr movie, SalvageReport& report) {
  MoviePtr result;
  const bool had_memory = platform::try_allocating([&] {
    report.load = load_held_movie(*movie);
    if (report.load == LOAD_OK && whole_sequence_entries(*movie) == movie->sequence_count) {
      report.recovered = true;
      report.as_loaded = true;
      report.deltas_recovered = movie->delta_count;
      report.rows = movie->bmhd.h;
      report.sequence_entries = static_cast<std::int32_t>(movie->sequence.size());
      report.sequence_found = true;
      report.sequence_announced = movie->sequence_count;
      report.sequence_held = movie->sequence_count;
      report.damage_at = movie->file_bytes.size();
      finish_report(*movie, report);
      result = std::move(movie);
      return;
    }
    // A movie that loads with its ANSQ's entries cut is read as a damaged
    // one: the entries the file does not hold whole are not played.
    report.load_detail = std::move(movie->failure_detail);
    MoviePtr fresh(new Movie);
    fresh->path = movie->path;
    fresh->file = movie->file;
    fresh->file_bytes = std::move(movie->file_bytes);
    movie.reset();
    salvage_held_bytes(*fresh, report);
    if (report.recovered) {
      finish_report(*fresh, report);
      result = std::move(fresh);
    }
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

MoviePtr salvage_movie_owned(FileBytes bytes, const std::string& path, SalvageReport* report) {
  *report = SalvageReport{};
  MoviePtr movie;
  if (!platform::try_allocating([&] {
        movie.reset(new Movie);
        movie->path = path;
        movie->file_bytes = std::move(bytes);
      })) {
    report->load = LOAD_NO_MEMORY;
    report->reason = "memory for the movie record could not be had";
    return nullptr;
  }
  return load_or_salvage(std::move(movie), *report);
}

namespace {

// "4", "4 and 5", "4 to 8": places counted from 1.
std::string places_words(std::int32_t first, std::int32_t count) {
  const std::string from = number(static_cast<std::uint64_t>(first) + 1);
  if (count == 1) return from;
  const std::string to = number(static_cast<std::uint64_t>(first) + static_cast<std::uint64_t>(count));
  return from + (count == 2 ? " and " : " to ") + to;
}

// The lost places, counted from 1, eight at most and how many more.
std::string lost_list(const std::vector<std::int32_t>& lost) {
  std::string text;
  for (std::size_t i = 0; i < lost.size(); ++i) {
    if (i == 8) return text + " and " + number(lost.size() - 8) + " more";
    text += (i == 0 ? "" : ", ") + number(static_cast<std::uint64_t>(lost[i]) + 1);
  }
  return text;
}

// What the bytes a cut took away held, as far as the file tells.
std::string what_the_cut_took(const Movie& movie, const SalvageReport& report) {
  if (report.rows_missing > 0) return "the rest of the first picture, the deltas and the ANSQ chunk";
  if (report.sequence_found) {
    const std::int32_t lost = report.sequence_entries_lost;
    const std::string part = report.last_entry_bytes > 0 ? "the end of " : "";
    if (lost == 1) return part + "the ANSQ chunk's last entry";
    return "the ANSQ chunk's last " + number(static_cast<std::uint64_t>(lost)) + " entries" +
           (report.last_entry_bytes > 0 ? ", the first of them in part" : "");
  }
  const std::string after = number(static_cast<std::uint64_t>(movie.delta_count));
  if (report.delta_cut >= 0) return "the rest of delta " + after + ", the ANSQ chunk and any deltas after delta " + after;
  if (movie.delta_count == 0) return "the deltas and the ANSQ chunk";
  return "the ANSQ chunk and any deltas after delta " + after;
}

std::string stretch_line(const DamagedStretch& stretch) {
  std::string text = "The damage from byte " + number(stretch.start) + " to byte " + number(stretch.end) + " held ";
  if (stretch.counted == StretchCount::unknown) {
    return text + "delta " + places_words(stretch.first, 1) + ", and perhaps more: nothing tells how many.\n";
  }
  text += (stretch.deltas == 1 ? "delta " : "deltas ") + places_words(stretch.first, stretch.deltas) + " (" +
          plural(stretch.deltas, "delta", "deltas") + ", counted ";
  return text + (stretch.counted == StretchCount::form_sizes ? "by their FORM sizes" : "from the ANSQ chunk's entries") +
         ").\n";
}

std::string order_line(const SalvageReport& report) {
  if (!report.sequence_found) {
    return "The ANSQ chunk is lost: order and timing are taken from the stored deltas, each once.\n";
  }
  // "21 of its 22 entries" and, when the end of the file cut one, " (entry
  // 22 is cut after 3 of its 4 bytes)"
  const std::string held = number(static_cast<std::uint64_t>(report.sequence_held)) + " of its " +
                           plural(report.sequence_announced, "entry", "entries");
  std::string cut;
  if (report.last_entry_bytes > 0) {
    cut = " (entry " + number(static_cast<std::uint64_t>(report.sequence_held) + 1) + " is cut after " +
          number(static_cast<std::uint64_t>(report.last_entry_bytes)) + " of its 4 bytes)";
  }
  if (report.order == SalvageOrder::stored_deltas) {
    return "The ANSQ chunk is cut short, and its whole entries give fewer frames than the stored deltas: order "
           "and timing are taken from the stored deltas, each once (it holds " + held + " whole" + cut + ").\n";
  }
  if (report.sequence_entries_lost == 0) {
    return "Order and timing from the ANSQ chunk: " + plural(report.sequence_entries, "entry", "entries") + ".\n";
  }
  return "Order and timing from the ANSQ chunk: the " + held + " that the file holds whole" + cut +
         "; they give more frames than the stored deltas.\n";
}

}  // namespace

std::string damaged_delta_words(const DamagedDelta& damaged) {
  const std::string delta = "delta " + number(static_cast<std::uint64_t>(damaged.index) + 1);
  const std::string at = " at byte " + number(damaged.at);
  switch (damaged.check.fault) {
    case DeltaFault::unknown_block:
      return delta + " has a block of no known type" + at;
    case DeltaFault::data_ends:
      return delta + "'s data ends inside the block or entry" + at;
    case DeltaFault::outside_picture:
      return delta + " writes past the picture's last row from the entry" + at;
    case DeltaFault::ends_early:
      return delta + " ends" + at + ", " + plural(static_cast<std::int64_t>(damaged.check.unread), "byte", "bytes") +
             " before its size";
    case DeltaFault::none:
      break;
  }
  return delta + " is sound";
}

const char* delta_fault_name(DeltaFault fault) {
  switch (fault) {
    case DeltaFault::unknown_block:
      return "unknown_block";
    case DeltaFault::data_ends:
      return "data_ends";
    case DeltaFault::outside_picture:
      return "outside_picture";
    case DeltaFault::ends_early:
      return "ends_early";
    case DeltaFault::none:
      break;
  }
  return "none";
}

const char* stretch_count_name(StretchCount counted) {
  switch (counted) {
    case StretchCount::form_sizes:
      return "form_sizes";
    case StretchCount::sequence_entries:
      return "sequence_entries";
    case StretchCount::unknown:
      break;
  }
  return "unknown";
}

std::string damaged_delta_lines(const std::vector<DamagedDelta>& damaged) {
  std::string text;
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    if (i == 8) {
      return text + "And " + plural(static_cast<std::int64_t>(damaged.size() - 8), "delta", "deltas") +
             " more applied only in part.\n";
    }
    std::string words = damaged_delta_words(damaged[i]);
    words[0] = static_cast<char>(words[0] - 'a' + 'A');
    text += words + ": it is applied only as far as it is sound, as the converter applies it.\n";
  }
  return text;
}

std::string salvage_summary_lines(const Movie& movie, const SalvageReport& report) {
  if (report.load == LOAD_OK && !report.damage_found && !report.cut_short) return {};
  const std::uint64_t size = movie.file_bytes.size();
  std::string text = "The movie is damaged";
  if (report.damage_found && report.damage_at < size) {
    text += " from byte " + number(report.damage_at);
  } else {
    text += ": it is cut short at byte " + number(size);
  }
  text += " (" + (report.load == LOAD_OK ? std::string("the converter loads it all the same") : report.load_detail) +
          ").\n";
  if (report.cut_short && report.expected_size > size) {
    text += "Its FORM header gives " + plural(static_cast<std::int64_t>(report.expected_size), "byte", "bytes") +
            ": the last " + (report.expected_size - size == 1 ? std::string("byte is") : number(report.expected_size - size) + " are") + " missing, with " +
            what_the_cut_took(movie, report) + ".\n";
  }
  if (report.as_loaded && report.deltas_damaged.empty()) return text;
  if (!report.as_loaded) {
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
      text += " (lost: " + lost_list(report.deltas_lost);
      const bool only_the_cut = report.deltas_lost.size() == 1 && report.deltas_lost[0] == report.delta_cut;
      text += only_the_cut ? ", which the end of the file cut)" : "; each shows the frame before)";
    }
    text += ".\n";
    for (std::size_t i = 0; i < report.stretches.size(); ++i) {
      if (i == 4) {
        text += "And " + plural(static_cast<std::int64_t>(report.stretches.size() - 4), "stretch", "stretches") +
                " of damage more.\n";
        break;
      }
      text += stretch_line(report.stretches[i]);
    }
  }
  text += damaged_delta_lines(report.deltas_damaged);
  if (!report.as_loaded) text += order_line(report);
  return text;
}
