#include "support/files.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace fixture {

std::filesystem::path utf8_path(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string utf8_name(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return {name.begin(), name.end()};
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(utf8_path(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const std::string& path) {
  std::ifstream in(utf8_path(path), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text_file(const std::string& path) {
  const Bytes bytes = read_file(path);
  return {bytes.begin(), bytes.end()};
}

bool has_temporary_file(const std::filesystem::path& dir) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
    if (entry.path().extension() == ".tmp") return true;
  }
  return false;
}

std::vector<std::pair<std::string, Bytes>> sample_movies(const std::filesystem::path& source) {
  std::vector<std::pair<std::string, Bytes>> movies;
  for (const char* folder : {"examples", "fuzz/corpus"}) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(source / folder)) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) movies.emplace_back(utf8_name(path.filename()), read_file(utf8_name(path)));
  }
  return movies;
}

}  // namespace fixture
