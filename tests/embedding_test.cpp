// The embedding interface held to the program: for every movie, the texts,
// each frame's BMP file and the listing are the bytes the built program
// prints and writes; the canvas pixels are that BMP's, row for row; the C
// functions give what the C++ ones give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "embedding/animj_embed.h"
#include "embedding/crc32.h"
#include "embedding/embedded_movie.h"
#include "facts/texts.h"
#include "output/sequence_listing.h"
#include "support/files.h"
#include "support/iff.h"
#include "support/frames.h"
#include "support/process.h"
#include "support/transcript.h"

using namespace fixture;

namespace {

const std::string kProgram = ANIMJ_PROGRAM;
const std::filesystem::path kSource = ANIMJ_SOURCE_DIR;

// The example movies and the fuzz seeds, by name, and one built here.
std::vector<std::pair<std::string, Bytes>> sample_movies() {
  std::vector<std::pair<std::string, Bytes>> movies = fixture::sample_movies(kSource);
  movies.emplace_back("small.anim", write_movie(small_movie_source()));
  return movies;
}

// The program's run of `bytes` saved as `name` in `dir`, frames to "out".
RunResult run_on(const TempDir& dir, const std::string& name, const Bytes& bytes) {
  write_file(dir.file(name), bytes);
  return run_program(kProgram, {dir.file(name), dir.file("out")}, "y\n");
}

// The BMP's pixels as rows of red, green, blue, 255, top row first.
Bytes rgba_of_bmp(const Bytes& bmp, std::size_t width, std::size_t height) {
  const std::size_t stride = (3 * width + 3) / 4 * 4;
  Bytes rgba;
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t row = 54 + (height - 1 - y) * stride;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t* bgr = &bmp[row + 3 * x];
      rgba.insert(rgba.end(), {bgr[2], bgr[1], bgr[0], 255});
    }
  }
  return rgba;
}

Bytes bytes_of(std::span<const std::uint8_t> view) { return Bytes(view.begin(), view.end()); }

// The session's facts, as a host reads them.
AnimjFacts facts_of(AnimjSession* session) {
  AnimjFacts facts;
  animj_facts(session, &facts);
  return facts;
}

// Each frame's BMP file from the core's frame run of `movie`.
std::vector<Bytes> frames_of(Movie& movie) {
  std::vector<Bytes> frames;
  FrameCursor run;
  if (!start_frame_cursor(movie, run)) return frames;
  while (next_frame(run)) frames.push_back(bytes_of(run.shown->file));
  return frames;
}

}  // namespace

TEST(Embedding, MakesTheProgramsFramesListingAndSummary) {
  for (const auto& [name, bytes] : sample_movies()) {
    SCOPED_TRACE(name);
    TempDir dir;
    const RunResult run = run_on(dir, name, bytes);
    ASSERT_EQ(run.exit_status, 0);

    EmbeddedMovie movie;
    const EmbeddedOpening opening = open_embedded_movie(bytes, dir.file(name), movie);
    ASSERT_EQ(opening.status, EMBEDDED_READY);
    EXPECT_EQ(opening.load, LOAD_OK);
    EXPECT_EQ(run.output.substr(0, opening.text.size()), opening.text);
    EXPECT_EQ(run.output.substr(opening.text.size(), 17), "\nAbout to create ");

    const EmbeddedFacts facts = embedded_facts(movie);
    const Bytes listing = read_file(dir.file("out_ansq.txt"));
    std::string lines;
    while (next_frame(movie.run)) {
      const std::int64_t k = movie.run.frame;
      const Bytes written = read_file(frame_name(dir.file("out"), k));
      ASSERT_EQ(bytes_of(embedded_frame_bmp(movie)), written) << "frame " << k;
      Bytes rgba(std::size_t{facts.width} * facts.height * 4);
      embedded_frame_rgba(movie, rgba);
      ASSERT_EQ(rgba, rgba_of_bmp(written, facts.width, facts.height)) << "frame " << k;
      const std::string line = embedded_listing_line(movie, k);
      EXPECT_EQ(std::stoi(line.substr(line.find_last_of(' '))), embedded_frame_duration(movie, k)) << line;
      lines += line;
    }
    EXPECT_EQ(movie.run.frame, facts.frames);
    EXPECT_EQ(list_files(dir.path()).size(), static_cast<std::size_t>(facts.frames) + 2);
    // The interface gives the listing as the Linux program writes it; a
    // Windows program ends each line in CR LF.
    std::string written(listing.begin(), listing.end());
#if defined(_WIN32)
    for (std::size_t at = 0; (at = written.find("\r\n", at)) != std::string::npos; ++at) written.erase(at, 1);
#endif
    EXPECT_EQ(lines, written);
    EXPECT_EQ(embedded_listing(movie), written);
    EXPECT_EQ(next_frame(movie.run), 0);

    // From the start again, the same frames, in the same storage: going
    // back allocates nothing.
    const auto storage = [&] {
      std::vector<const std::uint8_t*> blocks{movie.movie->front.data(), movie.movie->back.data(),
                                              movie.run.render.images[0].file.data(),
                                              movie.run.render.images[1].file.data()};
      std::sort(blocks.begin(), blocks.end());
      return blocks;
    };
    const auto before = storage();
    ASSERT_EQ(rewind_frames(movie.run), 1);
    EXPECT_EQ(storage(), before);
    EXPECT_TRUE(embedded_frame_bmp(movie).empty());
    for (std::int64_t k = 1; k <= std::min<std::int64_t>(facts.frames, 4); ++k) {
      ASSERT_EQ(next_frame(movie.run), 1);
      ASSERT_EQ(bytes_of(embedded_frame_bmp(movie)), read_file(frame_name(dir.file("out"), k))) << "again " << k;
    }
  }
}

// The facts record, field by field, against the core's own facts of each
// movie; every byte of it is written, the texts' ends included.
TEST(Embedding, TheFactsRecordHoldsTheCoresFactsOfEveryMovie) {
  for (const auto& [name, bytes] : sample_movies()) {
    SCOPED_TRACE(name);
    EmbeddedMovie core;
    ASSERT_EQ(open_embedded_movie(bytes, name, core).status, EMBEDDED_READY);
    const Movie& m = *core.movie;
    const ScreenFacts screen = screen_facts(m);
    const PixelShape shape = pixel_shape(screen);
    const TickRate rate = tick_rate(screen);

    AnimjSession* session = animj_session_new();
    ASSERT_NE(session, nullptr);
    std::memcpy(animj_input(session, static_cast<std::uint32_t>(bytes.size())), bytes.data(), bytes.size());
    ASSERT_EQ(animj_open(session, name.c_str()), ANIMJ_READY);
    AnimjFacts facts;
    std::memset(&facts, 0xA5, sizeof facts);
    animj_facts(session, &facts);
    EXPECT_EQ(facts.status, ANIMJ_READY);
    EXPECT_EQ(facts.load_code, LOAD_OK);
    EXPECT_EQ(facts.width, m.bmhd.w);
    EXPECT_EQ(facts.height, m.bmhd.h);
    EXPECT_EQ(facts.planes, m.bmhd.nPlanes);
    EXPECT_EQ(facts.view_modes, m.view_modes);
    EXPECT_EQ(facts.palette_count, m.palette_count);
    EXPECT_EQ(facts.pixel_x, shape.x);
    EXPECT_EQ(facts.pixel_y, shape.y);
    EXPECT_EQ(facts.tick_rate, rate.per_second);
    EXPECT_EQ(facts.frames, frame_count(m));
    EXPECT_EQ(facts.deltas, m.delta_count);
    EXPECT_EQ(facts.total_ticks, static_cast<double>(total_ticks(core.timing)));
    EXPECT_EQ(facts.timing_fits, timing_fits(core.timing) ? 1 : 0);
    const auto text_field = [](const char* field, std::size_t size, const char* want) {
      std::string held(field, size);
      EXPECT_EQ(held, std::string(want) + std::string(size - std::strlen(want), '\0'));
    };
    text_field(facts.mode, sizeof facts.mode, mode_name(m.view_modes));
    text_field(facts.shape_source, sizeof facts.shape_source, shape_source_name(shape.source));
    text_field(facts.rate_source, sizeof facts.rate_source, rate_source_name(rate.source));
    animj_session_free(session);
  }

  // Every name the texts can give fits its field with its zero byte.
  AnimjFacts facts;
  for (const std::uint32_t modes : {0u, std::uint32_t{MODE_HAM}, std::uint32_t{MODE_EXTRA_HALFBRITE}}) {
    EXPECT_LT(std::strlen(mode_name(modes)), sizeof facts.mode) << modes;
  }
  for (const ShapeSource source : {ShapeSource::bmhd, ShapeSource::camg, ShapeSource::camg_and_page, ShapeSource::page}) {
    EXPECT_LT(std::strlen(shape_source_name(source)), sizeof facts.shape_source);
  }
  for (const RateSource source : {RateSource::camg, RateSource::page}) {
    EXPECT_LT(std::strlen(rate_source_name(source)), sizeof facts.rate_source);
  }

  // A movie that did not load: its status and the loader's code, no frames.
  AnimjSession* session = animj_session_new();
  ASSERT_NE(session, nullptr);
  std::memcpy(animj_input(session, 4), "FORM", 4);
  ASSERT_EQ(animj_open(session, "four.anim"), ANIMJ_NOT_LOADED);
  facts = facts_of(session);
  EXPECT_EQ(facts.status, ANIMJ_NOT_LOADED);
  EXPECT_EQ(facts.load_code, LOAD_NOT_ANIM);
  EXPECT_EQ(facts.width, 0u);
  EXPECT_EQ(facts.frames, 0);
  EXPECT_EQ(facts.total_ticks, 0);
  animj_session_free(session);
}

TEST(Embedding, ReportsALoadFailureInTheProgramsFourLines) {
  const Bytes example = read_file((kSource / "examples/bouncing.anim").string());
  const auto cut = [&](std::size_t size) { return Bytes(example.begin(), example.begin() + static_cast<long>(size)); };
  const struct {
    const char* name;
    Bytes bytes;
    LoadResult code;
  } cases[] = {
      {"empty.anim", {}, LOAD_NOT_ANIM},
      {"text.anim", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, LOAD_NOT_ANIM},
      {"header-only.anim", cut(12), LOAD_BAD_FIRST_FRAME},
      {"no-body.anim", cut(100), LOAD_NO_BODY},
      {"half.anim", cut(example.size() / 2), LOAD_NO_DELTAS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const RunResult run = run_on(dir, c.name, c.bytes);
    EmbeddedMovie movie;
    const EmbeddedOpening opening = open_embedded_movie(c.bytes, dir.file(c.name), movie);
    EXPECT_EQ(opening.status, EMBEDDED_NOT_LOADED);
    EXPECT_EQ(opening.load, c.code);
    EXPECT_EQ(opening.text, run.output);
    EXPECT_EQ(std::count(opening.text.begin(), opening.text.end(), '\n'), 4);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(next_frame(movie.run), 0);
    EXPECT_TRUE(embedded_frame_bmp(movie).empty());
    EXPECT_EQ(embedded_facts(movie).frames, 0);
  }
}

// CRC-32 one bit at a time, as the polynomial defines it.
std::uint32_t crc32_bitwise(const Bytes& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const std::uint8_t b : bytes) {
    c ^= b;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

TEST(Embedding, Crc32OfKnownTextsAndOfEveryLengthAroundTheStep) {
  const auto text = [](const char* t) { return Bytes(t, t + std::strlen(t)); };
  EXPECT_EQ(crc32_of(text("")), 0u);
  EXPECT_EQ(crc32_of(text("123456789")), 0xCBF43926u);
  EXPECT_EQ(crc32_of(text("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
  Bytes pattern;
  for (std::size_t n = 0; n < 70; ++n) {
    EXPECT_EQ(crc32_of(pattern), crc32_bitwise(pattern)) << n << " bytes";
    pattern.push_back(static_cast<std::uint8_t>(n * 37 + 11));
  }
  // And of a frame, as the C function gives it.
  EmbeddedMovie movie;
  ASSERT_EQ(open_embedded_movie(read_file((kSource / "examples/halfbrite.anim").string()), "h.anim", movie).status,
            EMBEDDED_READY);
  EXPECT_EQ(embedded_frame_crc32(movie), crc32_bitwise({}));
  ASSERT_EQ(next_frame(movie.run), 1);
  EXPECT_EQ(embedded_frame_crc32(movie), crc32_bitwise(bytes_of(embedded_frame_bmp(movie))));
}

TEST(Embedding, CFunctionsGiveWhatTheRecordsGive) {
  const Bytes example = read_file((kSource / "examples/hamsweep.anim").string());
  EmbeddedMovie movie;
  ASSERT_EQ(open_embedded_movie(example, "hamsweep.anim", movie).status, EMBEDDED_READY);
  const EmbeddedFacts facts = embedded_facts(movie);

  AnimjSession* session = animj_session_new();
  ASSERT_NE(session, nullptr);
  std::memcpy(animj_input(session, static_cast<std::uint32_t>(example.size())), example.data(), example.size());
  ASSERT_EQ(animj_open(session, "hamsweep.anim"), 0);
  const AnimjFacts read = facts_of(session);
  EXPECT_EQ(read.load_code, 0);
  EXPECT_EQ(read.width, facts.width);
  EXPECT_EQ(read.height, facts.height);
  EXPECT_EQ(read.pixel_x, facts.shape.x);
  EXPECT_EQ(read.pixel_y, facts.shape.y);
  EXPECT_STREQ(read.shape_source, shape_source_name(facts.shape.source));
  EXPECT_EQ(read.tick_rate, facts.rate.per_second);
  EXPECT_EQ(read.frames, facts.frames);
  EXPECT_EQ(read.deltas, facts.deltas);
  EXPECT_EQ(animj_rgba(session), nullptr);  // no frame yet
  while (next_frame(movie.run)) {
    ASSERT_EQ(animj_next_frame(session), 1);
    ASSERT_EQ(animj_frame(session), movie.run.frame);
    const Bytes bmp = bytes_of(embedded_frame_bmp(movie));
    ASSERT_EQ(Bytes(animj_bmp(session), animj_bmp(session) + animj_bmp_size(session)), bmp);
    EXPECT_EQ(animj_bmp_crc32(session), embedded_frame_crc32(movie));
    const std::uint8_t* rgba = animj_rgba(session);
    ASSERT_NE(rgba, nullptr);
    ASSERT_EQ(Bytes(rgba, rgba + std::size_t{facts.width} * facts.height * 4),
              rgba_of_bmp(bmp, facts.width, facts.height));
    EXPECT_EQ(animj_duration(session, animj_frame(session)), embedded_frame_duration(movie, movie.run.frame));
    EXPECT_EQ(std::string(animj_listing_line(session, animj_frame(session))),
              embedded_listing_line(movie, movie.run.frame));
  }
  EXPECT_EQ(animj_next_frame(session), 0);

  // The whole listing with its CRC, and the timing, as the records give them.
  const std::string listing = embedded_listing(movie);
  ASSERT_NE(animj_listing(session), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(animj_listing(session)), animj_listing_size(session)), listing);
  EXPECT_EQ(animj_listing_crc32(session), crc32_of({reinterpret_cast<const std::uint8_t*>(listing.data()), listing.size()}));
  GifClock gif;
  for (std::int32_t k = 1; k <= facts.frames + 1; ++k) {
    const std::int64_t start = frame_start(movie.timing, k);
    EXPECT_EQ(animj_start_tick(session, k), static_cast<double>(start)) << k;
    EXPECT_EQ(animj_start_in(session, k, 50, 1000000), static_cast<double>(ticks_in(start, 50, 1000000))) << k;
    if (k > facts.frames) break;
    EXPECT_EQ(animj_frame_at_tick(session, static_cast<double>(start)), k);
    EXPECT_EQ(animj_gif_delay(session, k, 60), next_gif_delay(gif, frame_start(movie.timing, k + 1), 60)) << k;
  }
  EXPECT_EQ(facts_of(session).total_ticks, static_cast<double>(total_ticks(movie.timing)));
  EXPECT_EQ(facts_of(session).timing_fits, 1);

  EXPECT_EQ(animj_rewind(session), 1);
  EXPECT_EQ(animj_frame(session), 0);
  EXPECT_EQ(std::string(animj_base_name(session, "x/walk.anim")), "walk");
  EXPECT_EQ(std::string(animj_frame_name(session, "walk", 12)), "walk.0012.bmp");
  EXPECT_EQ(std::string(animj_frame_name(session, "walk", 12345)), "walk.12345.bmp");
  EXPECT_EQ(std::string(animj_listing_name(session, "walk")), "walk_ansq.txt");

  // A failed load: the four lines, and no frames.
  std::memcpy(animj_input(session, 4), "FORM", 4);
  EXPECT_EQ(animj_open(session, "four.anim"), 1);
  EXPECT_EQ(facts_of(session).load_code, LOAD_NOT_ANIM);
  EXPECT_EQ(std::string(animj_text(session)), load_failure_text("four.anim", "The file isn't an IFF ANIM.\n"));
  EXPECT_EQ(facts_of(session).frames, 0);
  EXPECT_EQ(animj_next_frame(session), 0);
  EXPECT_EQ(animj_bmp_size(session), 0u);
  animj_session_free(session);
}

TEST(Embedding, HoldsPerFrameOnlyWhatTheFileHolds) {
  // An ANSQ whose size announces 100 000 000 entries, in a file that holds
  // a handful: the frames past the held entries play delta 0 for one tick
  // each, and nothing is stored for them.
  Bytes movie_bytes = read_file((kSource / "examples/bouncing.anim").string());
  const std::string ansq = "ANSQ";
  const auto at = std::search(movie_bytes.begin(), movie_bytes.end(), ansq.begin(), ansq.end());
  ASSERT_NE(at, movie_bytes.end());
  const std::size_t size_at = static_cast<std::size_t>(at - movie_bytes.begin()) + 4;
  const std::uint32_t held_bytes = static_cast<std::uint32_t>(movie_bytes.size() - size_at - 4);
  const std::uint32_t announced = 400000000;
  for (int i = 0; i < 4; ++i) movie_bytes[size_at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(announced >> (24 - 8 * i));

  EmbeddedMovie movie;
  ASSERT_EQ(open_embedded_movie(movie_bytes, "long.anim", movie).status, EMBEDDED_READY);
  const std::int64_t frames = announced / 4 + 2;
  EXPECT_EQ(movie.timing.frames, frames);
  const std::int64_t held = (held_bytes + 3) / 4 + 2;
  EXPECT_EQ(movie.timing.starts.size(), static_cast<std::size_t>(held) + 1);
  const std::int64_t held_end = frame_start(movie.timing, held + 1);
  EXPECT_EQ(total_ticks(movie.timing), held_end + (frames - held));
  EXPECT_EQ(frame_at_tick(movie.timing, held_end + 5), held + 6);
  EXPECT_EQ(frame_at_tick(movie.timing, total_ticks(movie.timing) + 100), frames);
  EXPECT_EQ(embedded_frame_duration(movie, frames), 0);
}

TEST(Embedding, APictureOfNoRowsHasAnEmptyCanvas) {
  // 640 x 0, HAM: the BMP is a header alone, and the canvas pixels an empty
  // buffer, not the null that means memory is short.
  Bmhd header;
  header.w = 640;
  header.h = 0;
  header.planes = 6;
  const Bytes bytes = anim({form("ILBM", {bmhd_chunk(header), camg_chunk(0x800), chunk("BODY", {})}),
                            delta_form(be16s({0})), ansq_chunk({{0, 1}, {0, 1}})});
  AnimjSession* session = animj_session_new();
  ASSERT_NE(session, nullptr);
  std::memcpy(animj_input(session, static_cast<std::uint32_t>(bytes.size())), bytes.data(), bytes.size());
  ASSERT_EQ(animj_open(session, "flat.anim"), ANIMJ_READY);
  ASSERT_EQ(animj_next_frame(session), 1);
  EXPECT_NE(animj_rgba(session), nullptr);
  animj_session_free(session);
}

namespace {

// The core's salvage of `bytes`: the movie, the report, and each frame's
// BMP file from the frame run.
struct CoreSalvage {
  MoviePtr movie;
  SalvageReport report;
  std::vector<Bytes> frames;
};
CoreSalvage core_salvage(const Bytes& bytes, const std::string& name) {
  CoreSalvage s;
  s.movie = salvage_movie_bytes(bytes, name, &s.report);
  if (!s.movie) return s;
  FrameCursor run;
  if (!start_frame_cursor(*s.movie, run)) return s;
  while (next_frame(run)) s.frames.push_back(bytes_of(run.shown->file));
  return s;
}

Bytes cut_copy(const Bytes& whole, std::size_t size) {
  return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(std::min(size, whole.size())));
}

// Where `id` first occurs in `bytes` at or after `from`.
std::size_t offset_of(const Bytes& bytes, const std::string& id, std::size_t from = 0) {
  const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(from);
  return static_cast<std::size_t>(std::search(start, bytes.end(), id.begin(), id.end()) - bytes.begin());
}

}  // namespace

TEST(Embedding, ADamagedMovieOpenedThroughTheSalvageGivesTheCoresFramesAndLines) {
  const Bytes hamsweep = read_file((kSource / "examples/hamsweep.anim").string());
  const Bytes bouncing = read_file((kSource / "examples/bouncing.anim").string());
  Bytes bad_delta = bouncing;
  // A damaged byte in the second delta's chunk header: the deltas after it
  // are found again, that one is lost.
  bad_delta[offset_of(bouncing, "ANHD", offset_of(bouncing, "ANHD") + 4)] = 'X';
  const struct {
    const char* name;
    Bytes bytes;
    const char* lost;  // what the salvage's lines say is lost
  } cases[] = {
      {"hamsweep-50000.anim", cut_copy(hamsweep, 50000), "The ANSQ chunk is lost"},
      {"bouncing-half.anim", cut_copy(bouncing, bouncing.size() / 2), "The ANSQ chunk is lost"},
      {"bouncing-no-ansq.anim", cut_copy(bouncing, offset_of(bouncing, "ANSQ") + 6), "The ANSQ chunk is lost"},
      {"bouncing-body-cut.anim", cut_copy(bouncing, offset_of(bouncing, "BODY") + 400), "39 of 200 rows"},
      {"bouncing-bad-delta.anim", bad_delta, "(lost: 2;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmbeddedMovie loaded;
    ASSERT_EQ(open_embedded_movie(c.bytes, c.name, loaded).status, EMBEDDED_NOT_LOADED);

    const CoreSalvage want = core_salvage(c.bytes, c.name);
    ASSERT_TRUE(want.movie);
    ASSERT_FALSE(want.frames.empty());
    EmbeddedMovie movie;
    const EmbeddedOpening opening = open_salvaged_movie(c.bytes, c.name, movie);
    ASSERT_EQ(opening.status, EMBEDDED_READY);
    EXPECT_EQ(opening.load, want.report.load);
    EXPECT_EQ(opening.detail, want.report.load_detail);
    EXPECT_EQ(opening.salvage_lines, salvage_summary_lines(*want.movie, want.report));
    EXPECT_NE(opening.salvage_lines.find(c.lost), std::string::npos) << opening.salvage_lines;
    EXPECT_EQ(opening.text, movie_summary_text(*want.movie) + opening.salvage_lines);
    EXPECT_EQ(opening.report, opening.text);
    EXPECT_EQ(opening.salvage_reason, "");

    const EmbeddedFacts facts = embedded_facts(movie);
    EXPECT_EQ(facts.frames, static_cast<std::int64_t>(want.frames.size()));
    std::string listing;
    while (next_frame(movie.run)) {
      const std::int64_t k = movie.run.frame;
      ASSERT_EQ(bytes_of(embedded_frame_bmp(movie)), want.frames[static_cast<std::size_t>(k - 1)]) << "frame " << k;
      listing += listing_line(*want.movie, k) + "\n";
    }
    EXPECT_EQ(movie.run.frame, facts.frames);
    EXPECT_EQ(embedded_listing(movie), listing);

    // The C functions give the same.
    AnimjSession* session = animj_session_new();
    ASSERT_NE(session, nullptr);
    std::memcpy(animj_input(session, static_cast<std::uint32_t>(c.bytes.size())), c.bytes.data(), c.bytes.size());
    ASSERT_EQ(animj_open_salvaged(session, c.name), ANIMJ_READY);
    EXPECT_EQ(std::string(animj_text(session)), opening.text);
    EXPECT_EQ(std::string(animj_salvage_lines(session)), opening.salvage_lines);
    EXPECT_STREQ(animj_salvage_reason(session), "");
    EXPECT_EQ(facts_of(session).load_code, want.report.load);
    EXPECT_EQ(facts_of(session).frames, facts.frames);
    for (std::int32_t k = 1; animj_next_frame(session) == 1; ++k) {
      ASSERT_EQ(animj_frame(session), k);
      ASSERT_EQ(Bytes(animj_bmp(session), animj_bmp(session) + animj_bmp_size(session)),
                want.frames[static_cast<std::size_t>(k - 1)]);
    }
    // Opened the ordinary way again, the session has no salvage lines.
    std::memcpy(animj_input(session, static_cast<std::uint32_t>(c.bytes.size())), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(animj_open(session, c.name), ANIMJ_NOT_LOADED);
    EXPECT_STREQ(animj_salvage_lines(session), "");
    animj_session_free(session);
  }
}

TEST(Embedding, AMovieThatNothingCanBeRecoveredFromGivesTheSalvagesReason) {
  const Bytes bouncing = read_file((kSource / "examples/bouncing.anim").string());
  Bytes no_bmhd = bouncing;
  std::memcpy(&no_bmhd[offset_of(bouncing, "BMHD")], "XXXX", 4);
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty.anim", {}},
      {"text.anim", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}},
      {"header-only.anim", cut_copy(bouncing, 12)},
      {"no-bmhd.anim", no_bmhd},
      {"no-body.anim", cut_copy(bouncing, offset_of(bouncing, "BODY"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SalvageReport report;
    ASSERT_FALSE(salvage_movie_bytes(c.bytes, c.name, &report));
    ASSERT_FALSE(report.reason.empty());
    EmbeddedMovie movie;
    const EmbeddedOpening opening = open_salvaged_movie(c.bytes, c.name, movie);
    EXPECT_EQ(opening.status, EMBEDDED_NOT_RECOVERED);
    EXPECT_EQ(opening.salvage_reason, report.reason);
    EXPECT_EQ(opening.load, report.load);
    EXPECT_EQ(opening.text, std::string("\nNothing can be recovered from ") + c.name + ":\n" + report.reason + "\n");
    EXPECT_EQ(opening.salvage_lines, "");
    EXPECT_EQ(next_frame(movie.run), 0);
    EXPECT_EQ(embedded_facts(movie).frames, 0);

    AnimjSession* session = animj_session_new();
    ASSERT_NE(session, nullptr);
    std::uint8_t* input = animj_input(session, static_cast<std::uint32_t>(c.bytes.size()));
    if (!c.bytes.empty()) std::memcpy(input, c.bytes.data(), c.bytes.size());  // an empty file has no bytes to copy
    EXPECT_EQ(animj_open_salvaged(session, c.name), ANIMJ_NOT_RECOVERED);
    EXPECT_EQ(std::string(animj_salvage_reason(session)), report.reason);
    EXPECT_EQ(std::string(animj_text(session)), opening.text);
    EXPECT_EQ(facts_of(session).frames, 0);
    EXPECT_EQ(animj_next_frame(session), 0);
    animj_session_free(session);
  }
}

TEST(Embedding, AWholeMovieOpenedThroughTheSalvageOpensAsItLoads) {
  for (const char* name : {"bouncing.anim", "hamsweep.anim", "halfbrite.anim"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = read_file((kSource / "examples" / name).string());
    EmbeddedMovie loaded, salvaged;
    const EmbeddedOpening load = open_embedded_movie(bytes, name, loaded);
    const EmbeddedOpening salvage = open_salvaged_movie(bytes, name, salvaged);
    ASSERT_EQ(salvage.status, EMBEDDED_READY);
    EXPECT_EQ(salvage.text, load.text);
    EXPECT_EQ(salvage.salvage_lines, "");
    EXPECT_EQ(embedded_facts(salvaged).frames, embedded_facts(loaded).frames);
    while (next_frame(loaded.run)) {
      ASSERT_EQ(next_frame(salvaged.run), 1);
      ASSERT_EQ(bytes_of(embedded_frame_bmp(salvaged)), bytes_of(embedded_frame_bmp(loaded))) << loaded.run.frame;
    }
    EXPECT_EQ(next_frame(salvaged.run), 0);
  }
}

// A movie that loads with a delta applied only in part: `text` stays the
// program's summary, and `report`, which the page shows, adds the
// salvage's line for that delta, as the salvage's own lines give it.
TEST(Embedding, AMovieWithADeltaAppliedInPartSaysSoInItsReport) {
  Bytes bytes = read_file((kSource / "examples/bouncing.anim").string());
  std::fill_n(bytes.begin() + 20000, 512, std::uint8_t{0});
  const std::string line =
      "Delta 2 ends at byte 20238, 2276 bytes before its size: it is applied only as far as it is sound, as the "
      "converter applies it.\n";
  EmbeddedMovie loaded, salvaged;
  const EmbeddedOpening load = open_embedded_movie(bytes, "block.anim", loaded);
  ASSERT_EQ(load.status, EMBEDDED_READY);
  EXPECT_EQ(load.report, load.text + line);
  EXPECT_EQ(load.text.find("Delta 2"), std::string::npos);
  const EmbeddedOpening salvage = open_salvaged_movie(bytes, "block.anim", salvaged);
  ASSERT_EQ(salvage.status, EMBEDDED_READY);
  EXPECT_EQ(salvage.salvage_lines, "The movie is damaged from byte 20238 (the converter loads it all the same).\n" + line);
}

// A block of the file's bytes handed to the loader becomes the movie's
// own, not copied, and loads as a copy of the same bytes does: the same
// code, the same words for a failure, the same frames; so too through the
// salvage.
TEST(Embedding, AnOwnedBlockIsTheMoviesFileBytesAndLoadsAsACopyDoes) {
  const Bytes bouncing = read_file((kSource / "examples/bouncing.anim").string());
  std::vector<std::pair<std::string, Bytes>> movies = sample_movies();
  movies.emplace_back("empty.anim", Bytes{});
  movies.emplace_back("header-only.anim", cut_copy(bouncing, 12));
  movies.emplace_back("no-body.anim", cut_copy(bouncing, 100));
  movies.emplace_back("half.anim", cut_copy(bouncing, bouncing.size() / 2));
  for (const auto& [name, bytes] : movies) {
    SCOPED_TRACE(name);
    LoadResult code = LOAD_OK;
    std::string detail;
    MoviePtr copied = load_movie_bytes(bytes, name, &code, &detail);

    FileBytes block(bytes.begin(), bytes.end());
    const std::uint8_t* at = block.data();
    LoadResult owned_code = LOAD_OK;
    std::string owned_detail;
    MoviePtr owned = load_movie_owned(std::move(block), name, &owned_code, &owned_detail);
    EXPECT_EQ(owned_code, code);
    EXPECT_EQ(owned_detail, detail);
    ASSERT_EQ(owned != nullptr, copied != nullptr);
    if (owned) {
      EXPECT_EQ(owned->file_bytes.data(), at);
      EXPECT_EQ(owned->path, name);
      EXPECT_EQ(frames_of(*owned), frames_of(*copied));
    }

    SalvageReport report;
    MoviePtr salvaged = salvage_movie_bytes(bytes, name, &report);
    FileBytes salvage_block(bytes.begin(), bytes.end());
    at = salvage_block.data();
    SalvageReport owned_report;
    MoviePtr owned_salvage = salvage_movie_owned(std::move(salvage_block), name, &owned_report);
    EXPECT_EQ(owned_report.load, report.load);
    EXPECT_EQ(owned_report.reason, report.reason);
    ASSERT_EQ(owned_salvage != nullptr, salvaged != nullptr);
    if (owned_salvage) {
      EXPECT_EQ(owned_salvage->file_bytes.data(), at);
      EXPECT_EQ(salvage_summary_lines(*owned_salvage, owned_report), salvage_summary_lines(*salvaged, report));
      EXPECT_EQ(frames_of(*owned_salvage), frames_of(*salvaged));
    }
  }
}
