#include "driver/driver.h"
#include "platform/platform.h"

// The program's name and version, kept in the binary for `strings` and
// `what` to find; nothing prints it.
[[gnu::used]] static const char kIdentification[] = "@(#)animj-frames " ANIMJ_VERSION;

int main(int argc, char** argv) {
  const bool output_closed = platform::open_standard_descriptors();
  const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
  int status = kExitDone;
  if (arguments.size() != 3) {
    print_usage(arguments.empty() ? "animj-frames" : arguments[0].c_str());
  } else {
    status = convert_movie(arguments[1], arguments[2]);
  }
  return close_console(status, output_closed);
}
