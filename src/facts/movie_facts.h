// A movie's facts as one list of fields, written to a sink (fact_sink.h):
// the probe's JSON object and the Python module's dict are both this
// list, so that a field is named, placed and taken from the core in one
// place. docs/animj-frames-info.1 describes every field.
//
// Each call writes one whole object. The list grows with the movie only
// in the parts asked for (every frame's source and timing, every frame's
// digests), and those are written as they are made: nothing is held per
// frame, however long the movie.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "movie/loader.h"
#include "movie/movie.h"
#include "output/digests.h"
#include "recovery/salvage.h"
#include "facts/fact_sink.h"

// The layout of the object, given in its first field: raised when a field
// is removed or changes its meaning, not when one is added.
inline constexpr int kFactsFormatVersion = 1;

// Every frame's digests, one frame at a time, for the "checksums" list.
// The frame run that makes the pictures stands above this room, so the
// face that asks for the digests hands in a run of its own.
struct FrameDigestRun {
  virtual ~FrameDigestRun() = default;

  // False when the run's images cannot be had.
  virtual bool start() = 0;

  enum class Step {
    made,            // `frame` and `digests` are the next frame's
    ended,           // there is no frame after the last
    short_of_memory  // the digests' memory could not be had
  };
  virtual Step next(std::int64_t& frame, FrameDigests& digests) = 0;
};

// What the object holds beyond the movie's facts: every frame's source
// and timing (the "frames_list"), and every frame's digests when a run
// for them is given (the "checksums").
struct FactParts {
  bool list_frames = false;
  FrameDigestRun* checksums = nullptr;  // a view: the caller owns the run
};

// The facts of a loaded movie, and the parts asked for. False when the
// frames' digests could not be had; the object is whole either way.
bool write_movie_facts(FactSink& sink, const std::string& name, const Movie& movie, const FactParts& parts);

// The loader's reason line for a code, without its line end: the
// failure's "reason".
std::string_view load_reason(LoadResult code);

// A movie that did not load: the loader's code, the program's reason line
// and what the loader found.
void write_load_failure_facts(FactSink& sink, const std::string& name, LoadResult code, const std::string& detail);

// What a salvage recovers: the load's failure fields when the movie did
// not load whole, the "salvage" object, and then, when anything was
// recovered (`movie` is not null), the recovered movie's facts as for a
// loaded one. False when the frames' digests could not be had.
bool write_salvage_facts(FactSink& sink, const std::string& name, const Movie* movie, const SalvageReport& report,
                         const FactParts& parts);
