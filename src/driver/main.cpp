#include "driver/driver.h"

int main(int argc, char** argv) {
  const bool output_closed = open_standard_descriptors();
  int status = kExitSuccess;
  if (argc != 3) {
    print_usage(argc > 0 ? argv[0] : "animj-frames");
  } else {
    status = convert_movie(argv[1], argv[2]);
  }
  return close_console(status, output_closed);
}
