// Writes small movies of every kind as the fuzzers' seed corpus.
//   make-fuzz-seeds <directory>
#include <cstdio>
#include <string>

#include "support/frames.h"
#include "support/files.h"

using namespace fixture;

// Turns a table of movie descriptions into .anim files in the directory given as the sole
// argument. Each row is copied into a fresh MovieSource, given a palette and generated frames,
// then encoded by write_movie and written before the next row starts, so no settings carry over
// between seeds.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: %s <directory>\n", argv[0]);
    return 2;
  }
  // Rows fill these fields by position, so reordering them changes the table's meaning; swapping
  // palette with packed, or masking with frames, would still compile.
  struct Seed {
    const char* name;
    unsigned w, h, planes;
    // Empty is distinct from a value of 0 and is passed on to the movie as empty.
    std::optional<std::uint32_t> camg;
    bool palette, packed;
    unsigned masking, frames;
    bool end_words;
  };
  const Seed seeds[] = {
      {"indexed1", 16, 4, 1, std::nullopt, true, true, 0, 3, true},
      {"indexed5-odd-width", 21, 5, 5, std::nullopt, true, true, 0, 4, true},
      {"grey8", 24, 3, 8, std::nullopt, false, true, 0, 3, false},
      {"plain-masked", 20, 4, 3, 0x4, true, false, 1, 4, true},
      {"packed-masked", 32, 3, 2, std::nullopt, true, true, 1, 3, true},
      {"ehb", 16, 4, 6, 0x80, true, true, 0, 4, true},
      {"ham6", 17, 4, 6, 0x800, true, true, 0, 4, true},
      {"ham8", 18, 3, 8, 0x884, true, true, 0, 3, false},
      {"no-planes", 8, 2, 0, std::nullopt, false, true, 0, 2, true},
      // Wide rows, so that the wide paths (eight byte columns at a time,
      // the row comparisons) are reached from the start.
      {"wide64-indexed", 64, 6, 4, std::nullopt, true, true, 0, 4, true},
      {"wide64-ehb", 64, 5, 6, 0x80, true, true, 0, 4, true},
      {"wide64-ham6", 64, 5, 6, 0x800, true, true, 0, 4, true},
      {"wide64-ham8", 64, 5, 8, 0x800, true, true, 0, 4, true},
      {"wide320-indexed", 320, 4, 8, std::nullopt, true, true, 0, 4, true},
      {"wide320-ehb", 320, 4, 6, 0x80, true, true, 0, 4, true},
      {"wide320-ham6", 320, 4, 6, 0x800, true, true, 0, 4, true},
      {"wide320-ham8", 320, 3, 8, 0x800, true, true, 0, 4, true},
      {"wide640-indexed", 640, 3, 5, std::nullopt, true, true, 0, 4, true},
      {"wide640-ehb", 640, 3, 6, 0x80, true, true, 0, 3, true},
      {"wide640-ham6", 640, 3, 6, 0x800, true, true, 0, 3, true},
      {"wide640-ham8", 640, 2, 8, 0x804, true, true, 0, 3, true},
  };
  for (const Seed& s : seeds) {
    MovieSource m;
    m.width = s.w;
    m.height = s.h;
    m.planes = s.planes;
    m.camg = s.camg;
    m.packed = s.packed;
    m.masking = s.masking;
    m.end_words = s.end_words;
    // The optional is tested before it is dereferenced. Bit 0x80 forces 32 colours, even with 8
    // planes as in ham8; otherwise 5 planes give 32, 6 give 64, and 8 give 256 % 65 = 61.
    if (s.palette) m.palette = rainbow_palette(s.camg && (*s.camg & 0x80) ? 32 : (1u << s.planes) % 65);
    m.frames = scene_frames(s.w, s.h, 1u << s.planes, s.frames);
    // Four generated frames become five, in the order 0, 1, 2, 3, 1; seeds with two or three
    // frames stay as they are.
    if (s.frames >= 4) m.frames.push_back(m.frames[1]);  // a sequence that reuses a delta
    // The name is the whole file stem, so it must be unique within the table.
    write_file(std::string(argv[1]) + "/" + s.name + ".anim", write_movie(m));
  }
  return 0;
}
