// Whole files in and out, for tests and the tools that write movies.
#pragma once

#include <string>

#include "support/iff.h"

namespace fixture {

void write_file(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path);

}  // namespace fixture
