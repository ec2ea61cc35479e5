// What the probe prints of one movie: the core's list of its facts
// (facts/movie_facts.h) as one JSON object, or of why it did not load.
// docs/animj-frames-info.1 lists every field.
#pragma once

#include <string>

#include "movie/loader.h"
#include "movie/movie.h"
#include "recovery/salvage.h"
#include "probe/json_writer.h"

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
