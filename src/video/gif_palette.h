// The colours of a GIF frame: at most 256, each pixel an index into them.
//
// An indexed or Extra Halfbright movie has at most 256 (or 64) colours of
// its own, so its GIF takes them exactly, one palette for every frame. A
// HAM picture (or a BMP frame of a base name) may have thousands: a frame
// of at most 256 distinct colours is still taken exactly, with a palette
// of its own; one of more gets 256 chosen by median cut over its colours'
// 5-bit bins, each pixel taking the palette colour nearest its bin's mean
// (no dithering).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/frame_source.h"

// Colours as the GIF encoder takes them: 0xAARRGGBB words, every one
// opaque, those past `count` black. The encoder takes the first frame's
// least opaque entry, if it is transparent, as the transparent index of the
// whole film, and marks it so in every frame's graphic control extension:
// a later frame of a palette of its own may use that index for a colour.
// With no transparent entry, a frame of its own palette is stored whole
// and opaque, and a frame in the movie's one palette gets from the encoder
// a transparent index chosen from the pixels that frame stores: one that
// none of them uses.
struct GifPalette {
  std::array<std::uint32_t, 256> colours = opaque_black();
  int count = 0;

  static constexpr std::array<std::uint32_t, 256> opaque_black() {
    std::array<std::uint32_t, 256> all{};
    all.fill(0xFF000000u);
    return all;
  }
};

// A colour as three bytes in a word: blue in bits 0 to 7, green 8 to 15,
// red 16 to 23 (the core's BgrTable layout).
inline std::uint32_t bgr_at(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}

// A small open-addressed table from a colour to its index, for up to 256
// colours.
struct ColourIndex {
  static constexpr std::size_t kSlots = 1024;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  std::array<std::uint32_t, kSlots> keys;
  std::array<std::uint8_t, kSlots> values{};
  ColourIndex() { keys.fill(kEmpty); }
};

// The slot of `colour`: its own, or the empty one where it would go.
inline std::size_t colour_slot(const ColourIndex& index, std::uint32_t colour) {
  std::size_t slot = (colour * 0x9E3779B1u) >> 22;
  while (index.keys[slot] != ColourIndex::kEmpty && index.keys[slot] != colour) {
    slot = (slot + 1) & (ColourIndex::kSlots - 1);
  }
  return slot;
}

// The distinct colours among `colours` (BGR words), in their first order,
// and the table that finds them; at most 256 are given.
void make_fixed_palette(const std::uint32_t* colours, std::size_t count, GifPalette& palette, ColourIndex& index);

// Every pixel of `picture` as its index in a fixed palette, top row first,
// `picture.width` a row. False when a pixel's colour is not in it.
bool index_by_palette(const Picture& picture, const ColourIndex& index, std::uint8_t* indices);

// What choosing a frame's palette keeps from frame to frame, so that
// nothing is allocated per frame.
struct PaletteChooser {
  ColourIndex exact;
  std::vector<std::uint32_t> counts;  // pixels per 5-5-5 bin
  std::vector<std::uint64_t> sums;    // red, green, blue sums per bin
  std::vector<std::uint16_t> bins;    // the bins in use, grouped by box
  std::vector<std::uint8_t> box_of;   // each bin's box, then its palette index
};

// Chooses the palette of one frame and indexes its pixels with it.
void choose_palette(const Picture& picture, PaletteChooser& chooser, GifPalette& palette, std::uint8_t* indices);
