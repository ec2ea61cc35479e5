// An independent check: Debian's ffmpeg decodes ANIM-J too. Where it and
// this converter agree on the format (pictures at least 320 pixels wide and
// a multiple of 16, an even number of planes, no HAM, deltas played in file
// order), every frame we write must equal its frame pixel for pixel. For a
// width that is not a multiple of 16 the peer addresses delta positions in
// rows without the pad to the 16-pixel word, and with mask rows in the
// body it plays deltas on a layout of its own, so frames from 2 on differ.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <unistd.h>

#include "support/frames.h"
#include "support/process.h"
#include "support/transcript.h"

using namespace fixture;

namespace {

const std::string kProgram = ANIMJ_PROGRAM;

std::string find_ffmpeg() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / "ffmpeg";
    if (access(candidate.string().c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

// A 24-bit bottom-up BMP as top-down RGB rows.
Bytes bmp_to_rgb(const Bytes& bmp, unsigned w, unsigned h) {
  const unsigned stride = (3 * w + 3) & ~3u;
  Bytes rgb;
  for (unsigned y = 0; y < h; ++y) {
    const std::size_t row = 54 + static_cast<std::size_t>(h - 1 - y) * stride;
    for (unsigned x = 0; x < w; ++x) {
      rgb.insert(rgb.end(), {bmp[row + 3 * x + 2], bmp[row + 3 * x + 1], bmp[row + 3 * x]});
    }
  }
  return rgb;
}

}  // namespace

TEST(CrossCheck, FramesEqualThoseOfAPublicDecoder) {
#if defined(_WIN32)
  GTEST_SKIP() << "the ffmpeg installed here is a Linux program: the Windows build is compared with the Linux one";
#endif
  const std::string ffmpeg = find_ffmpeg();
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed: the cross-check did not run";

  struct Case {
    const char* name;
    unsigned width, height, planes;
    std::optional<std::uint32_t> camg;
    bool packed;
  };
  const Case cases[] = {
      {"2 planes", 320, 40, 2, std::nullopt, true},
      {"4 planes, plain body", 336, 24, 4, std::nullopt, false},
      {"8 planes", 320, 30, 8, std::nullopt, true},
      {"extra halfbright", 320, 20, 6, 0x80, true},
  };
  std::size_t frames_compared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MovieSource m = scene_movie(c.width, c.height, c.planes, 9);
    m.camg = c.camg;
    m.packed = c.packed;
    if (c.camg) m.palette = rainbow_palette((1u << c.planes) / 2);  // the other half by halving
    const MovieParts parts = build_movie(m);
    for (std::size_t j = 0; j < parts.sequence.size(); ++j) {
      ASSERT_EQ(parts.sequence[j].first, static_cast<int>(j + 1)) << "deltas must play in file order";
    }

    const MovieInTempDir movie(serialize(parts));
    ASSERT_EQ(run_program(kProgram, {movie.path, movie.dir.file("f")}, "y\n").exit_status, 0);
    const RunResult peer = run_program(ffmpeg,
                                       {"-loglevel", "error", "-i", movie.path, "-fps_mode", "passthrough", "-f",
                                        "rawvideo", "-pix_fmt", "rgb24", movie.dir.file("peer.rgb")},
                                       "");
    ASSERT_EQ(peer.exit_status, 0) << peer.errors;
    const Bytes theirs = read_file(movie.dir.file("peer.rgb"));
    const std::size_t frame_size = std::size_t{c.width} * c.height * 3;
    // The peer may add frames past the end (it loops); ours must all be there.
    ASSERT_GE(theirs.size(), frame_size * m.frames.size());
    for (std::size_t k = 1; k <= m.frames.size(); ++k) {
      const Bytes ours = bmp_to_rgb(read_file(frame_name(movie.dir.file("f"), k)), c.width, c.height);
      const Bytes peer_frame(theirs.begin() + static_cast<long>((k - 1) * frame_size),
                             theirs.begin() + static_cast<long>(k * frame_size));
      ASSERT_EQ(ours == peer_frame, true) << "frame " << k;
      ++frames_compared;
    }
  }
  RecordProperty("frames_compared", static_cast<int>(frames_compared));
}
