// The C functions of animj_embed.h over embedded_movie.h.
#include "embedding/animj_embed.h"

#include <new>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "embedding/embedded_movie.h"
#include "output/sequence_listing.h"
#include "platform/allocation.h"

struct AnimjSession {
  EmbeddedMovie movie;
  EmbeddedOpening opening;
  std::vector<std::uint8_t> input;
  std::vector<std::uint8_t> rgba;
  std::string text;  // the last text returned
};

namespace {

// `bytes` sized to `size`, or emptied when the memory cannot be had.
bool sized(std::vector<std::uint8_t>& bytes, std::size_t size) {
  if (platform::try_allocating([&] { bytes.resize(size); })) return true;
  std::vector<std::uint8_t>().swap(bytes);
  return false;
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
  std::vector<std::uint8_t>().swap(session->rgba);
  // One byte more than asked, so that an empty file has a buffer too.
  if (!sized(session->input, std::size_t{size} + 1)) return nullptr;
  session->input.resize(size);
  return session->input.data();
}

int animj_open(AnimjSession* session, const char* file_name) {
  session->opening = open_embedded_movie(session->input, file_name, session->movie);
  std::vector<std::uint8_t>().swap(session->input);  // the Movie keeps its own copy
  return session->opening.status;
}

const char* animj_text(AnimjSession* session) { return kept(session, session->opening.text); }

int animj_load_code(AnimjSession* session) { return session->opening.load; }

uint32_t animj_width(AnimjSession* session) { return embedded_facts(session->movie).width; }
uint32_t animj_height(AnimjSession* session) { return embedded_facts(session->movie).height; }
uint32_t animj_x_aspect(AnimjSession* session) { return embedded_facts(session->movie).x_aspect; }
uint32_t animj_y_aspect(AnimjSession* session) { return embedded_facts(session->movie).y_aspect; }
int32_t animj_frame_count(AnimjSession* session) {
  return static_cast<int32_t>(embedded_facts(session->movie).frames);
}
int32_t animj_delta_count(AnimjSession* session) { return embedded_facts(session->movie).deltas; }

int animj_next_frame(AnimjSession* session) { return next_embedded_frame(session->movie); }
int32_t animj_frame(AnimjSession* session) { return static_cast<int32_t>(session->movie.frame); }
int animj_rewind(AnimjSession* session) { return rewind_embedded_movie(session->movie); }

const uint8_t* animj_bmp(AnimjSession* session) { return embedded_frame_bmp(session->movie).data(); }
uint32_t animj_bmp_size(AnimjSession* session) {
  return static_cast<uint32_t>(embedded_frame_bmp(session->movie).size());
}

uint32_t animj_bmp_crc32(AnimjSession* session) { return embedded_frame_crc32(session->movie); }

const uint8_t* animj_rgba(AnimjSession* session) {
  const EmbeddedFacts facts = embedded_facts(session->movie);
  const std::size_t size = std::size_t{facts.width} * facts.height * 4;
  if (session->movie.shown < 0 || (session->rgba.size() != size && !sized(session->rgba, size))) return nullptr;
  embedded_frame_rgba(session->movie, session->rgba);
  return session->rgba.data();
}

int32_t animj_duration(AnimjSession* session, int32_t frame) {
  return embedded_frame_duration(session->movie, frame);
}

const char* animj_listing_line(AnimjSession* session, int32_t frame) {
  return kept(session, embedded_listing_line(session->movie, frame));
}

const char* animj_base_name(AnimjSession* session, const char* file_name) {
  return kept(session, embedded_base_name(file_name));
}

const char* animj_frame_name(AnimjSession* session, const char* base, int32_t frame) {
  return kept(session, make_frame_name(base, frame));
}

const char* animj_listing_name(AnimjSession* session, const char* base) {
  return kept(session, make_listing_name(base));
}
