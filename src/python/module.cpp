// animj_frames._core: the core for Python. The package's own modules
// (animj_frames/__init__.py, pillow.py) stand on the few calls here:
//
//   load_file(path) / load_bytes(data, name)    -> (Movie or None, code, reason, detail)
//   salvage_file(path) / salvage_bytes(data, name) -> (Movie or None, code, reason, detail, why_not)
//   movie.facts()                 the probe's object of the movie, as a dict
//   movie.next_frame()            the next frame in play order, or None after the last
//   movie.rewind()                back to before frame 1
//   movie.frame_timing(k)         frame k's start and duration, in ticks and in ms
//
// Every fact is the core's: the load and its words from the loader, the
// shape and rate from facts/screen.h, the times from facts/timing.h, the
// texts, colours and warnings from facts/catalogue.h, the pixels from the
// frame run. Decoding runs without the interpreter's lock; each movie's
// own lock keeps two threads from stepping one frame run at once.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "delta/delta_player.h"
#include "facts/catalogue.h"
#include "facts/screen.h"
#include "facts/texts.h"
#include "facts/timing.h"
#include "frames/frame_cursor.h"
#include "movie/loader.h"
#include "movie/movie.h"
#include "output/digests.h"
#include "platform/allocation.h"
#include "recovery/salvage.h"

namespace py = pybind11;

namespace {

// The layout of the facts, as the probe numbers its objects: the tests
// hold the dict equal to the probe's output, this figure included.
constexpr int kFactsFormatVersion = 1;

// Text as the probe writes it into JSON: UTF-8, with every byte that
// begins no well-formed sequence as U+FFFD.
py::str text_of(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = utf8_sequence_length(bytes, at);
    if (length == 0) {
      text += "\xEF\xBF\xBD";
      ++at;
    } else {
      text.append(bytes, at, length);
      at += length;
    }
  }
  return py::str(text.data(), text.size());
}

py::object optional_integer(std::optional<std::int64_t> value) {
  if (!value) return py::none();
  return py::int_(*value);
}

py::dict pair_of(std::int64_t x, std::int64_t y) {
  py::dict pair;
  pair["x"] = x;
  pair["y"] = y;
  return pair;
}

// A loaded or recovered movie and its one frame run.
struct PyMovie {
  MoviePtr movie;
  MovieTiming timing;
  std::string name;
  std::optional<SalvageReport> salvage;  // when it came from a salvage
  FrameCursor run;
  bool run_started = false;
  std::mutex lock;  // held while the frame run steps
};

void put_heading(py::dict& facts, const std::string& name, bool loaded) {
  facts["animj_frames_info"] = kFactsFormatVersion;
  facts["name"] = text_of(name);
  facts["name_bytes"] = is_utf8(name) ? py::object(py::none())
                                      : py::object(py::str(hex_digits(reinterpret_cast<const std::uint8_t*>(name.data()),
                                                                      name.size())));
  facts["loaded"] = loaded;
}

void put_failure(py::dict& facts, LoadResult code, const std::string& detail) {
  std::string reason = load_reason_line(code);
  if (!reason.empty() && reason.back() == '\n') reason.pop_back();
  facts["load_code"] = static_cast<int>(code);
  facts["reason"] = text_of(reason);
  facts["detail"] = text_of(detail);
}

void put_picture(py::dict& facts, const Movie& movie) {
  facts["file_size"] = static_cast<std::int64_t>(movie.file_bytes.size());
  facts["format"] = "iff_anim_j";  // every movie that loads has ANIM-J deltas
  facts["width"] = movie.bmhd.w;
  facts["height"] = movie.bmhd.h;
  facts["planes"] = movie.bmhd.nPlanes;
  facts["mode"] = mode_name(movie.view_modes);
  facts["view_modes"] = movie.has_camg ? py::object(py::int_(movie.view_modes)) : py::object(py::none());
  facts["interlaced"] = (movie.view_modes & MODE_INTERLACE) != 0;
  facts["palette_size"] = movie.palette_count;
}

void put_screen(py::dict& facts, const Movie& movie) {
  const ScreenFacts screen = screen_facts(movie);
  const PixelShape shape = pixel_shape(screen);
  const TickRate rate = tick_rate(screen);
  facts["pixel_aspect"] = pair_of(shape.x, shape.y);
  facts["pixel_aspect_source"] = shape_source_name(shape.source);
  facts["tick_rate"] = rate.per_second;
  facts["tick_rate_source"] = rate_source_name(rate.source);
}

void put_timing(py::dict& facts, const Movie& movie, const MovieTiming& timing) {
  facts["deltas"] = movie.delta_count;
  facts["frames"] = timing.frames;
  facts["sequence_entries_held"] = held_sequence_entries(movie);
  facts["total_ticks"] = total_ticks(timing);
  facts["duration_microseconds"] = ticks_in(total_ticks(timing), tick_rate(screen_facts(movie)).per_second, 1000000);
  facts["timing_fits"] = timing_fits(timing);
}

py::dict header_fields(const BitMapHeader& bmhd) {
  py::dict fields;
  fields["x"] = bmhd.x;
  fields["y"] = bmhd.y;
  fields["masking"] = bmhd.masking;
  fields["compression"] = bmhd.compression;
  fields["transparent_colour"] = bmhd.transparentColor;
  fields["x_aspect"] = bmhd.xAspect;
  fields["y_aspect"] = bmhd.yAspect;
  fields["page_width"] = bmhd.pageWidth;
  fields["page_height"] = bmhd.pageHeight;
  return fields;
}

py::object warnings_of(const Movie& movie) {
  std::vector<MovieWarning> warnings;
  if (!platform::try_allocating([&] { warnings = movie_warnings(movie); })) return py::none();
  py::list list;
  for (const MovieWarning& w : warnings) {
    py::dict item;
    item["code"] = warning_code_name(w.code);
    item["delta"] = optional_integer(w.delta);
    item["entry"] = optional_integer(w.entry);
    item["at"] = w.at ? optional_integer(static_cast<std::int64_t>(*w.at)) : py::object(py::none());
    item["message"] = text_of(w.message);
    list.append(item);
  }
  return list;
}

void put_catalogue(py::dict& facts, const Movie& movie) {
  const DisplayAspect aspect = display_aspect(screen_facts(movie));
  facts["display_aspect"] = pair_of(static_cast<std::int64_t>(aspect.x), static_cast<std::int64_t>(aspect.y));
  facts["bmhd"] = header_fields(movie.bmhd);
  py::list palette;
  for (std::int32_t i = 0; i < movie.palette_count; ++i) palette.append(palette_colour(movie, i));
  facts["palette"] = palette;
  facts["palette_halfbright_from"] = optional_integer(halfbright_from(movie));
  py::list texts;
  for (const TextChunk& text : movie.texts) {
    py::dict item;
    item["chunk"] = text_of(text.id);
    item["text"] = text_of(text_as_utf8(text.text));
    item["at"] = static_cast<std::int64_t>(text.at);
    texts.append(item);
  }
  facts["texts"] = texts;
  facts["warnings"] = warnings_of(movie);
  py::list damaged;
  for (const DamagedDelta& delta : damaged_deltas(movie)) {
    py::dict item;
    item["index"] = delta.index;
    item["at"] = static_cast<std::int64_t>(delta.at);
    item["fault"] = delta_fault_name(delta.check.fault);
    damaged.append(item);
  }
  facts["deltas_damaged"] = damaged;
}

void put_movie_facts(py::dict& facts, const Movie& movie, const MovieTiming& timing) {
  put_picture(facts, movie);
  put_screen(facts, movie);
  put_timing(facts, movie, timing);
  put_catalogue(facts, movie);
}

py::object integer_or_none(bool known, std::int64_t value) {
  return known ? py::object(py::int_(value)) : py::object(py::none());
}

py::dict salvage_fields(const SalvageReport& report) {
  py::dict fields;
  fields["recovered"] = report.recovered;
  if (!report.recovered) {
    fields["why_not"] = text_of(report.reason);
    return fields;
  }
  fields["damage_at"] = integer_or_none(report.damage_found, static_cast<std::int64_t>(report.damage_at));
  fields["rows_missing"] = report.rows_missing;
  fields["fill_colour"] = report.fill_colour;
  fields["deltas_recovered"] = report.deltas_recovered;
  py::list lost;
  for (const std::int32_t index : report.deltas_lost) lost.append(index);
  fields["deltas_lost"] = lost;
  fields["order"] = report.order == SalvageOrder::sequence_chunk ? "ansq" : "stored_deltas";
  fields["sequence_entries"] = report.sequence_entries;
  fields["sequence_entries_lost"] = report.sequence_entries_lost;
  fields["cut_short"] = report.cut_short;
  fields["expected_size"] = integer_or_none(report.expected_size > 0, static_cast<std::int64_t>(report.expected_size));
  py::list stretches;
  for (const DamagedStretch& stretch : report.stretches) {
    py::dict item;
    item["start"] = static_cast<std::int64_t>(stretch.start);
    item["end"] = static_cast<std::int64_t>(stretch.end);
    item["first"] = stretch.first;
    item["deltas"] = stretch.deltas;
    item["counted"] = stretch_count_name(stretch.counted);
    stretches.append(item);
  }
  fields["stretches"] = stretches;
  fields["sequence_announced"] = integer_or_none(report.sequence_found, report.sequence_announced);
  fields["sequence_held"] = integer_or_none(report.sequence_found, report.sequence_held);
  fields["last_entry_bytes"] = report.last_entry_bytes;
  return fields;
}

// The probe's object: of a loaded movie, or (from a salvage) the load's
// failure, the salvage's report, and the recovered movie's facts.
py::dict facts_of(const PyMovie& self) {
  py::dict facts;
  if (!self.salvage) {
    put_heading(facts, self.name, true);
    put_movie_facts(facts, *self.movie, self.timing);
    return facts;
  }
  const SalvageReport& report = *self.salvage;
  put_heading(facts, self.name, report.load == LOAD_OK);
  if (report.load != LOAD_OK) put_failure(facts, report.load, report.load_detail);
  facts["salvage"] = salvage_fields(report);
  put_movie_facts(facts, *self.movie, self.timing);
  return facts;
}

// The reason line of a code, without its line end.
std::string reason_of(LoadResult code) {
  std::string reason = load_reason_line(code);
  if (!reason.empty() && reason.back() == '\n') reason.pop_back();
  return reason;
}

// A movie and its timing, or the code of the step that failed.
py::tuple loaded(MoviePtr movie, LoadResult code, const std::string& detail, const std::string& name) {
  auto self = std::make_unique<PyMovie>();
  if (code == LOAD_OK && !platform::try_allocating([&] { self->timing = movie_timing(*movie); })) {
    code = LOAD_NO_MEMORY;
  }
  if (code != LOAD_OK) return py::make_tuple(py::none(), static_cast<int>(code), text_of(reason_of(code)), text_of(detail));
  self->movie = std::move(movie);
  self->name = name;
  return py::make_tuple(py::cast(std::move(self)), 0, "", "");
}

py::tuple load_file(const py::bytes& path) {
  const std::string name = path;
  LoadResult code = LOAD_OK;
  std::string detail;
  MoviePtr movie;
  {
    py::gil_scoped_release unlocked;
    movie = load_movie(name, &code, &detail);
  }
  return loaded(std::move(movie), code, detail, name);
}

py::tuple load_bytes(const py::buffer& data, const py::bytes& name_bytes) {
  const std::string name = name_bytes;
  const py::buffer_info info = data.request();
  if (info.ndim != 1 || info.itemsize != 1) throw py::type_error("the movie's bytes must be a flat buffer of bytes");
  const auto* start = static_cast<const std::uint8_t*>(info.ptr);
  std::vector<std::uint8_t> bytes(start, start + info.size);
  LoadResult code = LOAD_OK;
  std::string detail;
  MoviePtr movie;
  {
    py::gil_scoped_release unlocked;
    movie = load_movie_bytes(bytes, name, &code, &detail);
  }
  return loaded(std::move(movie), code, detail, name);
}

py::tuple salvaged(MoviePtr movie, SalvageReport report, const std::string& name) {
  auto self = std::make_unique<PyMovie>();
  bool timed = movie != nullptr;
  if (timed && !platform::try_allocating([&] { self->timing = movie_timing(*movie); })) {
    return py::make_tuple(py::none(), static_cast<int>(LOAD_NO_MEMORY), text_of(reason_of(LOAD_NO_MEMORY)),
                          "memory for the timing could not be had", "");
  }
  if (!movie) {
    return py::make_tuple(py::none(), static_cast<int>(report.load), text_of(reason_of(report.load)),
                          text_of(report.load_detail), text_of(report.reason));
  }
  self->movie = std::move(movie);
  self->name = name;
  self->salvage = std::move(report);
  return py::make_tuple(py::cast(std::move(self)), 0, "", "", "");
}

py::tuple salvage_file(const py::bytes& path) {
  const std::string name = path;
  SalvageReport report;
  MoviePtr movie;
  {
    py::gil_scoped_release unlocked;
    movie = salvage_movie(name, &report);
  }
  return salvaged(std::move(movie), std::move(report), name);
}

py::tuple salvage_bytes(const py::buffer& data, const py::bytes& name_bytes) {
  const std::string name = name_bytes;
  const py::buffer_info info = data.request();
  if (info.ndim != 1 || info.itemsize != 1) throw py::type_error("the movie's bytes must be a flat buffer of bytes");
  const auto* start = static_cast<const std::uint8_t*>(info.ptr);
  std::vector<std::uint8_t> bytes(start, start + info.size);
  SalvageReport report;
  MoviePtr movie;
  {
    py::gil_scoped_release unlocked;
    movie = salvage_movie_bytes(bytes, name, &report);
  }
  return salvaged(std::move(movie), std::move(report), name);
}

// The shown image (bottom-up rows of blue, green, red) as rows top first
// of red, green, blue: the pixels of the converter's BMP file.
void copy_rgb(const Dib& dib, std::uint32_t width, std::uint32_t height, std::uint8_t* rgb) {
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* bgr = dib.pixels.data() + std::size_t{height - 1 - y} * static_cast<std::size_t>(dib.stride);
    std::uint8_t* row = rgb + std::size_t{y} * width * 3;
    for (std::size_t x = 0; x < width; ++x) {
      row[3 * x] = bgr[3 * x + 2];
      row[3 * x + 1] = bgr[3 * x + 1];
      row[3 * x + 2] = bgr[3 * x];
    }
  }
}

// Starts the frame run the first time a frame is asked for; the lock is
// held. A run whose images cannot be had is a memory error.
void start_run(PyMovie& self) {
  if (self.run_started) return;
  bool started = false;
  if (!platform::try_allocating([&] { started = start_frame_cursor(*self.movie, self.run) != 0; }) || !started) {
    throw std::bad_alloc();
  }
  self.run_started = true;
}

py::object next_frame_of(PyMovie& self) {
  bool ended = false;
  {
    py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> held(self.lock);
    ended = self.run_started && self.run.frame >= frame_count(*self.movie);
  }
  if (ended) return py::none();  // no picture to allocate after the last
  const std::uint32_t width = self.movie->bmhd.w;
  const std::uint32_t height = self.movie->bmhd.h;
  py::array_t<std::uint8_t> pixels({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width), py::ssize_t{3}});
  std::uint8_t* rgb = pixels.mutable_data();
  bool made = false;
  {
    py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> held(self.lock);
    start_run(self);
    made = next_frame(self.run) != 0;
    if (made) copy_rgb(*self.run.shown, width, height, rgb);
  }
  if (!made) return py::none();
  return pixels;
}

void rewind_of(PyMovie& self) {
  bool rewound = true;
  {
    py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> held(self.lock);
    if (self.run_started) rewound = rewind_frames(self.run) != 0;
  }
  if (!rewound) throw std::runtime_error("the first picture does not decode again");
}

// Frame k's start and duration: in ticks, and in milliseconds each rounded
// from the exact start, so that the durations add up to the movie's.
py::tuple frame_timing_of(const PyMovie& self, std::int64_t frame) {
  if (frame < 1 || frame > self.timing.frames) throw py::index_error("no such frame");
  const std::int64_t rate = tick_rate(screen_facts(*self.movie)).per_second;
  const std::int64_t start = frame_start(self.timing, frame);
  const std::int64_t end = frame_start(self.timing, frame + 1);
  const std::int64_t start_ms = ticks_in(start, rate, 1000);
  return py::make_tuple(start, end - start, start_ms, ticks_in(end, rate, 1000) - start_ms);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The animj-frames core: loading, facts, frames and salvage (use the animj_frames package).";
  py::class_<PyMovie>(m, "Movie")
      .def("facts", &facts_of)
      .def("next_frame", &next_frame_of)
      .def("rewind", &rewind_of)
      .def("frame_timing", &frame_timing_of)
      .def_property_readonly("frames", [](const PyMovie& self) { return self.timing.frames; })
      .def_property_readonly("frame", [](const PyMovie& self) { return self.run_started ? self.run.frame : 0; })
      .def_property_readonly("width", [](const PyMovie& self) { return self.movie->bmhd.w; })
      .def_property_readonly("height", [](const PyMovie& self) { return self.movie->bmhd.h; })
      .def_property_readonly("tick_rate",
                             [](const PyMovie& self) { return tick_rate(screen_facts(*self.movie)).per_second; })
      .def_property_readonly("total_ticks", [](const PyMovie& self) { return total_ticks(self.timing); });
  m.def("load_file", &load_file);
  m.def("load_bytes", &load_bytes);
  m.def("salvage_file", &salvage_file);
  m.def("salvage_bytes", &salvage_bytes);
  m.attr("LOAD_CODES") = py::dict(
      py::arg("LOAD_OK") = static_cast<int>(LOAD_OK), py::arg("LOAD_NO_MEMORY") = static_cast<int>(LOAD_NO_MEMORY),
      py::arg("LOAD_CANT_OPEN") = static_cast<int>(LOAD_CANT_OPEN),
      py::arg("LOAD_NOT_ANIM") = static_cast<int>(LOAD_NOT_ANIM),
      py::arg("LOAD_BAD_FIRST_FRAME") = static_cast<int>(LOAD_BAD_FIRST_FRAME),
      py::arg("LOAD_NO_BMHD") = static_cast<int>(LOAD_NO_BMHD), py::arg("LOAD_NO_BODY") = static_cast<int>(LOAD_NO_BODY),
      py::arg("LOAD_TOO_MANY_PLANES") = static_cast<int>(LOAD_TOO_MANY_PLANES),
      py::arg("LOAD_NO_DELTAS") = static_cast<int>(LOAD_NO_DELTAS),
      py::arg("LOAD_BAD_DELTA") = static_cast<int>(LOAD_BAD_DELTA),
      py::arg("LOAD_NO_ANSQ") = static_cast<int>(LOAD_NO_ANSQ),
      py::arg("LOAD_UNDECODABLE") = static_cast<int>(LOAD_UNDECODABLE));
}
