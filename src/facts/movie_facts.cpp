// The list of a movie's facts (movie_facts.h). Every figure is the
// core's: the header and the counts from the movie record, the shape and
// rate from facts/screen.h, the times from facts/timing.h, the words from
// facts/texts.h, the texts, colours and warnings from facts/catalogue.h,
// the damaged deltas from the delta player, the salvage's figures from
// its report, and the frames' digests from the run the face hands in.
#include "facts/movie_facts.h"

#include <optional>
#include <string_view>
#include <vector>

#include "delta/delta_player.h"
#include "facts/catalogue.h"
#include "facts/screen.h"
#include "facts/texts.h"
#include "facts/timing.h"
#include "platform/allocation.h"

namespace {

void put_pair(FactSink& sink, std::string_view key, std::int64_t x, std::int64_t y) {
  sink.key(key);
  sink.begin_object(FactLayout::one_line);
  sink.key("x");
  sink.integer(x);
  sink.key("y");
  sink.integer(y);
  sink.end_object();
}

// The name's own bytes in hexadecimal when they are not UTF-8, so that a
// pipeline can open the file again by them ("name" then has U+FFFD).
void put_name_bytes(FactSink& sink, const std::string& name) {
  sink.key("name_bytes");
  if (is_utf8(name)) {
    sink.null();
  } else {
    sink.text(hex_digits(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  }
}

void put_heading(FactSink& sink, const std::string& name, bool loaded) {
  sink.key("animj_frames_info");
  sink.integer(kFactsFormatVersion);
  sink.key("name");
  sink.text(name);
  put_name_bytes(sink, name);
  sink.key("loaded");
  sink.boolean(loaded);
}

// The file: its size and its format's stable name. Every movie that loads
// is an IFF ANIM whose deltas are ANIM-J (the ANHD operation 74, 'J').
void put_file(FactSink& sink, const Movie& movie) {
  sink.key("file_size");
  sink.integer(static_cast<std::int64_t>(movie.file_bytes.size()));
  sink.key("format");
  sink.text("iff_anim_j");
}

void put_picture(FactSink& sink, const Movie& movie) {
  sink.key("width");
  sink.integer(movie.bmhd.w);
  sink.key("height");
  sink.integer(movie.bmhd.h);
  sink.key("planes");
  sink.integer(movie.bmhd.nPlanes);
  sink.key("mode");
  sink.text(mode_name(movie.view_modes));
  sink.key("view_modes");
  optional_integer(sink, movie.has_camg ? std::optional<std::int64_t>(movie.view_modes) : std::nullopt);
  // The summary's "interlaced": the CAMG word's interlace bit.
  sink.key("interlaced");
  sink.boolean((movie.view_modes & MODE_INTERLACE) != 0);
  sink.key("palette_size");
  sink.integer(movie.palette_count);
}

void put_screen(FactSink& sink, const Movie& movie) {
  const ScreenFacts screen = screen_facts(movie);
  const PixelShape shape = pixel_shape(screen);
  const TickRate rate = tick_rate(screen);
  put_pair(sink, "pixel_aspect", shape.x, shape.y);
  sink.key("pixel_aspect_source");
  sink.text(shape_source_name(shape.source));
  sink.key("tick_rate");
  sink.integer(rate.per_second);
  sink.key("tick_rate_source");
  sink.text(rate_source_name(rate.source));
}

// The counts and the length, walked entry by entry: nothing held per frame.
void put_timing(FactSink& sink, const Movie& movie) {
  const TimingTotals totals = timing_totals(movie);
  sink.key("deltas");
  sink.integer(movie.delta_count);
  sink.key("frames");
  sink.integer(totals.frames);
  sink.key("sequence_entries_held");
  sink.integer(held_sequence_entries(movie));
  sink.key("total_ticks");
  sink.integer(totals.total_ticks);
  sink.key("duration_microseconds");
  sink.integer(ticks_in(totals.total_ticks, tick_rate(screen_facts(movie)).per_second, 1000000));
  sink.key("timing_fits");
  sink.boolean(timing_fits(totals));
}

void put_header_fields(FactSink& sink, const BitMapHeader& bmhd) {
  sink.key("bmhd");
  sink.begin_object(FactLayout::lines);
  sink.key("x");
  sink.integer(bmhd.x);
  sink.key("y");
  sink.integer(bmhd.y);
  sink.key("masking");
  sink.integer(bmhd.masking);
  sink.key("compression");
  sink.integer(bmhd.compression);
  sink.key("transparent_colour");
  sink.integer(bmhd.transparentColor);
  sink.key("x_aspect");
  sink.integer(bmhd.xAspect);
  sink.key("y_aspect");
  sink.integer(bmhd.yAspect);
  sink.key("page_width");
  sink.integer(bmhd.pageWidth);
  sink.key("page_height");
  sink.integer(bmhd.pageHeight);
  sink.end_object();
}

// Null when the list's memory could not be had.
void put_warnings(FactSink& sink, const Movie& movie) {
  sink.key("warnings");
  std::vector<MovieWarning> warnings;
  if (!platform::try_allocating([&] { warnings = movie_warnings(movie); })) {
    sink.null();
    return;
  }
  sink.begin_list(FactLayout::lines);
  for (const MovieWarning& w : warnings) {
    sink.begin_object(FactLayout::one_line);
    sink.key("code");
    sink.text(warning_code_name(w.code));
    sink.key("delta");
    optional_integer(sink, w.delta);
    sink.key("entry");
    optional_integer(sink, w.entry);
    sink.key("at");
    optional_integer(sink, w.at ? std::optional<std::int64_t>(static_cast<std::int64_t>(*w.at)) : std::nullopt);
    sink.key("message");
    sink.text(w.message);
    sink.end_object();
  }
  sink.end_list();
}

// What a catalogue records beyond the picture and the timing: the shown
// shape, the header's other fields, the colours, the texts, the warnings.
void put_catalogue(FactSink& sink, const Movie& movie) {
  const DisplayAspect aspect = display_aspect(screen_facts(movie));
  put_pair(sink, "display_aspect", static_cast<std::int64_t>(aspect.x), static_cast<std::int64_t>(aspect.y));
  put_header_fields(sink, movie.bmhd);
  sink.key("palette");
  sink.begin_list(FactLayout::one_line);
  for (std::int32_t i = 0; i < movie.palette_count && !sink.stopped(); ++i) sink.text(palette_colour(movie, i));
  sink.end_list();
  sink.key("palette_halfbright_from");
  optional_integer(sink, halfbright_from(movie));
  sink.key("texts");
  sink.begin_list(FactLayout::lines);
  for (const TextChunk& text : movie.texts) {
    sink.begin_object(FactLayout::one_line);
    sink.key("chunk");
    sink.text(text.id);
    sink.key("text");
    sink.text(text_as_utf8(text.text));
    sink.key("at");
    sink.integer(static_cast<std::int64_t>(text.at));
    sink.end_object();
  }
  sink.end_list();
  put_warnings(sink, movie);
}

// The deltas applied only in part, and where each goes wrong.
void put_damaged_deltas(FactSink& sink, const Movie& movie) {
  sink.key("deltas_damaged");
  sink.begin_list(FactLayout::lines);
  for (const DamagedDelta& damaged : damaged_deltas(movie)) {
    sink.begin_object(FactLayout::one_line);
    sink.key("index");
    sink.integer(damaged.index);
    sink.key("at");
    sink.integer(static_cast<std::int64_t>(damaged.at));
    sink.key("fault");
    sink.text(delta_fault_name(damaged.check.fault));
    sink.end_object();
  }
  sink.end_list();
}

// One entry per frame, walked from the sequence's entries as it is
// written, so that the list holds nothing per frame; a sink that stops
// ends it early.
void put_frames_list(FactSink& sink, const Movie& movie) {
  sink.key("frames_list");
  sink.begin_list(FactLayout::lines);
  FrameClock clock;
  while (!sink.stopped() && next_frame_time(movie, clock)) {
    const FrameSource source = frame_source(movie, clock.frame);
    sink.begin_object(FactLayout::one_line);
    sink.key("frame");
    sink.integer(clock.frame);
    sink.key("delta");
    optional_integer(sink, source.first_picture ? std::nullopt : std::optional<std::int64_t>(source.delta_index));
    sink.key("duration");
    sink.integer(source.duration);
    sink.key("shown_ticks");
    sink.integer(clock.ticks);
    sink.key("start_tick");
    sink.integer(clock.start);
    sink.end_object();
  }
  sink.end_list();
}

// Every frame's MD5 and SHA-256 of its rgb24 pixels, one entry a frame as
// the run makes it. False, with the field null, when the run's images
// cannot be had, or with the list cut short when a frame's digests
// cannot; a sink that stops ends the list early.
bool put_checksums(FactSink& sink, FrameDigestRun& run) {
  sink.key("checksums");
  if (!run.start()) {
    sink.null();
    return false;
  }
  sink.begin_list(FactLayout::lines);
  bool made = true;
  std::int64_t frame = 0;
  FrameDigests digests;
  while (!sink.stopped()) {
    const FrameDigestRun::Step step = run.next(frame, digests);
    if (step != FrameDigestRun::Step::made) {
      made = step == FrameDigestRun::Step::ended;
      break;
    }
    sink.begin_object(FactLayout::one_line);
    sink.key("frame");
    sink.integer(frame);
    sink.key("md5");
    sink.text(digests.md5);
    sink.key("sha256");
    sink.text(digests.sha256);
    sink.end_object();
  }
  sink.end_list();
  return made;
}

// Everything of a movie that loaded, whole or recovered, after the
// heading; false when the frames' digests could not be had.
bool put_movie(FactSink& sink, const Movie& movie, const FactParts& parts) {
  put_file(sink, movie);
  put_picture(sink, movie);
  put_screen(sink, movie);
  put_timing(sink, movie);
  put_catalogue(sink, movie);
  put_damaged_deltas(sink, movie);
  if (parts.list_frames) put_frames_list(sink, movie);
  return parts.checksums == nullptr || put_checksums(sink, *parts.checksums);
}

void put_failure(FactSink& sink, LoadResult code, const std::string& detail) {
  sink.key("load_code");
  sink.integer(code);
  sink.key("reason");
  sink.text(load_reason(code));
  sink.key("detail");
  sink.text(detail);
}

// Where a cut leaves off, the stretches of damage and the ANSQ as held.
void put_salvage_cut(FactSink& sink, const SalvageReport& report) {
  sink.key("cut_short");
  sink.boolean(report.cut_short);
  sink.key("expected_size");
  optional_integer(sink, report.expected_size > 0 ? std::optional<std::int64_t>(static_cast<std::int64_t>(report.expected_size)) : std::nullopt);
  sink.key("stretches");
  sink.begin_list(FactLayout::lines);
  for (const DamagedStretch& stretch : report.stretches) {
    sink.begin_object(FactLayout::one_line);
    sink.key("start");
    sink.integer(static_cast<std::int64_t>(stretch.start));
    sink.key("end");
    sink.integer(static_cast<std::int64_t>(stretch.end));
    sink.key("first");
    sink.integer(stretch.first);
    sink.key("deltas");
    sink.integer(stretch.deltas);
    sink.key("counted");
    sink.text(stretch_count_name(stretch.counted));
    sink.end_object();
  }
  sink.end_list();
  const auto held = [&](std::int64_t value) {
    return report.sequence_found ? std::optional<std::int64_t>(value) : std::nullopt;
  };
  sink.key("sequence_announced");
  optional_integer(sink, held(report.sequence_announced));
  sink.key("sequence_held");
  optional_integer(sink, held(report.sequence_held));
  sink.key("last_entry_bytes");
  sink.integer(report.last_entry_bytes);
}

void put_salvage(FactSink& sink, const SalvageReport& report) {
  sink.key("salvage");
  sink.begin_object(FactLayout::lines);
  sink.key("recovered");
  sink.boolean(report.recovered);
  if (!report.recovered) {
    sink.key("why_not");
    sink.text(report.reason);
    sink.end_object();
    return;
  }
  sink.key("damage_at");
  optional_integer(sink, report.damage_found ? std::optional<std::int64_t>(static_cast<std::int64_t>(report.damage_at)) : std::nullopt);
  sink.key("rows_missing");
  sink.integer(report.rows_missing);
  sink.key("fill_colour");
  sink.integer(report.fill_colour);
  sink.key("deltas_recovered");
  sink.integer(report.deltas_recovered);
  sink.key("deltas_lost");
  sink.begin_list(FactLayout::one_line);
  for (const std::int32_t index : report.deltas_lost) sink.integer(index);
  sink.end_list();
  sink.key("order");
  sink.text(report.order == SalvageOrder::sequence_chunk ? "ansq" : "stored_deltas");
  sink.key("sequence_entries");
  sink.integer(report.sequence_entries);
  sink.key("sequence_entries_lost");
  sink.integer(report.sequence_entries_lost);
  put_salvage_cut(sink, report);
  sink.end_object();
}

}  // namespace

std::string_view load_reason(LoadResult code) {
  std::string_view reason = load_reason_line(code);
  if (!reason.empty() && reason.back() == '\n') reason.remove_suffix(1);
  return reason;
}

bool write_movie_facts(FactSink& sink, const std::string& name, const Movie& movie, const FactParts& parts) {
  sink.begin_object(FactLayout::lines);
  put_heading(sink, name, true);
  const bool digests = put_movie(sink, movie, parts);
  sink.end_object();
  return digests;
}

void write_load_failure_facts(FactSink& sink, const std::string& name, LoadResult code, const std::string& detail) {
  sink.begin_object(FactLayout::lines);
  put_heading(sink, name, false);
  put_failure(sink, code, detail);
  sink.end_object();
}

bool write_salvage_facts(FactSink& sink, const std::string& name, const Movie* movie, const SalvageReport& report,
                         const FactParts& parts) {
  sink.begin_object(FactLayout::lines);
  put_heading(sink, name, report.load == LOAD_OK);
  if (report.load != LOAD_OK) put_failure(sink, report.load, report.load_detail);
  put_salvage(sink, report);
  const bool digests = movie == nullptr || put_movie(sink, *movie, parts);
  sink.end_object();
  return digests;
}
