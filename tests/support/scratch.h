// Scratch directories for the tests, and a movie file in one. Names are
// UTF-8 on every system, as in files.h.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace fixture {

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The name of `name` in the directory.
  std::string file(const std::string& name) const { return utf8_name(path_ / utf8_path(name)); }

 private:
  std::filesystem::path path_;
};

// A movie file alone in a fresh directory, where a run of the program may
// write its frames too; both go when the object does.
struct MovieInTempDir {
  explicit MovieInTempDir(const Bytes& bytes, const std::string& name = "movie.anim")
      : path(dir.file(name)) {
    write_file(path, bytes);
  }
  TempDir dir;
  std::string path;  // the movie's
};

// The names in `dir`, sorted.
std::vector<std::string> list_files(const std::filesystem::path& dir);

}  // namespace fixture
