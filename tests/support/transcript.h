// The program's console texts, written out from the formats the program
// must follow, for whole-transcript comparisons.
#pragma once

#include <cstdint>
#include <string>

namespace fixture {

// The four lines of a failed load: the opening line, the movie's name,
// the reason (a whole line, "\n" included), the closing line.
inline std::string load_failure_text(const std::string& movie_file, const std::string& reason_line) {
  return "An error occurred while trying to load the movie file\n" + movie_file + "\n" + reason_line +
         "The error may indicate that the movie file is corrupt.\n";
}

// The first summary line without its line end: size, planes and mode word
// (HAM before Extra Halfbright), then "interlaced" when bit 0x4 is set.
inline std::string size_line(unsigned w, unsigned h, unsigned planes, std::uint32_t camg) {
  std::string mode = "indexed color ";
  if (camg & 0x800) {
    mode = "HAM ";
  } else if (camg & 0x80) {
    mode = "Extra Halfbright ";
  }
  if (camg & 0x4) mode += "interlaced";
  return std::to_string(w) + " x " + std::to_string(h) + ", " + std::to_string(planes) + " planes, " + mode;
}

// The summary and the prompt, up to the answer.
inline std::string summary_text(const std::string& size, long long deltas, long long frames) {
  return "\n" + size + "\n" + std::to_string(deltas) + " deltas, " + std::to_string(frames) +
         " frames\n\nAbout to create " + std::to_string(frames) + " BMP files.\nIs that OK? (y/n) ";
}

// The file name of frame k: the base, a point, the number with at least
// four digits, ".bmp".
template <typename Number>
std::string frame_name(const std::string& base, Number k) {
  std::string number = std::to_string(k);
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  return base + "." + number + ".bmp";
}

// The console lines of frames from to to: each name and a line feed.
inline std::string frame_name_lines(const std::string& base, int from, int to) {
  std::string lines;
  for (int k = from; k <= to; ++k) lines += frame_name(base, k) + "\n";
  return lines;
}

}  // namespace fixture
