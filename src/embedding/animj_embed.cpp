// The C functions of animj_embed.h over embedded_movie.h.
#include "embedding/animj_embed.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "embedding/crc32.h"
#include "embedding/embedded_movie.h"
#include "facts/base_name.h"
#include "facts/shown_size.h"
#include "facts/texts.h"
#include "output/sequence_listing.h"
#include "platform/allocation.h"

struct AnimjSession {
  EmbeddedMovie movie;
  EmbeddedOpening opening;
  EmbeddedFacts facts;
  GifClock gif;
  std::int64_t gif_frame = 0;  // the frame gif's clock has timed last
  FileBytes input;  // the file's bytes, until the movie opened from them owns them
  std::vector<std::uint8_t> rgba;
  std::string listing;
  std::string text;  // the last text returned
};

// The record's layout is the one the header gives, field by field, for
// the hosts that read it at those offsets.
static_assert(offsetof(AnimjFacts, status) == 0);
static_assert(offsetof(AnimjFacts, load_code) == 4);
static_assert(offsetof(AnimjFacts, width) == 8);
static_assert(offsetof(AnimjFacts, height) == 12);
static_assert(offsetof(AnimjFacts, planes) == 16);
static_assert(offsetof(AnimjFacts, view_modes) == 20);
static_assert(offsetof(AnimjFacts, palette_count) == 24);
static_assert(offsetof(AnimjFacts, pixel_x) == 28);
static_assert(offsetof(AnimjFacts, pixel_y) == 32);
static_assert(offsetof(AnimjFacts, tick_rate) == 36);
static_assert(offsetof(AnimjFacts, frames) == 40);
static_assert(offsetof(AnimjFacts, deltas) == 44);
static_assert(offsetof(AnimjFacts, total_ticks) == 48);
static_assert(offsetof(AnimjFacts, timing_fits) == 56);
static_assert(offsetof(AnimjFacts, mode) == 60);
static_assert(offsetof(AnimjFacts, shape_source) == 84);
static_assert(offsetof(AnimjFacts, rate_source) == 100);
static_assert(sizeof(AnimjFacts) == 112);

namespace {

// `bytes` sized to `size`, or emptied when the memory cannot be had.
template <typename Bytes>
bool sized(Bytes& bytes, std::size_t size) {
  if (platform::try_allocating([&] { bytes.resize(size); })) return true;
  Bytes().swap(bytes);
  return false;
}

// `text` into a field of `size` bytes, ended by a zero byte (cut should it
// not fit, which the names the facts give always do).
template <std::size_t size>
void copy_text(char (&field)[size], const char* text) {
  const std::size_t length = std::min(std::strlen(text), size - 1);
  std::memcpy(field, text, length);
  std::memset(field + length, 0, size - length);
}

const char* kept(AnimjSession* session, std::string text) {
  session->text = std::move(text);
  return session->text.c_str();
}

}  // namespace

AnimjSession* animj_session_new(void) { return new (std::nothrow) AnimjSession; }

void animj_session_free(AnimjSession* session) { delete session; }

uint8_t* animj_input(AnimjSession* session, uint32_t size) {
  session->movie = EmbeddedMovie{};
  session->facts = EmbeddedFacts{};
  session->opening = EmbeddedOpening{};
  session->opening.status = EMBEDDED_INPUT_TOO_LARGE;
  std::vector<std::uint8_t>().swap(session->rgba);
  std::string().swap(session->listing);
  // One byte more than asked, so that an empty file has a buffer too.
  if (!sized(session->input, std::size_t{size} + 1)) return nullptr;
  session->input.resize(size);
  return session->input.data();
}

namespace {

// After an opening: the facts of what opened, a fresh GIF clock, and no
// input (the Movie took it as its file's bytes).
int opened(AnimjSession* session) {
  session->facts = embedded_facts(session->movie);
  session->gif = GifClock{};
  session->gif_frame = 0;
  FileBytes().swap(session->input);
  return session->opening.status;
}

}  // namespace

int animj_open(AnimjSession* session, const char* file_name) {
  session->opening = open_embedded_movie(std::move(session->input), file_name, session->movie);
  return opened(session);
}

int animj_open_salvaged(AnimjSession* session, const char* file_name) {
  session->opening = open_salvaged_movie(std::move(session->input), file_name, session->movie);
  return opened(session);
}

const char* animj_text(AnimjSession* session) { return kept(session, session->opening.text); }
const char* animj_detail(AnimjSession* session) { return kept(session, session->opening.detail); }
const char* animj_report(AnimjSession* session) { return kept(session, session->opening.report); }
const char* animj_salvage_lines(AnimjSession* session) { return kept(session, session->opening.salvage_lines); }
const char* animj_salvage_reason(AnimjSession* session) { return kept(session, session->opening.salvage_reason); }

void animj_facts(AnimjSession* session, AnimjFacts* facts) {
  const EmbeddedFacts& of = session->facts;
  *facts = AnimjFacts{};
  facts->status = session->opening.status;
  facts->load_code = session->opening.load;
  facts->width = of.width;
  facts->height = of.height;
  facts->planes = of.planes;
  facts->view_modes = of.view_modes;
  facts->palette_count = of.palette_count;
  facts->pixel_x = of.shape.x;
  facts->pixel_y = of.shape.y;
  facts->tick_rate = of.rate.per_second;
  facts->frames = static_cast<int32_t>(of.frames);
  facts->deltas = of.deltas;
  facts->total_ticks = static_cast<double>(total_ticks(session->movie.timing));
  facts->timing_fits = timing_fits(session->movie.timing) ? 1 : 0;
  copy_text(facts->mode, mode_name(of.view_modes));
  copy_text(facts->shape_source, shape_source_name(of.shape.source));
  copy_text(facts->rate_source, rate_source_name(of.rate.source));
}

int animj_next_frame(AnimjSession* session) { return embedded_next_frame(session->movie); }
int32_t animj_frame(AnimjSession* session) { return static_cast<int32_t>(session->movie.run.frame); }
int animj_rewind(AnimjSession* session) { return rewind_frames(session->movie.run); }

const uint8_t* animj_bmp(AnimjSession* session) { return embedded_frame_bmp(session->movie).data(); }
uint32_t animj_bmp_size(AnimjSession* session) {
  return static_cast<uint32_t>(embedded_frame_bmp(session->movie).size());
}

uint32_t animj_bmp_crc32(AnimjSession* session) { return embedded_frame_crc32(session->movie); }

const uint8_t* animj_rgba(AnimjSession* session) {
  const std::size_t size = std::size_t{session->facts.width} * session->facts.height * 4;
  if (session->movie.run.shown == nullptr) return nullptr;
  // One byte more than the pixels, so that a picture of no rows has a
  // buffer too.
  if (session->rgba.size() != size + 1 && !sized(session->rgba, size + 1)) return nullptr;
  embedded_frame_rgba(session->movie, session->rgba);
  return session->rgba.data();
}

int32_t animj_duration(AnimjSession* session, int32_t frame) {
  return embedded_frame_duration(session->movie, frame);
}

const char* animj_listing_line(AnimjSession* session, int32_t frame) {
  return kept(session, embedded_listing_line(session->movie, frame));
}

const uint8_t* animj_listing(AnimjSession* session) {
  if (!session->movie.movie) return nullptr;
  if (session->listing.empty() &&
      !platform::try_allocating([&] { session->listing = embedded_listing(session->movie); })) {
    std::string().swap(session->listing);
    return nullptr;
  }
  return reinterpret_cast<const uint8_t*>(session->listing.data());
}

uint32_t animj_listing_size(AnimjSession* session) { return static_cast<uint32_t>(session->listing.size()); }

uint32_t animj_listing_crc32(AnimjSession* session) {
  return crc32_of({reinterpret_cast<const std::uint8_t*>(session->listing.data()), session->listing.size()});
}

double animj_start_tick(AnimjSession* session, int32_t frame) {
  return static_cast<double>(frame_start(session->movie.timing, frame));
}

double animj_start_in(AnimjSession* session, int32_t frame, uint32_t rate, uint32_t unit) {
  if (rate == 0) return 0;
  return static_cast<double>(ticks_in(frame_start(session->movie.timing, frame), rate, unit));
}

int32_t animj_frame_at_tick(AnimjSession* session, double tick) {
  // Ticks beyond any movie's end are clamped before they are made whole.
  const double t = tick < 0 ? 0 : tick > 9e15 ? 9e15 : tick;
  return static_cast<int32_t>(frame_at_tick(session->movie.timing, static_cast<std::int64_t>(t)));
}

int32_t animj_gif_delay(AnimjSession* session, int32_t frame, uint32_t rate) {
  const MovieTiming& timing = session->movie.timing;
  if (rate == 0 || frame < 1 || frame > timing.frames) return 0;
  if (frame <= session->gif_frame) {
    session->gif = GifClock{};
    session->gif_frame = 0;
  }
  std::int64_t delay = 0;
  while (session->gif_frame < frame) {
    ++session->gif_frame;
    delay = next_gif_delay(session->gif, frame_start(timing, session->gif_frame + 1), rate);
  }
  return static_cast<int32_t>(delay);
}

const char* animj_base_name(AnimjSession* session, const char* file_name) {
  return kept(session, movie_base_name(file_name));
}

const char* animj_frame_name(AnimjSession* session, const char* base, int32_t frame) {
  return kept(session, make_frame_name(base, frame));
}

const char* animj_listing_name(AnimjSession* session, const char* base) {
  return kept(session, make_listing_name(base));
}

uint32_t animj_shown_width(uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
  return shown_size(width, height, x, y).width;
}

uint32_t animj_shown_height(uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
  return shown_size(width, height, x, y).height;
}

uint32_t animj_display_width(uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
  return display_size(width, height, x, y).width;
}

uint32_t animj_display_height(uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
  return display_size(width, height, x, y).height;
}

uint32_t animj_nearest(uint32_t i, uint32_t shown, uint32_t picture) { return nearest_source(i, shown, picture); }

uint32_t animj_gif_largest_side(void) { return kGifLargestSide; }

const char* animj_gif_too_large_text(AnimjSession* session, uint32_t width, uint32_t height) {
  return kept(session, gif_too_large_text({width, height}));
}

const char* animj_too_long_text(AnimjSession* session) { return kept(session, too_long_movie_text()); }

// The frame run's play-only step.

int animj_play_frame(AnimjSession* session) { return embedded_play_frame(session->movie); }
