// The base name of a movie's output files where the user gives none: the
// page's ZIP entries and folders, and the folder converter's frames. One
// rule, so that one movie gets the same file names from every face:
//
//   1. the last component of the file name (after the last '/' or '\');
//   2. its extension dropped: from its last point on, unless that point is
//      its first character;
//   3. every control character (C1 included), every mark that turns the
//      direction of text (U+061C, U+200E, U+200F, U+202A to U+202E,
//      U+2066 to U+2069) and each of / \ : * ? " < > | made '_';
//   4. the points and spaces at its end dropped (Windows cannot create a
//      name that ends in either, and "." and ".." name folders);
//   5. cut at a character's start to 240 bytes, so that every frame name
//      (".2147483647.bmp" at most) and the listing's stay within the 255
//      bytes a file name may have, and the points and spaces then at its
//      end dropped again;
//   6. "movie" where nothing is left;
//   7. a leading '_' for a name Windows takes for a device (CON, PRN, AUX,
//      NUL, CONIN$, CONOUT$, COM0 to COM9, LPT0 to LPT9, in any case,
//      before a first point, trailing spaces aside), and cut again as in 5
//      where that makes it too long.
//
// So "walk.anim" gives "walk", "con.anim" "_con", "trailing dot..anim"
// "trailing dot", and "...anim", "..anim" and " .anim" give "movie". The
// frame and listing names are then make_frame_name and make_listing_name
// of that base (texts.h).
#pragma once

#include <cstddef>
#include <string>

std::string movie_base_name(const std::string& file_name);

// The longest base the rule gives, in bytes.
inline constexpr std::size_t kLongestBaseName = 240;
