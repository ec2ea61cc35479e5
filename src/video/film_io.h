// The film's file as the muxer sees it: an I/O context of our own over the
// platform's new file (platform.h). Every write is checked and the first
// failure's reason kept; seeks go back to fill in headers (Matroska's
// duration and cues); the second pass that puts an MP4's index first
// reads the file back through the same descriptor. Once the film is
// complete, the file takes its final name whole.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <string>

#include "platform/platform.h"

struct FilmFile {
  bool created = false;
  bool discarding = false;  // a film given up: what the muxer writes goes nowhere
  std::uint64_t position = 0;  // the write position and the size, as we wrote them
  std::uint64_t size = 0;
  int write_error = 0;  // the first failed write's errno
  AVIOContext* io = nullptr;

  FilmFile() = default;
  ~FilmFile();  // frees the context and removes a file not placed
  FilmFile(const FilmFile&) = delete;
  FilmFile& operator=(const FilmFile&) = delete;
};

// Lets `format` open the file again, for reading only (an MP4's second
// pass), through `file`.
void let_muxer_read_film(FilmFile& file, AVFormatContext* format);

// Creates the new file beside `output`. Returns 1, or 0 with `failure`
// saying why.
int create_film_file(FilmFile& file, const std::string& output, std::string& failure);

// Gives `format` the context it writes the created file through. Returns
// 0, or the library's error.
int start_film_io(FilmFile& file, AVFormatContext* format);

// Frees the context once the trailer is written and closes the file.
// Returns 1, or 0 with `failure` saying why.
int close_film_file(FilmFile& file, AVFormatContext* format, std::string& failure);

// Renames the closed file over the final name, unless that name leads to
// `keep`. Returns 1 once the film is in place, or 0 with `failure` saying
// why; the file is then still to be removed.
int place_film_file(FilmFile& file, const platform::FileIdentity& keep, std::string& failure);
