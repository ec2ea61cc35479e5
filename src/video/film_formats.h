// The kinds of film, in one table: the extensions that ask for each, and
// the encoder, muxer, pixels and fixed options each is made with. The
// options are the library's "key=value:key=value" lists; the settings that
// depend on the film (an MP4's timescale, a GIF's frames stored whole)
// are added by the film writer.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "video/film_writer.h"

struct FilmFormat {
  FilmKind kind;
  std::string_view extensions[2];  // in lower case; the second may be empty
  const char* encoder;
  const char* muxer;
  AVPixelFormat pixels;
  const char* encoder_options;
  const char* muxer_options;
};

inline constexpr FilmFormat kFilmFormats[] = {
    {FilmKind::mkv, {"mkv", ""}, "ffv1", "matroska", AV_PIX_FMT_BGR0, "", ""},
    {FilmKind::mp4, {"mp4", ""}, "libx264", "mp4", AV_PIX_FMT_YUV420P, "preset=slow:tune=animation:crf=18",
     "movflags=+faststart"},
    {FilmKind::gif, {"gif", ""}, "gif", "gif", AV_PIX_FMT_PAL8, "", "loop=0"},
    {FilmKind::apng, {"png", "apng"}, "apng", "apng", AV_PIX_FMT_RGB24, "", "plays=0"},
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
