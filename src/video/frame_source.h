// The frames a film is made of, from either of its sources: a movie,
// played by the core's frame run, or the frames and listing the converter
// wrote for a base name (BASE_ansq.txt, BASE.0001.bmp, ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// A picture as the film writer takes it: rows of blue, green, red bytes,
// `step` bytes from one row to the one below it (negative for a BMP's
// bottom-up rows).
struct Picture {
  const std::uint8_t* top = nullptr;
  std::ptrdiff_t step = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// ---- The listing ---------------------------------------------------------------

// A base name's listing: the ticks each frame is shown (docs/timing.md).
struct Listing {
  std::string name;
  std::vector<std::int64_t> shown;
  std::int64_t total = 0;
  platform::FileIdentity identity;
};

enum class ListingFault { none, missing, unreadable, empty, bad_line, long_duration, long_total };

// What a failed read found: the line at fault, or the system's reason.
struct ListingProblem {
  ListingFault fault = ListingFault::none;
  std::int64_t line = 0;
  std::string reason;
};

// Reads and checks every line of `text`: "N DELTA DURATION", N the line's
// number, DELTA "*" or a whole number (-1 names no delta), DURATION a whole
// number; a line may end in CR LF. A duration of more than
// kLongestFrameTicks, or a total of more than kLongestMovieTicks, is
// refused.
ListingProblem parse_listing(const std::uint8_t* text, std::size_t size, Listing& listing);

// The named listing, read whole, then parsed.
ListingProblem read_listing(const std::string& name, Listing& listing);

// ---- The frames of a base name -------------------------------------------------

// One BMP file, read whole, and the picture in it.
struct BmpFrame {
  platform::LargeBytes bytes;
  Picture picture;
  platform::FileIdentity identity;
};

enum class BmpFault { none, missing, folder, unreadable, damaged };

struct BmpProblem {
  BmpFault fault = BmpFault::none;
  std::string reason;  // the system's (unreadable), or what is wrong (damaged)
};

// Checks a 24-bit uncompressed BMP file's headers and that its rows are all
// there, and sets `picture` to its pixels, which stay in `bytes`.
BmpProblem parse_bmp(const std::uint8_t* bytes, std::size_t size, Picture& picture);

// Reads the named frame whole, then parses it.
BmpProblem read_bmp_frame(const std::string& name, BmpFrame& frame);
