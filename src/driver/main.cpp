#include "driver/driver.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    print_usage(argc > 0 ? argv[0] : "animj-frames");
    return kExitSuccess;
  }
  return convert_movie(argv[1], argv[2]);
}
