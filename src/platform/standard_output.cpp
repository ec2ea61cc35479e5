// The end of a run's standard output (platform.h), the same on every system.
#include <cstdio>

#include "platform/platform.h"

namespace platform {

bool close_standard_output(bool was_closed) {
  const bool failed = std::ferror(stdout) != 0;
  const bool closed = std::fclose(stdout) == 0;
  return !was_closed && !failed && closed;
}

}  // namespace platform
