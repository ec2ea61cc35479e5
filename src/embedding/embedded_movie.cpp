// The converter for a host with the movie's bytes: the core's loader,
// texts, facts and frame run, and nothing of the program's file output.
#include "embedding/embedded_movie.h"

#include "embedding/crc32.h"
#include "facts/texts.h"
#include "output/sequence_listing.h"
#include "platform/allocation.h"

namespace {

// The timing and the frame run of a movie that loaded or was recovered,
// `opening.text` its summary so far; without memory for its images, the
// program's line about them follows and `out` holds nothing.
void start_embedded_frames(MoviePtr movie, EmbeddedOpening& opening, EmbeddedMovie& out) {
  // A shortage of memory while the timing is built comes back as false, so it ends in the same
  // branch as images that cannot be had.
  const bool timed = platform::try_allocating([&] { out.timing = movie_timing(*movie); });
  // The order matters: start_frame_crcs sizes its tables from the run that start_frame_cursor has
  // just set up, and a failure in any step skips those after it.
  if (!timed || !start_frame_cursor(*movie, out.run) || !start_frame_crcs(out.run, out.crcs)) {
    // Clears whatever the earlier steps had already filled in, before `movie` goes away at the
    // return, so no half-started run is left pointing at it.
    out = EmbeddedMovie{};
    opening.status = EMBEDDED_NO_IMAGES;
    opening.text += kNoFrameImagesLine;
    opening.report = opening.text;
    return;
  }
  // Ownership passes last, once nothing more can fail; the other functions take a null `out.movie`
  // to mean that no movie is open.
  out.movie = std::move(movie);
  opening.status = EMBEDDED_READY;
  opening.report = opening.text;
}

// The opening of what `load(&code, &detail)` loaded.
template <typename Load>
EmbeddedOpening open_loaded(Load load, const std::string& file_name, EmbeddedMovie& out) {
  // Done before the load, so the old movie is released before the new one takes memory, and the
  // failure return below leaves `out` empty.
  out = EmbeddedMovie{};
  EmbeddedOpening opening;
  LoadResult code = LOAD_OK;
  MoviePtr movie = load(&code, &opening.detail);
  opening.load = code;
  // `status` needs no assignment here, since an EmbeddedOpening starts as EMBEDDED_NOT_LOADED.
  if (code != LOAD_OK) {
    opening.text = load_failure_text(file_name, code);
    opening.report = load_failure_report(file_name, code, opening.detail);
    return opening;
  }
  opening.text = movie_summary_text(*movie);
  // A face other than the program tells of the deltas applied only in
  // part, as the salvage does; the program itself does not.
  const std::string damaged = damaged_delta_lines(damaged_deltas(*movie));
  // Gives the movie away: whatever is read from `*movie` has to be computed above this call.
  start_embedded_frames(std::move(movie), opening, out);
  // Appended only now because start_embedded_frames assigns `report` from `text`; added earlier,
  // the lines would be overwritten. `text` stays without them.
  opening.report += damaged;
  return opening;
}

// The opening of what `salvage_of(&report)` recovered.
template <typename Salvage>
EmbeddedOpening open_recovered(Salvage salvage_of, const std::string& file_name, EmbeddedMovie& out) {
  out = EmbeddedMovie{};
  EmbeddedOpening opening;
  SalvageReport salvage;
  MoviePtr movie = salvage_of(&salvage);
  opening.load = salvage.load;
  opening.detail = salvage.load_detail;
  // The null pointer decides here, not `load`, which may hold a failure code even though a movie
  // was recovered.
  if (!movie) {
    opening.status = EMBEDDED_NOT_RECOVERED;
    opening.salvage_reason = salvage.reason;
    opening.text = salvage_refusal_text(file_name, salvage.reason);
    opening.report = opening.text;
    return opening;
  }
  opening.salvage_lines = salvage_summary_lines(*movie, salvage);
  // The salvage's lines join `text` before the frames are started, so the copy into `report`
  // carries them too.
  opening.text = movie_summary_text(*movie) + opening.salvage_lines;
  start_embedded_frames(std::move(movie), opening, out);
  return opening;
}

}  // namespace

EmbeddedOpening open_embedded_movie(const std::vector<std::uint8_t>& bytes, const std::string& file_name,
                                    EmbeddedMovie& out) {
  const auto load = [&](LoadResult* code, std::string* detail) {
    return load_movie_bytes(bytes, file_name, code, detail);
  };
  return open_loaded(load, file_name, out);
}

EmbeddedOpening open_embedded_movie(FileBytes bytes, const std::string& file_name, EmbeddedMovie& out) {
  const auto load = [&](LoadResult* code, std::string* detail) {
    // Moves the captured block out, so this may run only once; open_loaded calls it exactly once.
    return load_movie_owned(std::move(bytes), file_name, code, detail);
  };
  return open_loaded(load, file_name, out);
}

EmbeddedOpening open_salvaged_movie(const std::vector<std::uint8_t>& bytes, const std::string& file_name,
                                    EmbeddedMovie& out) {
  const auto salvage = [&](SalvageReport* report) { return salvage_movie_bytes(bytes, file_name, report); };
  return open_recovered(salvage, file_name, out);
}

EmbeddedOpening open_salvaged_movie(FileBytes bytes, const std::string& file_name, EmbeddedMovie& out) {
  const auto salvage = [&](SalvageReport* report) { return salvage_movie_owned(std::move(bytes), file_name, report); };
  return open_recovered(salvage, file_name, out);
}

EmbeddedFacts embedded_facts(const EmbeddedMovie& movie) {
  EmbeddedFacts facts;
  if (!movie.movie) return facts;
  const Movie& m = *movie.movie;
  facts.width = m.bmhd.w;
  facts.height = m.bmhd.h;
  facts.planes = m.bmhd.nPlanes;
  facts.view_modes = m.view_modes;
  facts.palette_count = m.palette_count;
  const ScreenFacts screen = screen_facts(m);
  facts.shape = pixel_shape(screen);
  facts.rate = tick_rate(screen);
  facts.frames = frame_count(m);
  facts.deltas = m.delta_count;
  return facts;
}

// The view points into the run's own image, so opening another movie into the same EmbeddedMovie
// ends it.
std::span<const std::uint8_t> embedded_frame_bmp(const EmbeddedMovie& movie) {
  if (movie.run.shown == nullptr) return {};
  return movie.run.shown->file;
}

// Playing comes first, so that the change record describes this frame, and noting comes before
// rendering because it records the render count to come. An image rendered 5 times is noted to 6;
// when the render brings its count to 6, frame_crc32 finds the two equal and redoes only the
// marked pieces. With unequal counts it redoes them all.
int embedded_next_frame(EmbeddedMovie& movie) {
  if (!play_next_frame(movie.run)) return 0;
  note_rows_to_redo(movie.run, movie.crcs);
  render_played_frame(movie.run);
  return 1;
}

int embedded_play_frame(EmbeddedMovie& movie) { return play_next_frame(movie.run); }

// `movie` is not const because the redone piece CRCs are stored and their marks cleared: asking
// again for the same frame only folds the stored values together.
std::uint32_t embedded_frame_crc32(EmbeddedMovie& movie) { return frame_crc32(movie.run, movie.crcs); }

void embedded_frame_rgba(const EmbeddedMovie& movie, std::span<std::uint8_t> rgba) {
  if (movie.run.shown == nullptr) return;
  const Dib& dib = *movie.run.shown;
  const std::size_t width = movie.movie->bmhd.w;
  const std::size_t height = movie.movie->bmhd.h;
  // Tested before the first write. A 320 x 200 picture needs 256000 bytes; in a longer buffer the
  // rest is left untouched.
  if (rgba.size() < width * height * 4) return;
  for (std::size_t y = 0; y < height; ++y) {
    // BMP rows are stored bottom first, each pixel blue, green, red.
    const std::uint8_t* from = dib.pixels.data() + (height - 1 - y) * static_cast<std::size_t>(dib.stride);
    std::uint8_t* to = rgba.data() + y * width * 4;
    // `from` stops after width x 3 bytes, which can fall short of the stride: 321 pixels take 963
    // bytes of a 964-byte row. Both pointers are therefore set afresh for each row, and the output
    // rows have no padding.
    for (std::size_t x = 0; x < width; ++x, from += 3, to += 4) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = 255;
    }
  }
}

std::int32_t embedded_frame_duration(const EmbeddedMovie& movie, std::int64_t frame) {
  // Frames count from 1, so 0 and anything past the last are turned away before frame_source sees
  // them; a movie of no frames fails for every number.
  if (!movie.movie || frame < 1 || frame > frame_count(*movie.movie)) return 0;
  return frame_source(*movie.movie, frame).duration;
}

std::string embedded_listing_line(const EmbeddedMovie& movie, std::int64_t frame) {
  // Out of range gives an empty string without even a line feed, which tells it from a real line.
  if (!movie.movie || frame < 1 || frame > frame_count(*movie.movie)) return {};
  return listing_line(*movie.movie, frame) + "\n";
}

std::string embedded_listing(const EmbeddedMovie& movie) {
  std::string text;
  if (!movie.movie) return text;
  const std::int64_t frames = frame_count(*movie.movie);
  // The bound is inclusive, as the last frame's number equals the count; the result is
  // embedded_listing_line's output for each frame in turn.
  for (std::int64_t k = 1; k <= frames; ++k) {
    text += listing_line(*movie.movie, k);
    text += '\n';
  }
  return text;
}
