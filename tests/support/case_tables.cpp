#include "support/case_tables.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/files.h"

namespace fixture {

namespace {

[[noreturn]] void bad_table(const std::string& path, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", path.c_str(), what.c_str());
  std::abort();
}

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator)) fields.push_back(field);
  if (!line.empty() && line.back() == separator) fields.emplace_back();
  return fields;
}

long long number(const std::string& path, const std::string& text, int base = 10) {
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, base);
  if (text.empty() || *end != '\0') bad_table(path, "\"" + text + "\" is not a number");
  return value;
}

std::vector<long long> numbers(const std::string& path, const std::string& text) {
  std::vector<long long> values;
  for (const std::string& word : split(text, ' ')) values.push_back(number(path, word));
  return values;
}

}  // namespace

std::vector<std::vector<std::string>> read_table(const std::string& path, std::size_t columns) {
  if (!std::filesystem::is_regular_file(utf8_path(path))) bad_table(path, "cannot be read");
  const std::string text = read_text_file(path);
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields = split(line, '\t');
    if (fields.size() != columns) bad_table(path, "a line of " + std::to_string(fields.size()) + " fields: " + line);
    rows.push_back(std::move(fields));
  }
  return rows;
}

std::vector<ScreenCase> read_screen_cases(const std::string& path) {
  std::vector<ScreenCase> cases;
  for (const auto& f : read_table(path, 13)) {
    ScreenCase c;
    c.name = f[0];
    c.w = static_cast<unsigned>(number(path, f[1]));
    c.h = static_cast<unsigned>(number(path, f[2]));
    c.page_width = static_cast<int>(number(path, f[3]));
    c.page_height = static_cast<int>(number(path, f[4]));
    c.x_aspect = static_cast<unsigned>(number(path, f[5]));
    c.y_aspect = static_cast<unsigned>(number(path, f[6]));
    if (f[7] != "none") c.camg = static_cast<std::uint32_t>(number(path, f[7], 16));
    c.x = static_cast<unsigned>(number(path, f[8]));
    c.y = static_cast<unsigned>(number(path, f[9]));
    c.shape_source = f[10];
    c.rate = static_cast<unsigned>(number(path, f[11]));
    c.rate_source = f[12];
    cases.push_back(c);
  }
  return cases;
}

std::vector<TimingCase> read_timing_cases(const std::string& path) {
  std::vector<TimingCase> cases;
  for (const auto& f : read_table(path, 6)) {
    TimingCase c{f[0], number(path, f[1]), numbers(path, f[2]), numbers(path, f[3]), numbers(path, f[4]),
                 numbers(path, f[5])};
    if (c.shown.size() != c.durations.size() || c.starts_us.size() != c.durations.size() + 1 ||
        c.gif_delays.size() != c.durations.size()) {
      bad_table(path, c.name + ": the lists are not of one length (and the starts one longer)");
    }
    cases.push_back(c);
  }
  return cases;
}

}  // namespace fixture
