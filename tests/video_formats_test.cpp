// The film maker's table of kinds: the kind a film's name asks for, and
// the usage's lines and the unknown extension's list, both made from the
// table in its order.
#include <gtest/gtest.h>

#include <string>

#include "video/film_formats.h"

namespace {

TEST(FilmFormats, NameGivesItsKindInAnyCase) {
  struct Case {
    const char* name;
    std::optional<FilmKind> want;
  };
  const Case cases[] = {
      {"out.mkv", FilmKind::mkv},       {"OUT.MKV", FilmKind::mkv},     {"a.b/out.Mp4", FilmKind::mp4},
      {"out.gif", FilmKind::gif},       {"out.png", FilmKind::apng},    {"out.APng", FilmKind::apng},
      {"out.avi", std::nullopt},        {"mkv", std::nullopt},          {"films.mkv/out", std::nullopt},
      {"out.", std::nullopt},           {"out.mkv.txt", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(film_kind(c.name), c.want);
  }
}

TEST(FilmFormats, EveryExtensionOfTheTableNamesItsRow) {
  for (const FilmFormat& format : kFilmFormats) {
    for (std::string_view each : format.extensions) {
      if (each.empty()) continue;
      SCOPED_TRACE(std::string(each));
      EXPECT_EQ(film_kind("film." + std::string(each)), format.kind);
      EXPECT_EQ(&film_format(format.kind), &format);
    }
  }
}

TEST(FilmFormats, UnknownExtensionListsTheTablesExtensionsInItsOrder) {
  EXPECT_EQ(film_extensions_listed(), ".mkv, .mp4, .gif, .png or .apng");
}

TEST(FilmFormats, UsageGivesEveryRowInTheTablesOrder) {
  EXPECT_EQ(film_kinds_usage(),
            "  .mkv          lossless (FFV1, RGB): every frame equal to its BMP file\n"
            "  .mp4          H.264 (yuv420p, BT.709, colours tagged) for sharing; an odd\n"
            "                width or height gets one black column or row\n"
            "  .gif          looping forever; delays in hundredths of a second\n"
            "  .png, .apng   animated PNG: lossless, looping forever, delays in ticks\n");
  // Each row's line begins with its extensions, one row after another.
  const std::string usage = film_kinds_usage();
  std::size_t from = 0;
  for (const FilmFormat& format : kFilmFormats) {
    const std::size_t at = usage.find("  " + film_extensions_named(format) + " ", from);
    ASSERT_NE(at, std::string::npos) << film_extensions_named(format);
    EXPECT_TRUE(at == 0 || usage[at - 1] == '\n');
    from = at + 1;
  }
}

}  // namespace
