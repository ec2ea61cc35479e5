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
// Every fact is the core's: the facts' fields from the one list the probe
// writes too (facts/movie_facts.h), the load's words from the loader, the
// rate from facts/screen.h, the times from facts/timing.h, the pixels from
// the frame run. Decoding runs without the interpreter's lock; each movie's
// own lock keeps two threads from stepping one frame run at once.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "facts/catalogue.h"
#include "facts/fact_sink.h"
#include "facts/movie_facts.h"
#include "facts/screen.h"
#include "facts/timing.h"
#include "frames/frame_cursor.h"
#include "movie/loader.h"
#include "movie/movie.h"
#include "platform/allocation.h"
#include "recovery/salvage.h"

namespace py = pybind11;

namespace {

// Text as the probe writes it into JSON: UTF-8, with every byte that
// begins no well-formed sequence as U+FFFD.
py::str text_of(std::string_view bytes) {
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

// The facts' list as Python values: objects as dicts and lists as
// lists, nested as the list opens them, text as text_of gives it.
struct DictFactSink final : FactSink {
  struct Level {
    py::object container;
    bool keyed = false;  // a dict, whose next member `key` names
  };

  void put(py::object value) {
    if (open.empty()) {
      root = std::move(value);
      return;
    }
    Level& level = open.back();
    if (level.keyed) {
      py::reinterpret_borrow<py::dict>(level.container)[pending_key] = std::move(value);
    } else {
      py::reinterpret_borrow<py::list>(level.container).append(std::move(value));
    }
  }
  void begin(py::object container, bool keyed) {
    put(container);
    open.push_back({std::move(container), keyed});
  }

  void begin_object(FactLayout) override { begin(py::dict(), true); }
  void end_object() override { open.pop_back(); }
  void begin_list(FactLayout) override { begin(py::list(), false); }
  void end_list() override { open.pop_back(); }
  void key(std::string_view name) override { pending_key = py::str(name.data(), name.size()); }
  void integer(std::int64_t value) override { put(py::int_(value)); }
  void boolean(bool value) override { put(py::bool_(value)); }
  void text(std::string_view bytes) override { put(text_of(bytes)); }
  void null() override { put(py::none()); }

  py::object root = py::none();  // the outermost value, once it is begun
  std::vector<Level> open;       // the dicts and lists open, outermost first
  py::str pending_key;
};

// The probe's object: of a loaded movie, or (from a salvage) the load's
// failure, the salvage's report, and the recovered movie's facts. The
// frames' list and digests are left out: the frames come through the
// movie's own calls.
py::object facts_of(const PyMovie& self) {
  DictFactSink sink;
  if (self.salvage) {
    write_salvage_facts(sink, self.name, self.movie.get(), *self.salvage, {});
  } else {
    write_movie_facts(sink, self.name, *self.movie, {});
  }
  return sink.root;
}

py::str reason_of(LoadResult code) { return text_of(load_reason(code)); }

// A movie and its timing, or the code of the step that failed.
py::tuple loaded(MoviePtr movie, LoadResult code, const std::string& detail, const std::string& name) {
  auto self = std::make_unique<PyMovie>();
  if (code == LOAD_OK && !platform::try_allocating([&] { self->timing = movie_timing(*movie); })) {
    code = LOAD_NO_MEMORY;
  }
  if (code != LOAD_OK) return py::make_tuple(py::none(), static_cast<int>(code), reason_of(code), text_of(detail));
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
    return py::make_tuple(py::none(), static_cast<int>(LOAD_NO_MEMORY), reason_of(LOAD_NO_MEMORY),
                          "memory for the timing could not be had", "");
  }
  if (!movie) {
    return py::make_tuple(py::none(), static_cast<int>(report.load), reason_of(report.load),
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
