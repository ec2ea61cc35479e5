// Whole files in and out, for tests and the tools that write movies.
#pragma once

#include <string>

#include "support/iff.h"

namespace fixture {

void write_file(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path);

// True when `dir` holds a file whose name ends in ".tmp" (the program's
// temporary files do).
bool has_temporary_file(const std::string& dir);

}  // namespace fixture
