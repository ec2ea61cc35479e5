// The salvage of damaged movies: whole movies cut at every 1/32 of their
// length and with bytes damaged in a delta, a chunk header and the ANSQ.
// Each recovered frame must equal, byte for byte, the frame the converter's
// own load makes of an undamaged movie with the same first picture, deltas
// and sequence, built here from the whole movie's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "frames/frame_cursor.h"
#include "recovery/salvage.h"
#include "support/anim_writer.h"
#include "support/files.h"
#include "support/frames.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

using fixture::Bytes;

std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
std::size_t padded(std::uint32_t n) { return std::size_t{n} + (n & 1u); }

// Where the parts of a whole movie lie (this test's own walk of the layout).
struct Delta {
  std::size_t start = 0, end = 0, anhd = 0, dlta = 0;
  std::int32_t reltime = 0;
};
struct Layout {
  std::size_t body_data = 0, picture_end = 0, ansq = 0;
  std::vector<Delta> deltas;
};

Layout layout_of(const Bytes& m) {
  Layout l;
  // The BODY is the picture's last chunk; the deltas follow it.
  for (std::size_t at = 24;; at += 8 + padded(be32(m, at + 4))) {
    if (std::memcmp(&m[at], "BODY", 4) == 0) {
      l.body_data = at + 8;
      l.picture_end = l.body_data + padded(be32(m, at + 4));
      break;
    }
  }
  std::size_t at = l.picture_end;
  while (std::memcmp(&m[at], "FORM", 4) == 0) {
    Delta d;
    d.start = at;
    d.end = at + 8 + padded(be32(m, at + 4));
    d.anhd = at + 12;
    d.dlta = d.anhd + 8 + padded(be32(m, d.anhd + 4));
    if (be32(m, d.anhd + 4) >= 18) d.reltime = static_cast<std::int32_t>(be32(m, d.anhd + 8 + 14));
    l.deltas.push_back(d);
    at = d.end;
  }
  l.ansq = at;
  return l;
}

// An ANSQ chunk of the stored order 1, 2, ..., count - 1, each entry for
// its delta's reltime or one tick.
Bytes stored_order_chunk(const Bytes& m, const Layout& l, std::size_t count) {
  Bytes c{'A', 'N', 'S', 'Q', 0, 0, 0, 0};
  for (std::size_t j = 1; j < count; ++j) {
    const std::int32_t t = l.deltas[j].reltime;
    const int ticks = t <= 0 ? 1 : (t > 32767 ? 32767 : t);
    for (const int v : {static_cast<int>(j), ticks}) {
      c.push_back(static_cast<std::uint8_t>(v >> 8));
      c.push_back(static_cast<std::uint8_t>(v));
    }
  }
  put_be32(c, 4, static_cast<std::uint32_t>(c.size() - 8));
  (void)m;
  return c;
}

// The picture and the first `count` deltas of `m`, then `ansq`.
Bytes undamaged(const Bytes& m, const Layout& l, std::size_t count, const Bytes& ansq) {
  Bytes r(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(count == 0 ? l.picture_end : l.deltas[count - 1].end));
  r.insert(r.end(), ansq.begin(), ansq.end());
  // The reader wants 16 bytes after a delta; what follows the entries is
  // not read.
  r.resize(r.size() + 8, 0);
  return r;
}

// The ANSQ's first `entries` entries.
Bytes cut_sequence(const Bytes& m, const Layout& l, std::size_t entries) {
  Bytes c(m.begin() + static_cast<std::ptrdiff_t>(l.ansq), m.begin() + static_cast<std::ptrdiff_t>(l.ansq + 8 + 4 * entries));
  put_be32(c, 4, static_cast<std::uint32_t>(4 * entries));
  return c;
}

// Every frame image of a movie, through the frame run.
std::vector<Bytes> frames_of(Movie& movie) {
  std::vector<Bytes> frames;
  FrameCursor run;
  if (!start_frame_cursor(movie, run)) return frames;
  while (next_frame(run)) frames.emplace_back(run.shown->pixels.begin(), run.shown->pixels.end());
  return frames;
}

std::vector<Bytes> converted_frames(const Bytes& m) {
  LoadResult code = LOAD_OK;
  MoviePtr movie = load_movie_bytes(m, "whole.anim", &code);
  EXPECT_EQ(code, LOAD_OK);
  return movie ? frames_of(*movie) : std::vector<Bytes>{};
}

struct Sample {
  std::string name;
  Bytes bytes;
};

std::vector<Sample> samples() {
  std::vector<Sample> all;
  // The samples that load (some fuzz seeds are damaged on purpose).
  for (auto& [name, bytes] : fixture::sample_movies(ANIMJ_SOURCE_DIR)) {
    LoadResult code = LOAD_OK;
    if (load_movie_bytes(bytes, name, &code)) all.push_back({name, bytes});
  }
  // Indexed, Extra Halfbright and HAM, odd widths, a sequence that reuses
  // deltas.
  fixture::MovieSource indexed = fixture::scene_movie(37, 11, 3, 9);
  all.push_back({"indexed 37x11", fixture::write_movie(indexed)});
  fixture::MovieSource halfbrite = fixture::scene_movie(21, 7, 6, 7);
  halfbrite.camg = MODE_EXTRA_HALFBRITE;
  all.push_back({"halfbrite 21x7", fixture::write_movie(halfbrite)});
  fixture::MovieSource ham = fixture::scene_movie(19, 5, 6, 8);
  ham.camg = MODE_HAM;
  all.push_back({"ham 19x5", fixture::write_movie(ham)});
  fixture::MovieSource plain = fixture::scene_movie(9, 3, 2, 6);
  plain.packed = false;
  all.push_back({"plain 9x3", fixture::write_movie(plain)});
  return all;
}

void expect_same_frames(const std::vector<Bytes>& got, const std::vector<Bytes>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t k = 0; k < got.size(); ++k) ASSERT_TRUE(got[k] == want[k]) << what << ": frame " << k + 1;
}

}  // namespace

TEST(Salvage, AWholeMovieIsTakenAsTheConverterLoadsIt) {
  for (const Sample& s : samples()) {
    SalvageReport report;
    MoviePtr movie = salvage_movie_bytes(s.bytes, s.name, &report);
    ASSERT_TRUE(movie) << s.name;
    EXPECT_EQ(report.load, LOAD_OK);
    EXPECT_EQ(salvage_summary_lines(*movie, report), "");
    expect_same_frames(frames_of(*movie), converted_frames(s.bytes), s.name);
  }
}

TEST(Salvage, AMovieCutAtEvery32ndOfItsLengthGivesTheFramesOfItsWholeParts) {
  for (const Sample& s : samples()) {
    const Layout l = layout_of(s.bytes);
    for (int step = 1; step < 32; ++step) {
      const std::size_t length = s.bytes.size() * static_cast<std::size_t>(step) / 32;
      const Bytes cut(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(length));
      const std::string what = s.name + " cut at " + std::to_string(length);
      SalvageReport report;
      MoviePtr movie = salvage_movie_bytes(cut, "cut.anim", &report);
      if (length < l.body_data) {
        EXPECT_FALSE(movie) << what;
        EXPECT_FALSE(report.reason.empty()) << what;
        continue;
      }
      ASSERT_TRUE(movie) << what << ": " << report.reason;
      std::size_t whole = 0;
      while (whole < l.deltas.size() && l.deltas[whole].end <= length) ++whole;
      EXPECT_EQ(report.deltas_recovered, static_cast<std::int32_t>(whole)) << what;
      // A delta whose FORM the cut goes through is lost, at the last place.
      const bool through_a_delta = whole < l.deltas.size() && length >= l.deltas[whole].start + 4;
      EXPECT_EQ(report.deltas_lost, through_a_delta ? std::vector<std::int32_t>{static_cast<std::int32_t>(whole)}
                                                    : std::vector<std::int32_t>{})
          << what;
      EXPECT_EQ(report.delta_cut, through_a_delta ? static_cast<std::int32_t>(whole) : -1) << what;
      // Bytes after the ANSQ's entries are not the movie's.
      const bool cut_short = length < l.ansq + 8 + be32(s.bytes, l.ansq + 4) / 4 * 4;
      EXPECT_EQ(report.cut_short, cut_short) << what;
      EXPECT_EQ(report.expected_size, cut_short && be32(s.bytes, 4) + 8u > length ? be32(s.bytes, 4) + 8u : 0u)
          << what;
      const std::vector<Bytes> got = frames_of(*movie);
      if (length < l.picture_end) {
        // The BODY is cut: the rows it holds are the whole movie's.
        EXPECT_TRUE(report.rows_missing > 0 || length + 1 == l.picture_end) << what;
        ASSERT_EQ(got.size(), 1u) << what;
        EXPECT_EQ(report.order, SalvageOrder::stored_deltas);
        continue;
      }
      EXPECT_EQ(report.rows_missing, 0) << what;
      Bytes reference;
      const std::size_t announced = be32(s.bytes, l.ansq + 4) / 4;
      const std::size_t entries = length >= l.ansq + 8 ? std::min(announced, (length - l.ansq - 8) / 4) : 0;
      if (length >= l.ansq + 8 && (entries == announced || entries + 2 >= l.deltas.size() + 1)) {
        // The ANSQ's whole entries, when they give as many frames as the
        // stored order at least.
        EXPECT_EQ(report.order, SalvageOrder::sequence_chunk) << what;
        reference = undamaged(s.bytes, l, l.deltas.size(), cut_sequence(s.bytes, l, entries));
      } else if (length >= l.ansq + 8) {
        EXPECT_EQ(report.order, SalvageOrder::stored_deltas) << what;
        EXPECT_EQ(report.sequence_held, static_cast<std::int32_t>(entries)) << what;
        reference = undamaged(s.bytes, l, whole, stored_order_chunk(s.bytes, l, whole));
      } else {
        EXPECT_EQ(report.order, SalvageOrder::stored_deltas) << what;
        if (whole == 0) {
          EXPECT_EQ(got.size(), 1u) << what;
          continue;
        }
        reference = undamaged(s.bytes, l, whole, stored_order_chunk(s.bytes, l, whole));
      }
      expect_same_frames(got, converted_frames(reference), what);
    }
  }
}

TEST(Salvage, TheRowsACutBodyHoldsAreTheWholePicturesAndTheRestTheDarkestColour) {
  fixture::MovieSource m = fixture::scene_movie(24, 8, 3, 4);
  m.packed = false;
  std::vector<fixture::Rgb> palette = fixture::rainbow_palette(8);
  palette[5] = {0, 0, 0};
  palette[0] = {40, 40, 40};
  m.palette = palette;
  const Bytes whole = fixture::write_movie(m);
  const Layout l = layout_of(whole);
  const std::size_t row = 3 * 4;  // three planes of 4 bytes
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(l.body_data + 5 * row + 7));
  SalvageReport report;
  MoviePtr movie = salvage_movie_bytes(cut, "cut.anim", &report);
  ASSERT_TRUE(movie);
  EXPECT_EQ(report.rows, 8);
  EXPECT_EQ(report.rows_missing, 3);
  EXPECT_EQ(report.fill_colour, 5);
  const std::vector<Bytes> got = frames_of(*movie);
  const std::vector<Bytes> want = converted_frames(whole);
  ASSERT_EQ(got.size(), 1u);
  // Bottom-up rows of 24 x 3 bytes, no padding: rows 0-4 from the top are
  // the last five rows of the image.
  const std::size_t stride = 24 * 3;
  for (std::size_t y = 0; y < 8; ++y) {
    const std::size_t at = (7 - y) * stride;
    const Bytes got_row(got[0].begin() + static_cast<std::ptrdiff_t>(at), got[0].begin() + static_cast<std::ptrdiff_t>(at + stride));
    if (y < 5) {
      EXPECT_TRUE(got_row == Bytes(want[0].begin() + static_cast<std::ptrdiff_t>(at), want[0].begin() + static_cast<std::ptrdiff_t>(at + stride))) << y;
    } else {
      EXPECT_TRUE(got_row == Bytes(stride, 0)) << y;
    }
  }
  EXPECT_NE(salvage_summary_lines(*movie, report).find("5 of 8 rows"), std::string::npos);
}

TEST(Salvage, ALostDeltaKeepsItsPlaceAndTheSequenceStillPlays) {
  for (const Sample& s : samples()) {
    const Layout l = layout_of(s.bytes);
    if (l.deltas.size() < 3) continue;
    const std::size_t lost = l.deltas.size() / 2;
    // An empty DLTA in the undamaged copy does what a lost delta does.
    Bytes reference(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(l.deltas[lost].dlta));
    const Bytes empty{'D', 'L', 'T', 'A', 0, 0, 0, 0};
    reference.insert(reference.end(), empty.begin(), empty.end());
    put_be32(reference, l.deltas[lost].start + 4, static_cast<std::uint32_t>(reference.size() - l.deltas[lost].start - 8));
    reference.insert(reference.end(), s.bytes.begin() + static_cast<std::ptrdiff_t>(l.deltas[lost].end), s.bytes.end());
    const std::vector<Bytes> want = converted_frames(reference);

    struct Damage {
      const char* what;
      std::size_t at;
    };
    for (const Damage d : {Damage{"its FORM", l.deltas[lost].start}, Damage{"its ANHD", l.deltas[lost].anhd},
                           Damage{"its DLTA", l.deltas[lost].dlta}, Damage{"its ILBM", l.deltas[lost].start + 8}}) {
      Bytes damaged = s.bytes;
      std::memcpy(&damaged[d.at], "\x7f\x00\xff\x13", 4);
      const std::string what = s.name + ", damage in " + d.what;
      SalvageReport report;
      MoviePtr movie = salvage_movie_bytes(damaged, "damaged.anim", &report);
      ASSERT_TRUE(movie) << what;
      EXPECT_NE(report.load, LOAD_OK) << what;
      EXPECT_TRUE(report.damage_found) << what;
      EXPECT_EQ(report.damage_at, l.deltas[lost].start) << what;
      EXPECT_EQ(report.deltas_lost, std::vector<std::int32_t>{static_cast<std::int32_t>(lost)}) << what;
      EXPECT_EQ(report.deltas_recovered, static_cast<std::int32_t>(l.deltas.size() - 1)) << what;
      EXPECT_EQ(report.order, SalvageOrder::sequence_chunk) << what;
      expect_same_frames(frames_of(*movie), want, what);
    }
  }
}

TEST(Salvage, ALostSequenceChunkPlaysTheStoredDeltasOnceEachForTheirTimes) {
  for (const Sample& s : samples()) {
    const Layout l = layout_of(s.bytes);
    Bytes damaged = s.bytes;
    std::memcpy(&damaged[l.ansq], "ANSX", 4);
    // And a reltime on the second delta, which the stored order takes.
    Bytes with_time = s.bytes;
    if (l.deltas.size() >= 2 && be32(with_time, l.deltas[1].anhd + 4) >= 18) {
      put_be32(with_time, l.deltas[1].anhd + 8 + 14, 7);
      put_be32(damaged, l.deltas[1].anhd + 8 + 14, 7);
    }
    const Layout timed = layout_of(with_time);
    SalvageReport report;
    MoviePtr movie = salvage_movie_bytes(damaged, "damaged.anim", &report);
    ASSERT_TRUE(movie) << s.name;
    EXPECT_EQ(report.order, SalvageOrder::stored_deltas) << s.name;
    EXPECT_EQ(report.damage_at, l.ansq) << s.name;
    const Bytes reference = undamaged(with_time, timed, l.deltas.size(), stored_order_chunk(with_time, timed, l.deltas.size()));
    expect_same_frames(frames_of(*movie), converted_frames(reference), s.name);
    EXPECT_EQ(frame_count(*movie), static_cast<std::int64_t>(l.deltas.size()) + 1);
    if (l.deltas.size() >= 3) {
      EXPECT_EQ(sequence_entry(*movie, 0).duration, 7) << s.name;
    }
  }
}

TEST(Salvage, NothingIsRecoveredWithoutTheHeaderOrThePicturesStart) {
  const Bytes whole = fixture::write_movie(fixture::scene_movie(16, 4, 2, 4));
  const Layout l = layout_of(whole);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes no_picture = whole;
  std::memcpy(&no_picture[12], "XXXX", 4);
  Bytes no_bmhd = whole;
  std::memcpy(&no_bmhd[24], "XXXX", 4);
  for (const Case& c : {Case{"an empty file", {}}, Case{"the header alone", Bytes(whole.begin(), whole.begin() + 12)},
                        Case{"no FORM ILBM", no_picture}, Case{"no BMHD", no_bmhd},
                        Case{"cut before the BODY", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(l.body_data - 8))}}) {
    SalvageReport report;
    MoviePtr movie = salvage_movie_bytes(c.bytes, "x.anim", &report);
    EXPECT_FALSE(movie) << c.what;
    EXPECT_FALSE(report.recovered) << c.what;
    EXPECT_FALSE(report.reason.empty()) << c.what;
    EXPECT_EQ(report.reason.find('\n'), std::string::npos) << c.what;
  }
}

// The program's whole dialogue for a movie whose ANSQ and last delta a cut
// took away, and its listing.
// A frame that cannot be saved ends the run with the converter's line and
// the system's reason; the frames before it are kept.
TEST(Salvage, AFrameThatCannotBeSavedIsToldWithTheSystemsReason) {
  fixture::TempDir dir;
  const std::string movie = dir.file("m.anim");
  fixture::write_file(movie, fixture::write_movie(fixture::scene_movie(16, 4, 2, 6)));
  const std::string base = dir.file("f");
  const std::string taken = base + ".0003.bmp";
  std::filesystem::create_directories(fixture::utf8_path(taken));
  fixture::write_file(fixture::utf8_name(fixture::utf8_path(taken) / "inside"), Bytes{'x'});
  const fixture::RunResult r = fixture::run_program(ANIMJ_SALVAGE, {movie, base}, "y\n");
  EXPECT_EQ(r.exit_status, 1);
#if defined(_WIN32)
  const std::string reason = "permission denied";  // a folder is not replaced by a file
#else
  const std::string reason = "is a directory";
#endif
  const std::string tail = base + ".0001.bmp\n" + base + ".0002.bmp\nUnable to save " + taken + ": " + reason + "\n";
  ASSERT_GE(r.output.size(), tail.size()) << r.output;
  EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail);
  EXPECT_TRUE(std::filesystem::is_regular_file(fixture::utf8_path(base + ".0002.bmp")));
}

TEST(Salvage, TheProgramsDialogueTellsWhatIsRecoveredAndWhatIsLost) {
  fixture::MovieSource m = fixture::scene_movie(16, 4, 2, 6);
  const Bytes whole = fixture::write_movie(m);
  const Layout l = layout_of(whole);
  ASSERT_EQ(l.deltas.size(), 5u);
  const std::size_t cut_at = l.deltas[4].start + 10;
  fixture::TempDir dir;
  const std::string movie = dir.file("half.anim");
  fixture::write_file(movie, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut_at)));
  const std::string base = dir.file("f");
  const fixture::RunResult r = fixture::run_program(ANIMJ_SALVAGE, {movie, base}, "y\n");
  EXPECT_EQ(r.exit_status, 0);
  const std::string at = std::to_string(l.deltas[4].start), size = std::to_string(cut_at);
  const std::string expected = std::to_string(be32(whole, 4) + 8), missing = std::to_string(whole.size() - cut_at);
  EXPECT_EQ(r.output, "\n16 x 4, 2 planes, indexed color \n5 deltas, 5 frames\n"
                      "The movie is damaged from byte " + at + " (the file ends at byte " + size +
                      ", inside the delta that starts at byte " + at + ").\n"
                      "Its FORM header gives " + expected + " bytes: the last " + missing +
                      " are missing, with the rest of delta 5, the ANSQ chunk and any deltas after delta 5.\n"
                      "Recovered: the first picture; 4 of 5 deltas (lost: 5, which the end of the file cut).\n"
                      "The ANSQ chunk is lost: order and timing are taken from the stored deltas, each once.\n"
                      "\nAbout to create 5 BMP files.\nIs that OK? (y/n) " +
                      base + ".0001.bmp\n" + base + ".0002.bmp\n" + base + ".0003.bmp\n" + base + ".0004.bmp\n" +
                      base + ".0005.bmp\n");
  EXPECT_EQ(r.errors, "");
  // The listing's lines end as the system ends a text line.
#if defined(_WIN32)
  const std::string end = "\r\n";
#else
  const std::string end = "\n";
#endif
  EXPECT_EQ(fixture::read_text_file(base + "_ansq.txt"), "   1     *     2" + end + "   2     0     2" + end +
                                                           "   3     1     1" + end + "   4     2     1" + end +
                                                           "   5     3     1" + end);
}

namespace {

// bouncing.anim with its deltas `from` to `to` (from 0) made empty, as a
// salvage that lost them plays them.
Bytes with_empty_deltas(const Bytes& m, const Layout& l, std::size_t from, std::size_t to) {
  Bytes r(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(l.deltas[from].start));
  for (std::size_t k = from; k <= to; ++k) {
    const std::size_t start = r.size();
    r.insert(r.end(), m.begin() + static_cast<std::ptrdiff_t>(l.deltas[k].start),
             m.begin() + static_cast<std::ptrdiff_t>(l.deltas[k].dlta));
    const Bytes empty{'D', 'L', 'T', 'A', 0, 0, 0, 0};
    r.insert(r.end(), empty.begin(), empty.end());
    put_be32(r, start + 4, static_cast<std::uint32_t>(r.size() - start - 8));
  }
  r.insert(r.end(), m.begin() + static_cast<std::ptrdiff_t>(l.deltas[to].end), m.end());
  return r;
}

// The four bytes at `at` as the load's words quote them.
std::string failure_text_of(const Bytes& m, std::size_t at) {
  std::string text = "\"";
  for (std::size_t i = at; i < at + 4; ++i) {
    char hex[5];
    const bool plain = m[i] >= 0x20 && m[i] < 0x7F && m[i] != '"' && m[i] != '\\';
    std::snprintf(hex, sizeof hex, plain ? "%c" : "\\x%02X", m[i]);
    text += hex;
  }
  return text + "\"";
}

std::vector<Bytes> first_frames(std::vector<Bytes> frames, std::size_t n) {
  frames.resize(std::min(n, frames.size()));
  return frames;
}

}  // namespace

// What a damaged copy of bouncing.anim lost, told whole: cuts before the
// ANSQ, inside a delta, inside the ANSQ's header and its last entry; five
// deltas spoiled in a row; a bad disk block inside a delta's data. Each
// with the lines the faces print, the report's figures and the frames.
TEST(Salvage, ADamagedCopyOfTheExampleTellsWhatItLost) {
  const Bytes whole = fixture::read_file(std::string(ANIMJ_SOURCE_DIR) + "/examples/bouncing.anim");
  const Layout l = layout_of(whole);
  ASSERT_EQ(whole.size(), 101638u);
  ASSERT_EQ(l.deltas.size(), 13u);
  ASSERT_EQ(l.ansq, 101542u);
  const std::vector<Bytes> all = converted_frames(whole);
  ASSERT_EQ(all.size(), 24u);
  const auto cut = [&](std::size_t n) { return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)); };
  const std::vector<Bytes> stored_13 = converted_frames(undamaged(whole, l, 13, stored_order_chunk(whole, l, 13)));

  Bytes spoiled = whole;
  std::uint32_t seed = 12345;
  for (std::size_t at = l.deltas[3].start; at < l.deltas[7].end; ++at) {
    seed = seed * 1103515245u + 12345u;
    spoiled[at] = static_cast<std::uint8_t>(seed >> 16);
  }
  Bytes block = whole;
  std::fill_n(block.begin() + 20000, 512, std::uint8_t{0});

  const std::string form = "Its FORM header gives 101638 bytes: the last ";
  const std::string no_ansq = "The ANSQ chunk is lost: order and timing are taken from the stored deltas, each once.\n";
  struct Case {
    const char* name;
    Bytes bytes;
    std::string lines;
    std::vector<Bytes> frames;
    std::vector<std::int32_t> lost;
    std::int32_t delta_cut;
    bool cut_short;
    SalvageOrder order;
    std::uint64_t damage_at;
    std::vector<std::pair<std::int32_t, std::uint64_t>> damaged;
  };
  const std::vector<Case> cases = {
      {"cut after delta 1", cut(14884),
       "The movie is damaged: it is cut short at byte 14884 (the file ends at byte 14884, before the ANSQ chunk).\n" +
           form + "86754 are missing, with the ANSQ chunk and any deltas after delta 1.\n"
                  "Recovered: the first picture; 1 of 1 delta.\n" + no_ansq,
       first_frames(all, 2), {}, -1, true, SalvageOrder::stored_deltas, 14884, {}},
      {"cut inside delta 8", cut(60000),
       "The movie is damaged from byte 58754 (the file ends at byte 60000, inside the delta that starts at byte "
       "58754).\n" + form + "41638 are missing, with the rest of delta 8, the ANSQ chunk and any deltas after delta 8.\n"
       "Recovered: the first picture; 7 of 8 deltas (lost: 8, which the end of the file cut).\n" + no_ansq,
       converted_frames(undamaged(whole, l, 7, stored_order_chunk(whole, l, 7))), {7}, 7, true,
       SalvageOrder::stored_deltas, 58754, {}},
      {"cut before the ANSQ", cut(101542),
       "The movie is damaged: it is cut short at byte 101542 (the file ends at byte 101542, before the ANSQ chunk).\n" +
           form + "96 are missing, with the ANSQ chunk and any deltas after delta 13.\n"
                  "Recovered: the first picture; 13 of 13 deltas.\n" + no_ansq,
       stored_13, {}, -1, true, SalvageOrder::stored_deltas, 101542, {}},
      {"cut after the ANSQ's header", cut(101550),
       "The movie is damaged: it is cut short at byte 101550 (the file ends at byte 101550, only 8 bytes after delta 13 "
       "(the reader needs at least 16 there)).\n" + form + "88 are missing, with the ANSQ chunk's last 22 entries.\n"
       "Recovered: the first picture; 13 of 13 deltas.\n"
       "The ANSQ chunk is cut short, and its whole entries give fewer frames than the stored deltas: order and timing "
       "are taken from the stored deltas, each once (it holds 0 of its 22 entries whole).\n",
       stored_13, {}, -1, true, SalvageOrder::stored_deltas, 101550, {}},
      {"one byte short", cut(101637),
       "The movie is damaged from byte 101634 (the converter loads it all the same).\n" + form +
           "byte is missing, with the end of the ANSQ chunk's last entry.\n"
           "Recovered: the first picture; 13 of 13 deltas.\n"
           "Order and timing from the ANSQ chunk: the 21 of its 22 entries that the file holds whole (entry 22 is cut "
           "after 3 of its 4 bytes); they give more frames than the stored deltas.\n",
       first_frames(all, 23), {}, -1, true, SalvageOrder::sequence_chunk, 101634, {}},
      {"deltas 4 to 8 spoiled", spoiled,
       "The movie is damaged from byte 29564 (found " + failure_text_of(spoiled, 29564) +
           " at byte 29564 where the ANSQ chunk should be).\n"
           "Recovered: the first picture; 8 of 13 deltas (lost: 4, 5, 6, 7, 8; each shows the frame before).\n"
           "The damage from byte 29564 to byte 66472 held deltas 4 to 8 (5 deltas, counted from the ANSQ chunk's "
           "entries).\n"
           "Order and timing from the ANSQ chunk: 22 entries.\n",
       converted_frames(with_empty_deltas(whole, l, 3, 7)), {3, 4, 5, 6, 7}, -1, false, SalvageOrder::sequence_chunk,
       29564, {}},
      {"512 zero bytes at byte 20000", block,
       "The movie is damaged from byte 20238 (the converter loads it all the same).\n"
       "Delta 2 ends at byte 20238, 2276 bytes before its size: it is applied only as far as it is sound, as the "
       "converter applies it.\n",
       converted_frames(block), {}, -1, false, SalvageOrder::sequence_chunk, 20238, {{1, 20238}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SalvageReport report;
    MoviePtr movie = salvage_movie_bytes(c.bytes, "bouncing.anim", &report);
    ASSERT_TRUE(movie);
    EXPECT_EQ(salvage_summary_lines(*movie, report), c.lines);
    EXPECT_TRUE(report.damage_found);
    EXPECT_EQ(report.damage_at, c.damage_at);
    EXPECT_EQ(report.deltas_lost, c.lost);
    EXPECT_EQ(report.delta_cut, c.delta_cut);
    EXPECT_EQ(report.cut_short, c.cut_short);
    EXPECT_EQ(report.expected_size, c.cut_short ? 101638u : 0u);
    EXPECT_EQ(report.order, c.order);
    std::vector<std::pair<std::int32_t, std::uint64_t>> damaged;
    for (const DamagedDelta& d : report.deltas_damaged) damaged.emplace_back(d.index, d.at);
    EXPECT_EQ(damaged, c.damaged);
    EXPECT_EQ(report.frames, static_cast<std::int64_t>(c.frames.size()));
    expect_same_frames(frames_of(*movie), c.frames, c.name);
  }
  // The bad block changes 11 of the 24 frames; the frames are the
  // converter's own, which applies the damaged delta as far as it is sound.
  const std::vector<Bytes> blocked = converted_frames(block);
  ASSERT_EQ(blocked.size(), 24u);
  EXPECT_EQ(std::inner_product(blocked.begin(), blocked.end(), all.begin(), 0, std::plus<>(),
                               [](const Bytes& a, const Bytes& b) { return a == b ? 0 : 1; }),
            11);
}

namespace {

// This test's own walk of an ANIM-J delta's blocks on a picture of
// `back_size` bytes: true when they go wrong (a block of no known type, a
// block or entry past the data or the picture, or an end word with data
// that is not all zero after it, up to the size).
bool walk_goes_wrong(const std::uint8_t* d, std::size_t size, std::size_t padded_size, std::size_t planes,
                     std::size_t row_bytes, std::size_t back_size) {
  std::size_t p = 0;
  const auto word = [&](std::size_t at, std::size_t* v) {
    if (at + 2 > padded_size) return false;
    *v = std::size_t{d[at]} << 8 | d[at + 1];
    return true;
  };
  while (p < size) {
    std::size_t type = 0, x = 0, rows = 0, bytes = 1, count = 0;
    if (!word(p, &type)) return true;
    if (type == 0) {
      for (std::size_t i = p + 2; i < size; ++i) {
        if (d[i] != 0) return true;
      }
      return false;
    }
    if (type != 1 && type != 2) return true;
    if (!word(p + 2, &x) || !word(p + 4, &rows)) return true;
    p += 6;
    if (type == 2) {
      if (!word(p, &bytes)) return true;
      p += 2;
    }
    if (!word(p, &count)) return true;
    p += 2;
    for (std::size_t e = 0; e < count; ++e) {
      std::size_t position = 0;
      if (!word(p, &position)) return true;
      p += 2;
      const std::size_t n = rows * planes * bytes;
      if (n == 0) continue;
      const std::size_t first = position / row_bytes * planes * row_bytes + position % row_bytes;
      if (first + (rows * planes - 1) * row_bytes + bytes > back_size || p + n > padded_size) return true;
      p += n;
    }
    if ((count & rows & bytes & planes & 1) != 0) ++p;
  }
  return false;
}

}  // namespace

// A bad block of 512 zero bytes at steps through every delta of the
// example: the deltas listed as applied in part are exactly those whose
// blocks, as this test walks them, go wrong, and the salvage reports
// damage exactly when there are some.
TEST(Salvage, ABadBlockInsideADeltaIsFoundWheneverItsBlocksShowIt) {
  const Bytes whole = fixture::read_file(std::string(ANIMJ_SOURCE_DIR) + "/examples/bouncing.anim");
  const Layout l = layout_of(whole);
  const std::size_t planes = 5, row_bytes = 40, back_size = 200 * planes * row_bytes;
  int found = 0, unseen = 0;
  for (std::size_t at = l.deltas[0].start; at + 512 < l.ansq; at += 1499) {
    Bytes damaged = whole;
    std::fill_n(damaged.begin() + static_cast<std::ptrdiff_t>(at), 512, std::uint8_t{0});
    LoadResult code = LOAD_OK;
    MoviePtr movie = load_movie_bytes(damaged, "block.anim", &code);
    if (!movie) continue;  // the block took a chunk header: the salvage's business
    std::vector<std::int32_t> want;
    for (std::size_t k = 0; k < l.deltas.size(); ++k) {
      const std::size_t data = l.deltas[k].dlta + 8, size = be32(damaged, l.deltas[k].dlta + 4);
      if (walk_goes_wrong(&damaged[data], size, padded(static_cast<std::uint32_t>(size)), planes, row_bytes, back_size)) {
        want.push_back(static_cast<std::int32_t>(k));
      }
    }
    std::vector<std::int32_t> got;
    for (const DamagedDelta& d : damaged_deltas(*movie)) {
      got.push_back(d.index);
      EXPECT_GE(d.at, at) << "the walk goes wrong where the block is, or after it";
    }
    EXPECT_EQ(got, want) << "512 zero bytes at " << at;
    (got.empty() ? unseen : found) += 1;
    SalvageReport report;
    MoviePtr salvaged = salvage_movie_bytes(damaged, "block.anim", &report);
    ASSERT_TRUE(salvaged);
    EXPECT_EQ(report.damage_found, !got.empty()) << at;
  }
  // Most blocks break a delta's walk; some fall inside entries' data alone.
  EXPECT_GT(found, 20);
  EXPECT_GT(unseen, 0);
}
