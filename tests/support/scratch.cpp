// What scratch directories need the same on every system; making one is
// the system's own (process.cpp, process_windows.cpp).
#include <algorithm>

#include "support/process.h"

namespace fixture {

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// The names as UTF-8, on Windows too, where a path's native form is UTF-16.
std::vector<std::string> list_files(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::u8string name = entry.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace fixture
