// Whole files in and out, for tests and the tools that write movies.
// Names are UTF-8 on every system: on Windows, where a path's native form
// is UTF-16, they are converted from and to it.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.h"

namespace fixture {

std::filesystem::path utf8_path(const std::string& name);
std::string utf8_name(const std::filesystem::path& path);

void write_file(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path);
// The same, as text: the bytes unchanged, line ends included.
std::string read_text_file(const std::string& path);

// True when `dir` holds a file whose name ends in ".tmp" (the program's
// temporary files do).
bool has_temporary_file(const std::filesystem::path& dir);

// The example movies (examples/) and the fuzz seeds (fuzz/corpus/) of the
// source tree at `source`, each by its file name, sorted within its folder.
std::vector<std::pair<std::string, Bytes>> sample_movies(const std::filesystem::path& source);

}  // namespace fixture
