// GIF palettes: the movie's own colours, a frame's own, or 256 chosen by
// median cut.
#include "video/gif_palette.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

// A colour's bin: the top five bits of red, green and blue.
inline std::uint16_t bin_of(std::uint32_t bgr) {
  const std::uint32_t b = (bgr >> 3) & 0x1F, g = (bgr >> 11) & 0x1F, r = (bgr >> 19) & 0x1F;
  return static_cast<std::uint16_t>(r << 10 | g << 5 | b);
}
inline unsigned channel_of_bin(std::uint16_t bin, int channel) { return (bin >> (10 - 5 * channel)) & 0x1Fu; }

// A box of bins: bins[first, end) of the chooser, the pixels in it.
struct Box {
  std::size_t first = 0;
  std::size_t end = 0;
  std::uint64_t pixels = 0;
};

// The widest channel of a box (0 red, 1 green, 2 blue) and its extent in
// bins.
std::pair<int, unsigned> widest_channel(const PaletteChooser& chooser, const Box& box) {
  int best = 0;
  unsigned best_extent = 0;
  for (int channel = 0; channel < 3; ++channel) {
    unsigned low = 31, high = 0;
    for (std::size_t i = box.first; i < box.end; ++i) {
      const unsigned v = channel_of_bin(chooser.bins[i], channel);
      low = std::min(low, v);
      high = std::max(high, v);
    }
    if (channel == 0 || high - low > best_extent) {
      best = channel;
      best_extent = high - low;
    }
  }
  return {best, best_extent};
}

// Up to 256 boxes: the box of most pixels that holds more than one bin is
// cut in two along its widest channel, where half its pixels lie on each
// side, until there are 256 or none can be cut.
std::vector<Box> cut_boxes(PaletteChooser& chooser) {
  std::vector<Box> boxes;
  Box all{0, chooser.bins.size(), 0};
  for (const std::uint16_t bin : chooser.bins) all.pixels += chooser.counts[bin];
  boxes.push_back(all);
  while (boxes.size() < 256) {
    // The box to cut: of those of more than one bin, the one whose pixels
    // times its widest extent is largest, so that a small box of very
    // different colours is cut too.
    std::size_t pick = boxes.size();
    std::uint64_t pick_weight = 0;
    int channel = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].end - boxes[i].first < 2) continue;
      const auto [widest, extent] = widest_channel(chooser, boxes[i]);
      const std::uint64_t weight = boxes[i].pixels * (extent + 1);
      if (pick == boxes.size() || weight > pick_weight) {
        pick = i;
        pick_weight = weight;
        channel = widest;
      }
    }
    if (pick == boxes.size()) break;
    Box& box = boxes[pick];
    const auto begin = chooser.bins.begin() + static_cast<std::ptrdiff_t>(box.first);
    const auto end = chooser.bins.begin() + static_cast<std::ptrdiff_t>(box.end);
    std::sort(begin, end, [&](std::uint16_t a, std::uint16_t b) {
      const unsigned va = channel_of_bin(a, channel), vb = channel_of_bin(b, channel);
      return va != vb ? va < vb : a < b;
    });
    // The cut: after the bin that brings the count to half the box, but
    // leaving at least one bin on each side.
    std::uint64_t below = 0;
    std::size_t cut = box.first;
    while (cut < box.end - 1) {
      below += chooser.counts[chooser.bins[cut]];
      ++cut;
      if (2 * below >= box.pixels) break;
    }
    Box upper{cut, box.end, box.pixels - below};
    box.end = cut;
    box.pixels = below;
    boxes.push_back(upper);
  }
  return boxes;
}

// The frame's colours exactly, when it has at most 256: its indices
// written on the way. False, with `indices` partly written, when it has
// more.
bool index_exactly(const Picture& picture, ColourIndex& index, GifPalette& palette, std::uint8_t* indices) {
  index.keys.fill(ColourIndex::kEmpty);
  palette = GifPalette{};
  const std::uint8_t* row = picture.top;
  for (std::uint32_t y = 0; y < picture.height; ++y, row += picture.step) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::uint32_t colour = bgr_at(row + 3 * x);
      const std::size_t slot = colour_slot(index, colour);
      if (index.keys[slot] == ColourIndex::kEmpty) {
        if (palette.count == 256) return false;
        index.keys[slot] = colour;
        index.values[slot] = static_cast<std::uint8_t>(palette.count);
        palette.colours[static_cast<std::size_t>(palette.count++)] = kOpaque | colour;
      }
      *indices++ = index.values[slot];
    }
  }
  return true;
}

}  // namespace

void make_fixed_palette(const std::uint32_t* colours, std::size_t count, GifPalette& palette, ColourIndex& index) {
  palette = GifPalette{};
  index.keys.fill(ColourIndex::kEmpty);
  for (std::size_t i = 0; i < count && i < 256; ++i) {
    const std::uint32_t colour = colours[i] & 0xFFFFFF;
    const std::size_t slot = colour_slot(index, colour);
    if (index.keys[slot] != ColourIndex::kEmpty) continue;
    index.keys[slot] = colour;
    index.values[slot] = static_cast<std::uint8_t>(palette.count);
    palette.colours[static_cast<std::size_t>(palette.count++)] = kOpaque | colour;
  }
}

bool index_by_palette(const Picture& picture, const ColourIndex& index, std::uint8_t* indices) {
  const std::uint8_t* row = picture.top;
  for (std::uint32_t y = 0; y < picture.height; ++y, row += picture.step) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::size_t slot = colour_slot(index, bgr_at(row + 3 * x));
      if (index.keys[slot] == ColourIndex::kEmpty) return false;
      *indices++ = index.values[slot];
    }
  }
  return true;
}

void choose_palette(const Picture& picture, PaletteChooser& chooser, GifPalette& palette, std::uint8_t* indices) {
  if (index_exactly(picture, chooser.exact, palette, indices)) return;

  // More than 256 colours: the bins' counts and sums.
  chooser.counts.assign(32768, 0);
  chooser.sums.assign(3 * 32768, 0);
  chooser.box_of.assign(32768, 0);
  chooser.bins.clear();
  const std::uint8_t* row = picture.top;
  for (std::uint32_t y = 0; y < picture.height; ++y, row += picture.step) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = row + 3 * x;
      const std::uint16_t bin = bin_of(bgr_at(p));
      if (chooser.counts[bin]++ == 0) chooser.bins.push_back(bin);
      chooser.sums[3 * std::size_t{bin}] += p[2];
      chooser.sums[3 * std::size_t{bin} + 1] += p[1];
      chooser.sums[3 * std::size_t{bin} + 2] += p[0];
    }
  }
  const std::vector<Box> boxes = cut_boxes(chooser);
  palette = GifPalette{};
  for (std::size_t b = 0; b < boxes.size(); ++b) {
    std::uint64_t r = 0, g = 0, bl = 0;
    for (std::size_t i = boxes[b].first; i < boxes[b].end; ++i) {
      const std::uint16_t bin = chooser.bins[i];
      r += chooser.sums[3 * std::size_t{bin}];
      g += chooser.sums[3 * std::size_t{bin} + 1];
      bl += chooser.sums[3 * std::size_t{bin} + 2];
      chooser.box_of[bin] = static_cast<std::uint8_t>(b);
    }
    const std::uint64_t n = boxes[b].pixels;
    const auto mean = [n](std::uint64_t sum) { return static_cast<std::uint32_t>((2 * sum + n) / (2 * n)); };
    palette.colours[b] = kOpaque | mean(r) << 16 | mean(g) << 8 | mean(bl);
  }
  palette.count = static_cast<int>(boxes.size());
  // Each bin's colour (the mean of its pixels) then takes the nearest of
  // the palette's, which is its own box's mean or closer.
  for (const std::uint16_t bin : chooser.bins) {
    const std::uint64_t n = chooser.counts[bin];
    const auto r = static_cast<int>((2 * chooser.sums[3 * std::size_t{bin}] + n) / (2 * n));
    const auto g = static_cast<int>((2 * chooser.sums[3 * std::size_t{bin} + 1] + n) / (2 * n));
    const auto bl = static_cast<int>((2 * chooser.sums[3 * std::size_t{bin} + 2] + n) / (2 * n));
    int best = chooser.box_of[bin];
    int best_distance = INT32_MAX;
    for (int i = 0; i < palette.count; ++i) {
      const std::uint32_t c = palette.colours[static_cast<std::size_t>(i)];
      const int dr = r - static_cast<int>((c >> 16) & 0xFF), dg = g - static_cast<int>((c >> 8) & 0xFF),
                db = bl - static_cast<int>(c & 0xFF);
      const int distance = dr * dr + dg * dg + db * db;
      if (distance < best_distance) {
        best_distance = distance;
        best = i;
      }
    }
    chooser.box_of[bin] = static_cast<std::uint8_t>(best);
  }
  row = picture.top;
  for (std::uint32_t y = 0; y < picture.height; ++y, row += picture.step) {
    for (std::uint32_t x = 0; x < picture.width; ++x) *indices++ = chooser.box_of[bin_of(bgr_at(row + 3 * x))];
  }
}
