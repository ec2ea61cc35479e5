// The base name of a movie's output files where none is given, worked out
// by hand from the rule of facts/base_name.h. The page's module and the
// folder converter are held to the same names by web/test/names.test.mjs.
#include <gtest/gtest.h>

#include <string>

#include "facts/base_name.h"
#include "facts/texts.h"
#include "output/sequence_listing.h"

namespace {

TEST(BaseName, MakesAMovieNameSafeForAnySystem) {
  const struct {
    std::string file_name;
    std::string base;
  } cases[] = {
      {"walk.anim", "walk"},
      {"walk", "walk"},
      {"dir/sub/walk.anim", "walk"},
      {"C:\\movies\\walk.ANIM", "walk"},
      {"take.2.anim", "take.2"},
      {".anim", ".anim"},
      {"", "movie"},
      {"dir/", "movie"},
      {"tab\there\x7f.anim", "tab_here_"},
      {"a:b*c?d\"e<f>g|h.anim", "a_b_c_d_e_f_g_h"},
      {"c1\xc2\x85" "control.anim", "c1_control"},
      {"caf\xc3\xa9 \xe2\x9c\x93.anim", "caf\xc3\xa9 \xe2\x9c\x93"},
      {"evil\xe2\x80\xae" "gpj.anim", "evil_gpj"},
      // Never "." or "..", never empty, never ending in a point or a space.
      {"...anim", "movie"},
      {"..anim", "movie"},
      {" .anim", "movie"},
      {"trailing dot..anim", "trailing dot"},
      {"spaces and points . . .anim", "spaces and points"},
      {"..", "movie"},
      {"dir/.", "movie"},
      {".hidden.anim", ".hidden"},
      // Windows' device names, before a first point and trailing spaces.
      {"con.anim", "_con"},
      {"NUL.anim", "_NUL"},
      {"com1.anim", "_com1"},
      {"Lpt9.anim", "_Lpt9"},
      {"aux.take.2.anim", "_aux.take.2"},
      {"prn .anim", "_prn"},
      {"conout$.anim", "_conout$"},
      {"console.anim", "console"},
      {"com10.anim", "com10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_name);
    EXPECT_EQ(movie_base_name(c.file_name), c.base);
  }
}

TEST(BaseName, ALongNameIsCutAtACharacterSoThatEveryFrameNameFits) {
  const struct {
    std::string name;
    std::string base;
  } cases[] = {
      {std::string(240, 'b'), std::string(240, 'b')},
      {std::string(241, 'b'), std::string(240, 'b')},
      // Spaces and points where the cut falls are dropped too.
      {std::string(230, 'a') + std::string(20, ' ') + "z", std::string(230, 'a')},
      {std::string(239, 'a') + ". z", std::string(239, 'a')},
      // A device name revealed by the cut, and one given its '_' at the limit.
      {"con" + std::string(300, ' ') + "z", "_con"},
      {"con." + std::string(300, 'c'), "_con." + std::string(235, 'c')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    const std::string base = movie_base_name(c.name + ".anim");
    EXPECT_EQ(base, c.base);
    EXPECT_LE(make_frame_name(base, 2147483647).size(), 255u);
    EXPECT_LE(make_listing_name(base).size(), 255u);
  }
  // A two-byte letter across the cut is left out whole.
  std::string accented = "x";
  for (int i = 0; i < 126; ++i) accented += "\xc3\xa9";
  const std::string base = movie_base_name(accented + ".anim");
  EXPECT_EQ(base, accented.substr(0, 239));
  EXPECT_LE(make_frame_name(base, 2147483647).size(), 255u);
}

}  // namespace
