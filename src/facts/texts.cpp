// What the program says of a movie (texts.h).
#include "facts/texts.h"

#include <cstdio>

const char* load_reason_line(LoadResult code) {
  switch (code) {
    case LOAD_NO_MEMORY: return "Memory allocation failed.\n";
    case LOAD_CANT_OPEN: return "Unable to open the file.\n";
    case LOAD_NOT_ANIM: return "The file isn't an IFF ANIM.\n";
    case LOAD_BAD_FIRST_FRAME: return "The first frame wasn't found or wasn't valid.\n";
    case LOAD_NO_BMHD: return "The bitmap header (BMHD) wasn't found.\n";
    case LOAD_NO_BODY: return "The pixels (BODY) of the first frame weren't found.\n";
    case LOAD_TOO_MANY_PLANES: return "The number of bitplanes (more than 8) isn't supported.\n";
    case LOAD_NO_DELTAS: return "Unable to count the delta chunks.\n";
    case LOAD_BAD_DELTA: return "Unable to read the delta chunks.\n";
    case LOAD_NO_ANSQ: return "The animation sequence (ANSQ) chunk wasn't found.\n";
    case LOAD_UNDECODABLE: return "The first frame couldn't be decoded.\n";
    case LOAD_OK: break;
  }
  return "";
}

std::string load_failure_text(const std::string& movie_file, LoadResult code) {
  return "An error occurred while trying to load the movie file\n" + movie_file + "\n" + load_reason_line(code) +
         "The error may indicate that the movie file is corrupt.\n";
}

std::string load_failure_report(const std::string& movie_file, LoadResult code, const std::string& detail) {
  std::string text = load_failure_text(movie_file, code);
  if (!detail.empty()) text += detail + "\n";
  return text;
}

const char* mode_name(std::uint32_t view_modes) {
  if ((view_modes & MODE_HAM) != 0) return "HAM";
  if ((view_modes & MODE_EXTRA_HALFBRITE) != 0) return "Extra Halfbright";
  return "indexed color";
}

std::string movie_summary_text(const Movie& movie) {
  char line[160];
  std::snprintf(line, sizeof line, "\n%u x %u, %u planes, %s ", unsigned{movie.bmhd.w}, unsigned{movie.bmhd.h},
                unsigned{movie.bmhd.nPlanes}, mode_name(movie.view_modes));
  std::string text = line;
  if ((movie.view_modes & MODE_INTERLACE) != 0) text += "interlaced";
  std::snprintf(line, sizeof line, "\n%d deltas, %lld frames\n", movie.delta_count,
                static_cast<long long>(frame_count(movie)));
  return text + line;
}

std::string salvage_refusal_text(const std::string& name, const std::string& reason) {
  return "\nNothing can be recovered from " + name + ":\n" + reason + "\n";
}

std::string make_frame_name(const std::string& outfile_spec, std::int64_t frame) {
  char number[32];
  std::snprintf(number, sizeof number, ".%04lld.bmp", static_cast<long long>(frame));
  return outfile_spec + number;
}
