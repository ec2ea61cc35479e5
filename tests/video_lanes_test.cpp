// The lossless film's lanes: how many encoders a picture gets side by side
// on machines of few and many processors, within the lanes' share of
// memory; one for any film whose groups cannot be encoded apart.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/cpu.h>
}

#include <cstdint>
#include <string>

#include "video/film_lanes.h"

namespace {

// The lanes for a film of `kind` and `width` x `height` in groups of 12 on
// a machine of `processors`.
unsigned lanes_on(int processors, FilmKind kind, std::uint32_t width, std::uint32_t height) {
  av_cpu_force_count(processors);
  FilmState state;
  state.plan.kind = kind;
  state.film_width = width;
  state.film_height = height;
  const unsigned lanes = lanes_for(state, 12);
  av_cpu_force_count(0);
  return lanes;
}

TEST(FilmLanes, EachPictureGetsTheLanesItsMemoryAllows) {
  struct Case {
    int processors;
    FilmKind kind;
    std::uint32_t width, height;
    unsigned want;
  };
  const Case cases[] = {
      // Small pictures: two lanes, and one more for every five processors,
      // up to four.
      {1, FilmKind::mkv, 64, 64, 2},
      {2, FilmKind::mkv, 64, 64, 2},
      {15, FilmKind::mkv, 64, 64, 3},
      {32, FilmKind::mkv, 64, 64, 4},
      // 320 x 200: a fourth lane's memory took the film past 1.3 times
      // ffmpeg's own peak, for no speed.
      {2, FilmKind::mkv, 320, 200, 2},
      {15, FilmKind::mkv, 320, 200, 3},
      {32, FilmKind::mkv, 320, 200, 3},
      // 640 x 400: a second lane's packet buffer alone is 40 MB.
      {2, FilmKind::mkv, 640, 400, 1},
      {32, FilmKind::mkv, 640, 400, 1},
      // Films whose groups are not encoded apart.
      {32, FilmKind::mp4, 64, 64, 1},
      {32, FilmKind::gif, 64, 64, 1},
      {32, FilmKind::apng, 64, 64, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.processors) + " processors, kind " + std::to_string(static_cast<int>(c.kind)) +
                 ", " + std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(lanes_on(c.processors, c.kind, c.width, c.height), c.want);
  }
}

TEST(FilmLanes, NoGroupsGiveOneLane) {
  av_cpu_force_count(32);
  FilmState state;
  state.film_width = 64;
  state.film_height = 64;
  EXPECT_EQ(lanes_for(state, 0), 1u);
  av_cpu_force_count(0);
}

}  // namespace
