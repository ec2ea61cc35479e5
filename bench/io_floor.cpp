// The I/O floor: writes `count` files of `size` bytes named like the
// converter's frames, each with three writes from one buffer, converting
// nothing.   io_floor <count> <size> <base name>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::printf("usage: %s <count> <size> <base name>\n", argv[0]);
    return 2;
  }
  const long count = std::atol(argv[1]);
  const std::size_t size = std::strtoul(argv[2], nullptr, 10);
  const std::vector<unsigned char> buffer(size, 0x5A);
  for (long k = 1; k <= count; ++k) {
    char name[4096];
    std::snprintf(name, sizeof name, "%s.%04ld.bmp", argv[3], k);
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) return 1;
    std::fwrite(buffer.data(), 1, 14, file);
    std::fwrite(buffer.data() + 14, 1, 40, file);
    std::fwrite(buffer.data() + 54, 1, size - 54, file);
    if (std::fclose(file) != 0) return 1;
    std::printf("%s\n", name);
  }
  return 0;
}
