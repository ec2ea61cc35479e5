// The frame run's images: each picture row is converted to pixel values
// and coloured straight into its BMP row, bottom row first in the file. A
// row that deltas changed is redone only over its changed byte columns (8
// pixels each); a HAM row to its end, since each pixel's colour depends on
// the one to its left.
#include "output/frame_render.h"

#include <algorithm>

#include "platform/allocation.h"

void render_columns(FrameRender& render, const Movie& movie, Dib& dib, std::size_t row, std::size_t first_column,
                    std::size_t end_column) {
  const std::size_t w = movie.bmhd.w;
  const std::size_t planes = movie.bmhd.nPlanes;
  const auto row_bytes = static_cast<std::size_t>(movie.row_bytes);
  if (render.colours.ham) end_column = row_bytes;
  const std::size_t first = 8 * first_column, end = std::min(w, 8 * end_column);
  if (first >= end) return;

  const std::uint8_t* plane_rows[8];
  const std::uint8_t* row_start = movie.front.data() + row * planes * row_bytes;
  for (std::size_t k = 0; k < 8; ++k) plane_rows[k] = k < planes ? row_start + k * row_bytes : render.zeros.data();
  planes_to_values(plane_rows, first_column, end_column, row_bytes, render.values.data());

  std::uint8_t* out = dib.pixels.data() + (movie.bmhd.h - 1 - row) * static_cast<std::size_t>(dib.stride);
  if (!render.colours.ham) {
    colour_indexed(render.colours, render.values.data(), first, end, out);
    return;
  }
  std::uint32_t previous = 0;  // black before the first pixel of a row
  if (first > 0) {
    const std::uint8_t* before = out + 3 * (first - 1);
    previous = std::uint32_t{before[0]} | std::uint32_t{before[1]} << 8 | std::uint32_t{before[2]} << 16;
  }
  colour_ham(render.colours, render.values.data(), first, end, previous, out);
}

namespace {

void render_whole(FrameRender& render, const Movie& movie, Dib& dib) {
  const auto row_bytes = static_cast<std::size_t>(movie.row_bytes);
  for (std::size_t row = 0; row < movie.bmhd.h; ++row) render_columns(render, movie, dib, row, 0, row_bytes);
}

// Changed groups this close are rendered as one span: the columns between
// cost less than starting another span.
constexpr std::size_t kJoinedGap = 4;

void render_changed(FrameRender& render, const Movie& movie, Dib& dib, ChangedRows& changed) {
  const auto row_bytes = static_cast<std::size_t>(movie.row_bytes);
  const std::size_t groups = changed.groups;
  for (std::size_t row = 0; row < movie.bmhd.h; ++row) {
    std::uint64_t* bits = changed_row_bits(changed, row);
    std::size_t first = first_marked_group(bits, groups, 0);
    if (first == groups) continue;
    // A HAM row from its first change to its end (render_columns knows).
    while (first < groups) {
      std::size_t end = first_unmarked_group(bits, groups, first);
      std::size_t next = first_marked_group(bits, groups, end);
      while (next < groups && next - end <= kJoinedGap) {
        end = first_unmarked_group(bits, groups, next);
        next = first_marked_group(bits, groups, end);
      }
      render_columns(render, movie, dib, row, first << changed.group_shift,
                     std::min(row_bytes, end << changed.group_shift));
      if (render.colours.ham) break;
      first = next;
    }
    std::fill_n(bits, changed.words_per_row, std::uint64_t{0});
  }
}

}  // namespace

int create_frame_render(const Movie& movie, FrameRender& render) {
  render = FrameRender{};
  const auto row_bytes = static_cast<std::size_t>(movie.row_bytes);
  bool made = false;  // stays false when an allocation fails
  platform::try_allocating([&] {
    if (!create_dib(movie.bmhd.w, movie.bmhd.h, render.images[0]) ||
        !create_dib(movie.bmhd.w, movie.bmhd.h, render.images[1])) {
      return;
    }
    render.values.assign(8 * row_bytes, 0);
    render.zeros.assign(row_bytes, 0);
    for (ChangedRows& changed : render.changed) clear_changed_rows(changed, movie.bmhd.h, movie.row_bytes);
    made = true;
  });
  if (!made) {
    render = FrameRender{};
    return 0;
  }
  render.colours = make_pixel_colours(movie);
  return 1;
}

ChangedRows& changes_to_back(FrameRender& render, const Movie& movie) {
  for (std::size_t i = 0; i < 2; ++i) {
    if (render.valid[i] && render.shows[i] == movie.back.data()) return render.changed[i];
  }
  // No image shows `back`: the record of the image that will take it when
  // it becomes `front` (the one that does not follow `front`). That image
  // shows neither buffer, and render_front clears its record when it takes
  // the buffer, so what the delta marks there is thrown away.
  const std::size_t i = render.valid[0] && render.shows[0] == movie.front.data() ? 1 : 0;
  render.valid[i] = false;
  return render.changed[i];
}

FrontImage front_image(const FrameRender& render, const Movie& movie) {
  const std::uint8_t* front = movie.front.data();
  for (std::size_t i = 0; i < 2; ++i) {
    if (render.valid[i] && render.shows[i] == front) return {i, false};
  }
  // A buffer no image shows yet: the image that does not follow `back`
  // takes it.
  return {render.valid[0] && render.shows[0] == movie.back.data() ? std::size_t{1} : std::size_t{0}, true};
}

const Dib& render_front(FrameRender& render, const Movie& movie) {
  const FrontImage image = front_image(render, movie);
  const std::size_t i = image.index;
  ++render.renders[i];
  if (!image.whole) {
    render_changed(render, movie, render.images[i], render.changed[i]);
    return render.images[i];
  }
  render_whole(render, movie, render.images[i]);
  render.valid[i] = true;
  render.shows[i] = movie.front.data();
  clear_changed_rows(render.changed[i], movie.bmhd.h, movie.row_bytes);
  return render.images[i];
}
