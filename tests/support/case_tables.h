// The tables of cases that the tests share with other checkers (the web
// page's tests read them too): tab-separated lines, a line starting with
// # a comment. Each file's first lines say what its columns hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

// The fields of every line of `path` that is not a comment or empty. A
// file that cannot be read, or a line of another number of fields than
// `columns`, ends the process with a message naming it.
std::vector<std::vector<std::string>> read_table(const std::string& path, std::size_t columns);

// tests/pixel-shape-cases.tsv: a screen and the pixel shape and tick rate
// it gives.
struct ScreenCase {
  std::string name;
  unsigned w = 0, h = 0;
  int page_width = 0, page_height = 0;
  unsigned x_aspect = 0, y_aspect = 0;
  std::optional<std::uint32_t> camg;
  unsigned x = 1, y = 1;
  std::string shape_source;
  unsigned rate = 60;
  std::string rate_source;
};
std::vector<ScreenCase> read_screen_cases(const std::string& path);

// tests/timing-cases.tsv (docs/timing.md): a listing's durations at a rate
// and the times they give.
struct TimingCase {
  std::string name;
  long long rate = 60;
  std::vector<long long> durations;
  std::vector<long long> shown;
  std::vector<long long> starts_us;  // one more than the frames: the end
  std::vector<long long> gif_delays;
};
std::vector<TimingCase> read_timing_cases(const std::string& path);

}  // namespace fixture
