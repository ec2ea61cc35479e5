// CRC-32 as ZIP and PNG use it (reflected polynomial 0xEDB88320, initial
// value and final XOR all ones), for a host that archives the frames.
#pragma once

#include <cstdint>
#include <span>

// The CRC-32 of `bytes`; 0 for none.
std::uint32_t crc32_of(std::span<const std::uint8_t> bytes);
