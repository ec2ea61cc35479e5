// Every multi-byte number in an IFF file is big-endian. The reader builds
// each one from its bytes by value, so no result depends on the host's
// byte order.
#pragma once

#include <cstdint>

// The two bytes at `bytes` as an unsigned big-endian number, 0 to 65535.
int read_be16(const std::uint8_t* bytes);

// The four bytes at `bytes` as an unsigned big-endian number.
std::uint32_t read_be32(const std::uint8_t* bytes);

// Reverses the byte order of `count` consecutive groups of `width` bytes in
// place. Widths 0 and 1 and a count of 0 change nothing. Reached by no path
// of the program: only the tests call it.
void swap_bytes(void* data, int width, int count);
