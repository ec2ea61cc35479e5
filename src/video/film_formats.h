// The kinds of film, in one table: the extensions that ask for each, the
// line the usage gives it, and the encoder, muxer, pixels, fixed options,
// size, clock and conversion each is made with. The options are the
// library's "key=value:key=value" lists; the settings that depend on the
// film (an MP4's timescale, a GIF's frames stored whole) are added by the
// film writer. The usage's list of kinds and the words for an unknown
// extension are made from the table, in its order.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "video/film_writer.h"

// The encoded picture's size.
enum class FilmSize {
  picture,  // the picture's own
  even,     // the picture's, each odd side one more (a black edge)
  shown,    // stretched to the pixels' shape (facts/shown_size.h)
};

struct FilmFormat {
  FilmKind kind;
  std::string_view extensions[2];  // in lower case; the second may be empty
  // What the usage says of the kind; a new line goes on under it.
  std::string_view summary;
  const char* encoder;
  const char* muxer;
  AVPixelFormat pixels;
  const char* encoder_options;
  const char* muxer_options;
  FilmSize size;
  bool shape_in_stream;     // the pixels' shape given as the stream's aspect ratio
  bool bt709;               // colours tagged BT.709, limited range, no B-frames
  std::int64_t clock;       // the encoder's ticks a second; 0 for the movie's own
  int conversion;           // libswscale's flags for BGR24 into `pixels`; 0: filled here
  // Every group of pictures starts afresh, so that groups may be encoded
  // side by side, in lanes (film_lanes.h), into the one encoder's stream.
  bool groups_apart;
  // The bytes a packet buffer holds for each pixel, where the encoder asks
  // for room for the worst case before it encodes a picture; 0 where it
  // asks only for what it made (film_lanes.h).
  std::uint32_t worst_packet_per_pixel;
};

inline constexpr FilmFormat kFilmFormats[] = {
    {FilmKind::mkv, {"mkv", ""}, "lossless (FFV1, RGB): every frame equal to its BMP file", "ffv1", "matroska",
     AV_PIX_FMT_BGR0, "", "", FilmSize::picture, true, false, 0, SWS_POINT, true, 148},
    {FilmKind::mp4, {"mp4", ""},
     "H.264 (yuv420p, BT.709, colours tagged) for sharing; an odd\nwidth or height gets one black column or row",
     "libx264", "mp4", AV_PIX_FMT_YUV420P, "preset=slow:tune=animation:crf=18", "movflags=+faststart",
     FilmSize::even, true, true, 0, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, false, 0},
    {FilmKind::gif, {"gif", ""}, "looping forever; delays in hundredths of a second", "gif", "gif", AV_PIX_FMT_PAL8,
     "", "loop=0", FilmSize::shown, false, false, 100, 0, false, 0},
    {FilmKind::apng, {"png", "apng"}, "animated PNG: lossless, looping forever, delays in ticks", "apng", "apng",
     AV_PIX_FMT_RGB24, "", "plays=0", FilmSize::shown, false, false, 0, 0, false, 0},
};

// The row of `kind`.
constexpr const FilmFormat& film_format(FilmKind kind) {
  for (const FilmFormat& format : kFilmFormats) {
    if (format.kind == kind) return format;
  }
  return kFilmFormats[0];
}

// The kind an extension (without its point, in lower case) asks for.
constexpr std::optional<FilmKind> film_kind_for_extension(std::string_view extension) {
  for (const FilmFormat& format : kFilmFormats) {
    for (std::string_view each : format.extensions) {
      if (!each.empty() && each == extension) return format.kind;
    }
  }
  return std::nullopt;
}

// The kind a film's name asks for by its extension, in any case.
inline std::optional<FilmKind> film_kind(const std::string& name) {
  const std::size_t point = name.rfind('.');
  if (point == std::string::npos || name.find('/', point) != std::string::npos) return std::nullopt;
  std::string extension = name.substr(point + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return film_kind_for_extension(extension);
}

// A row's extensions as the usage names them: ".png, .apng".
inline std::string film_extensions_named(const FilmFormat& format) {
  std::string named;
  for (std::string_view each : format.extensions) {
    if (each.empty()) continue;
    if (!named.empty()) named += ", ";
    named.append(".").append(each);
  }
  return named;
}

// Every extension, in the table's order: ".mkv, .mp4, .gif, .png or .apng".
inline std::string film_extensions_listed() {
  // Built by appending in place: string sums give GCC's -Wrestrict a
  // false hit at -O3.
  std::string listed;
  std::string_view last;
  for (const FilmFormat& format : kFilmFormats) {
    for (std::string_view each : format.extensions) {
      if (each.empty()) continue;
      if (!last.empty()) listed.append(listed.empty() ? "" : ", ").append(".").append(last);
      last = each;
    }
  }
  if (!listed.empty()) listed.append(" or ");
  return listed.append(".").append(last);
}

// The usage's lines for the kinds: each row's extensions in a column of
// 14, its summary beside them, the summary's further lines under it.
inline std::string film_kinds_usage() {
  constexpr std::size_t kColumn = 14;
  std::string text;
  for (const FilmFormat& format : kFilmFormats) {
    std::string named = film_extensions_named(format);
    if (named.size() + 1 > kColumn) named += ' ';
    named.resize(std::max(named.size(), kColumn), ' ');
    text.append("  ").append(named);
    for (const char c : format.summary) {
      text += c;
      if (c == '\n') text.append(2 + kColumn, ' ');
    }
    text += '\n';
  }
  return text;
}
