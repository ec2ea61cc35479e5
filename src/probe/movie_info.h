// What the probe prints of one movie: a JSON object of the facts the core
// gives about it, or of why it did not load. docs/animj-frames-info.1
// lists every field.
#pragma once

#include <string>

#include "facts/timing.h"
#include "movie/loader.h"
#include "movie/movie.h"
#include "recovery/salvage.h"
#include "probe/json_writer.h"

// The layout of the object, given in its first field: raised when a field
// is removed or changes its meaning, not when one is added.
inline constexpr int kInfoFormatVersion = 1;

// What the object holds beyond the movie's facts: every frame's source
// and timing (--frames), every frame's digests (--checksums).
struct InfoParts {
  bool list_frames = false;
  bool checksums = false;
};

// The facts of a loaded movie, and the parts asked for, each frame written
// as it is made and nothing held per frame. False when the frames' digests
// could not be had (the movie's images could not be allocated); the object
// is whole either way.
bool write_movie_info(JsonWriter& json, const std::string& name, Movie& movie, const InfoParts& parts);

// A movie that did not load: the loader's code, the program's reason line
// and what the loader found.
void write_load_failure(JsonWriter& json, const std::string& name, LoadResult code, const std::string& detail);

// What a salvage recovers (--salvage): the load's failure fields when the
// movie did not load whole, the "salvage" object, and then, when anything
// was recovered, the facts of the recovered movie as for a loaded one.
bool write_salvage_info(JsonWriter& json, const std::string& name, Movie* movie, const SalvageReport& report,
                        const InfoParts& parts);
