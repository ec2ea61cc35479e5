// The probe's object of a movie (movie_info.h). Every figure is the
// core's: the header and the counts from the movie record, the shape and
// rate from facts/screen.h, the times from facts/timing.h, the words from
// facts/texts.h, the texts, colours and warnings from facts/catalogue.h,
// the frames and their digests from the core's frame run.
#include "probe/movie_info.h"

#include <cstdio>
#include <string_view>

#include "facts/catalogue.h"
#include "facts/screen.h"
#include "facts/texts.h"
#include "frames/frame_cursor.h"
#include "output/digests.h"
#include "platform/allocation.h"

namespace {

// The name's own bytes in hexadecimal when they are not UTF-8, so that a
// pipeline can open the file again by them ("name" then has U+FFFD).
void write_name_bytes(JsonWriter& json, const std::string& name) {
  write_key(json, "name_bytes");
  if (is_utf8(name)) {
    write_null(json);
  } else {
    write_string(json, hex_digits(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  }
}

void write_heading(JsonWriter& json, const std::string& name, bool loaded) {
  write_key(json, "animj_frames_info");
  write_integer(json, kInfoFormatVersion);
  write_key(json, "name");
  write_string(json, name);
  write_name_bytes(json, name);
  write_key(json, "loaded");
  write_boolean(json, loaded);
}

void write_picture(JsonWriter& json, const Movie& movie) {
  write_key(json, "width");
  write_integer(json, movie.bmhd.w);
  write_key(json, "height");
  write_integer(json, movie.bmhd.h);
  write_key(json, "planes");
  write_integer(json, movie.bmhd.nPlanes);
  write_key(json, "mode");
  write_string(json, mode_name(movie.view_modes));
  write_key(json, "view_modes");
  if (movie.has_camg) {
    write_integer(json, movie.view_modes);
  } else {
    write_null(json);
  }
  // The summary's "interlaced": the CAMG word's interlace bit.
  write_key(json, "interlaced");
  write_boolean(json, (movie.view_modes & MODE_INTERLACE) != 0);
  write_key(json, "palette_size");
  write_integer(json, movie.palette_count);
}

void write_screen(JsonWriter& json, const Movie& movie) {
  const ScreenFacts screen = screen_facts(movie);
  const PixelShape shape = pixel_shape(screen);
  const TickRate rate = tick_rate(screen);
  write_key(json, "pixel_aspect");
  begin_object(json, JsonLayout::one_line);
  write_key(json, "x");
  write_integer(json, shape.x);
  write_key(json, "y");
  write_integer(json, shape.y);
  end_object(json);
  write_key(json, "pixel_aspect_source");
  write_string(json, shape_source_name(shape.source));
  write_key(json, "tick_rate");
  write_integer(json, rate.per_second);
  write_key(json, "tick_rate_source");
  write_string(json, rate_source_name(rate.source));
}

void write_timing(JsonWriter& json, const Movie& movie) {
  const TimingTotals totals = timing_totals(movie);
  write_key(json, "deltas");
  write_integer(json, movie.delta_count);
  write_key(json, "frames");
  write_integer(json, totals.frames);
  write_key(json, "sequence_entries_held");
  write_integer(json, held_sequence_entries(movie));
  write_key(json, "total_ticks");
  write_integer(json, totals.total_ticks);
  write_key(json, "duration_microseconds");
  write_integer(json, ticks_in(totals.total_ticks, tick_rate(screen_facts(movie)).per_second, 1000000));
  write_key(json, "timing_fits");
  write_boolean(json, timing_fits(totals));
}

// The file: its size and its format's stable name. Every movie that loads
// is an IFF ANIM whose deltas are ANIM-J (the ANHD operation 74, 'J').
void write_file_facts(JsonWriter& json, const Movie& movie) {
  write_key(json, "file_size");
  write_integer(json, static_cast<std::int64_t>(movie.file_bytes.size()));
  write_key(json, "format");
  write_string(json, "iff_anim_j");
}

void write_header_fields(JsonWriter& json, const BitMapHeader& bmhd) {
  write_key(json, "bmhd");
  begin_object(json, JsonLayout::lines);
  write_key(json, "x");
  write_integer(json, bmhd.x);
  write_key(json, "y");
  write_integer(json, bmhd.y);
  write_key(json, "masking");
  write_integer(json, bmhd.masking);
  write_key(json, "compression");
  write_integer(json, bmhd.compression);
  write_key(json, "transparent_colour");
  write_integer(json, bmhd.transparentColor);
  write_key(json, "x_aspect");
  write_integer(json, bmhd.xAspect);
  write_key(json, "y_aspect");
  write_integer(json, bmhd.yAspect);
  write_key(json, "page_width");
  write_integer(json, bmhd.pageWidth);
  write_key(json, "page_height");
  write_integer(json, bmhd.pageHeight);
  end_object(json);
}

void write_optional(JsonWriter& json, std::string_view key, std::optional<std::int64_t> value) {
  write_key(json, key);
  if (value) {
    write_integer(json, *value);
  } else {
    write_null(json);
  }
}

void write_warnings(JsonWriter& json, const Movie& movie) {
  write_key(json, "warnings");
  std::vector<MovieWarning> warnings;
  if (!platform::try_allocating([&] { warnings = movie_warnings(movie); })) {
    write_null(json);
    return;
  }
  begin_array(json, JsonLayout::lines);
  for (const MovieWarning& w : warnings) {
    begin_object(json, JsonLayout::one_line);
    write_key(json, "code");
    write_string(json, warning_code_name(w.code));
    write_optional(json, "delta", w.delta);
    write_optional(json, "entry", w.entry);
    write_optional(json, "at", w.at ? std::optional<std::int64_t>(static_cast<std::int64_t>(*w.at)) : std::nullopt);
    write_key(json, "message");
    write_string(json, w.message);
    end_object(json);
  }
  end_array(json);
}

// What a catalogue records beyond the picture and the timing: the shown
// shape, the header's other fields, the colours, the texts, the warnings.
void write_catalogue(JsonWriter& json, const Movie& movie) {
  const DisplayAspect aspect = display_aspect(screen_facts(movie));
  write_key(json, "display_aspect");
  begin_object(json, JsonLayout::one_line);
  write_key(json, "x");
  write_integer(json, static_cast<std::int64_t>(aspect.x));
  write_key(json, "y");
  write_integer(json, static_cast<std::int64_t>(aspect.y));
  end_object(json);
  write_header_fields(json, movie.bmhd);
  write_key(json, "palette");
  begin_array(json, JsonLayout::one_line);
  for (std::int32_t i = 0; i < movie.palette_count && std::ferror(json.out) == 0; ++i) {
    write_string(json, palette_colour(movie, i));
  }
  end_array(json);
  write_optional(json, "palette_halfbright_from", halfbright_from(movie));
  write_key(json, "texts");
  begin_array(json, JsonLayout::lines);
  for (const TextChunk& text : movie.texts) {
    begin_object(json, JsonLayout::one_line);
    write_key(json, "chunk");
    write_string(json, text.id);
    write_key(json, "text");
    write_string(json, text_as_utf8(text.text));
    write_key(json, "at");
    write_integer(json, static_cast<std::int64_t>(text.at));
    end_object(json);
  }
  end_array(json);
  write_warnings(json, movie);
}

// Every frame's MD5 and SHA-256 of its rgb24 pixels, one line a frame as
// the frame run makes it. False, with the field null, when the run's
// images cannot be had; a failed write ends the list early.
bool write_checksums(JsonWriter& json, Movie& movie) {
  write_key(json, "checksums");
  FrameCursor run;
  bool started = false;
  if (!platform::try_allocating([&] { started = start_frame_cursor(movie, run) != 0; }) || !started) {
    write_null(json);
    return false;
  }
  begin_array(json, JsonLayout::lines);
  bool made = true;
  while (std::ferror(json.out) == 0 && next_frame(run)) {
    FrameDigests digests;
    if (!platform::try_allocating([&] { digests = frame_digests(*run.shown, movie.bmhd.w, movie.bmhd.h); })) {
      made = false;
      break;
    }
    begin_object(json, JsonLayout::one_line);
    write_key(json, "frame");
    write_integer(json, run.frame);
    write_key(json, "md5");
    write_string(json, digests.md5);
    write_key(json, "sha256");
    write_string(json, digests.sha256);
    end_object(json);
  }
  end_array(json);
  return made;
}

// The deltas applied only in part, and where each goes wrong.
void write_damaged_deltas(JsonWriter& json, const Movie& movie) {
  write_key(json, "deltas_damaged");
  begin_array(json, JsonLayout::lines);
  for (const DamagedDelta& damaged : damaged_deltas(movie)) {
    begin_object(json, JsonLayout::one_line);
    write_key(json, "index");
    write_integer(json, damaged.index);
    write_key(json, "at");
    write_integer(json, static_cast<std::int64_t>(damaged.at));
    write_key(json, "fault");
    write_string(json, delta_fault_name(damaged.check.fault));
    end_object(json);
  }
  end_array(json);
}

// One line per frame, walked from the sequence's entries as it is written,
// so that the list holds nothing per frame; a failed write ends it early
// (the exit status tells of it).
void write_frames_list(JsonWriter& json, const Movie& movie) {
  write_key(json, "frames_list");
  begin_array(json, JsonLayout::lines);
  FrameClock clock;
  while (std::ferror(json.out) == 0 && next_frame_time(movie, clock)) {
    const std::int64_t k = clock.frame;
    const FrameSource source = frame_source(movie, k);
    begin_object(json, JsonLayout::one_line);
    write_key(json, "frame");
    write_integer(json, k);
    write_key(json, "delta");
    if (source.first_picture) {
      write_null(json);
    } else {
      write_integer(json, source.delta_index);
    }
    write_key(json, "duration");
    write_integer(json, source.duration);
    write_key(json, "shown_ticks");
    write_integer(json, clock.ticks);
    write_key(json, "start_tick");
    write_integer(json, clock.start);
    end_object(json);
  }
  end_array(json);
}

}  // namespace

bool write_movie_info(JsonWriter& json, const std::string& name, Movie& movie, const InfoParts& parts) {
  begin_object(json, JsonLayout::lines);
  write_heading(json, name, true);
  write_file_facts(json, movie);
  write_picture(json, movie);
  write_screen(json, movie);
  write_timing(json, movie);
  write_catalogue(json, movie);
  write_damaged_deltas(json, movie);
  if (parts.list_frames) write_frames_list(json, movie);
  const bool digests = !parts.checksums || write_checksums(json, movie);
  end_object(json);
  end_document(json);
  return digests;
}

namespace {

void write_failure_fields(JsonWriter& json, LoadResult code, const std::string& detail) {
  std::string_view reason = load_reason_line(code);
  if (!reason.empty() && reason.back() == '\n') reason.remove_suffix(1);
  write_key(json, "load_code");
  write_integer(json, code);
  write_key(json, "reason");
  write_string(json, reason);
  write_key(json, "detail");
  write_string(json, detail);
}

void write_integer_or_null(JsonWriter& json, bool known, std::int64_t value) {
  if (known) {
    write_integer(json, value);
  } else {
    write_null(json);
  }
}

// Where a cut leaves off, the stretches of damage and the ANSQ as held.
void write_salvage_cut(JsonWriter& json, const SalvageReport& report) {
  write_key(json, "cut_short");
  write_boolean(json, report.cut_short);
  write_key(json, "expected_size");
  write_integer_or_null(json, report.expected_size > 0, static_cast<std::int64_t>(report.expected_size));
  write_key(json, "stretches");
  begin_array(json, JsonLayout::lines);
  for (const DamagedStretch& stretch : report.stretches) {
    begin_object(json, JsonLayout::one_line);
    write_key(json, "start");
    write_integer(json, static_cast<std::int64_t>(stretch.start));
    write_key(json, "end");
    write_integer(json, static_cast<std::int64_t>(stretch.end));
    write_key(json, "first");
    write_integer(json, stretch.first);
    write_key(json, "deltas");
    write_integer(json, stretch.deltas);
    write_key(json, "counted");
    write_string(json, stretch_count_name(stretch.counted));
    end_object(json);
  }
  end_array(json);
  write_key(json, "sequence_announced");
  write_integer_or_null(json, report.sequence_found, report.sequence_announced);
  write_key(json, "sequence_held");
  write_integer_or_null(json, report.sequence_found, report.sequence_held);
  write_key(json, "last_entry_bytes");
  write_integer(json, report.last_entry_bytes);
}

void write_salvage(JsonWriter& json, const SalvageReport& report) {
  write_key(json, "salvage");
  begin_object(json, JsonLayout::lines);
  write_key(json, "recovered");
  write_boolean(json, report.recovered);
  if (!report.recovered) {
    write_key(json, "why_not");
    write_string(json, report.reason);
    end_object(json);
    return;
  }
  write_key(json, "damage_at");
  if (report.damage_found) {
    write_integer(json, static_cast<std::int64_t>(report.damage_at));
  } else {
    write_null(json);
  }
  write_key(json, "rows_missing");
  write_integer(json, report.rows_missing);
  write_key(json, "fill_colour");
  write_integer(json, report.fill_colour);
  write_key(json, "deltas_recovered");
  write_integer(json, report.deltas_recovered);
  write_key(json, "deltas_lost");
  begin_array(json, JsonLayout::one_line);
  for (const std::int32_t index : report.deltas_lost) write_integer(json, index);
  end_array(json);
  write_key(json, "order");
  write_string(json, report.order == SalvageOrder::sequence_chunk ? "ansq" : "stored_deltas");
  write_key(json, "sequence_entries");
  write_integer(json, report.sequence_entries);
  write_key(json, "sequence_entries_lost");
  write_integer(json, report.sequence_entries_lost);
  write_salvage_cut(json, report);
  end_object(json);
}

}  // namespace

void write_load_failure(JsonWriter& json, const std::string& name, LoadResult code, const std::string& detail) {
  begin_object(json, JsonLayout::lines);
  write_heading(json, name, false);
  write_failure_fields(json, code, detail);
  end_object(json);
  end_document(json);
}

bool write_salvage_info(JsonWriter& json, const std::string& name, Movie* movie, const SalvageReport& report,
                        const InfoParts& parts) {
  begin_object(json, JsonLayout::lines);
  write_heading(json, name, report.load == LOAD_OK);
  if (report.load != LOAD_OK) write_failure_fields(json, report.load, report.load_detail);
  write_salvage(json, report);
  bool digests = true;
  if (movie != nullptr) {
    write_file_facts(json, *movie);
    write_picture(json, *movie);
    write_screen(json, *movie);
    write_timing(json, *movie);
    write_catalogue(json, *movie);
    write_damaged_deltas(json, *movie);
    if (parts.list_frames) write_frames_list(json, *movie);
    digests = !parts.checksums || write_checksums(json, *movie);
  }
  end_object(json);
  end_document(json);
  return digests;
}
