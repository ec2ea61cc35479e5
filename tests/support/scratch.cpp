#include "support/scratch.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>

namespace fixture {

// A name of random letters in the system's temporary directory, made by
// create_directory, which makes nothing when the name is taken (by another
// test process, say): then another name is tried.
TempDir::TempDir() {
  static std::mt19937_64 random{std::random_device{}() ^
                                static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "animj-test-";
    for (int i = 0; i < 10; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    std::error_code error;
    if (std::filesystem::create_directory(base / name, error)) {
      path_ = base / name;
      return;
    }
  }
  throw std::runtime_error("no scratch directory could be made in " + base.string());
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> list_files(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(utf8_name(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace fixture
