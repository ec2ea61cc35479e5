// The benchmark movies, 640 x 400 in 8 planes, 256 colours:
//   coherent   shapes moving over a gradient, each delta encoded from frame
//              n - 2 to frame n by the fixture writer, so that a part of
//              the rows changes, as in real animations;
//   scattered  the worst case: every delta stores blocks of random bytes at
//              random places, so that the even and the odd frames drift
//              apart and consecutive frames differ in almost every row;
//   balls      six balls moving over a textured background, each delta from
//              frame n - 2 to frame n storing, for every row that changed,
//              one block from its first to its last changed byte column (a
//              common way for an encoder to cover a row): a few per cent of
//              the pixels change, often in two places far apart on a row.
#pragma once

#include "support/iff.h"

namespace fixture {

Bytes coherent_movie(unsigned frames);
Bytes scattered_movie(unsigned frames);
Bytes balls_movie(unsigned frames);

}  // namespace fixture
