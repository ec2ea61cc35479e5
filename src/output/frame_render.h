// The frames as the frame run shows them: two output images, one following
// each planar buffer.
//
// A delta turns the frame two steps back (in `back`) into the next one, so
// the image that last showed `back` needs only the rows and byte columns
// that deltas have written into that buffer since: the delta player
// records them (ChangedRows) when it is given the record of the image that
// follows `back`. An image follows a buffer by its storage, which moves
// with it when front and back are exchanged. A buffer that no image shows
// yet is rendered whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "delta/change_record.h"
#include "movie/movie.h"
#include "output/bmp_writer.h"
#include "output/colouring.h"

struct FrameRender {
  std::array<Dib, 2> images;
  std::array<bool, 2> valid{};                   // the image shows what shows[i] held
  std::array<const std::uint8_t*, 2> shows{};    // the planar buffer it follows
  std::array<ChangedRows, 2> changed;            // written into that buffer since
  std::array<std::uint64_t, 2> renders{};        // times render_front brought it up to date
  PixelColours colours;
  std::vector<std::uint8_t> values;  // one row's pixel values, 8 x row_bytes
  std::vector<std::uint8_t> zeros;   // a plane row of zeros, for the planes a picture lacks
};

// Prepares the renderer of `movie`'s frames: both images and the colours.
// Returns 0, with nothing allocated, when memory is short or the picture
// cannot be a BMP file.
int create_frame_render(const Movie& movie, FrameRender& render);

// Forgets what the images show, keeping their storage: after the planar
// buffers are filled afresh, each is rendered whole when it is next shown.
inline void forget_frame_images(FrameRender& render) { render.valid = {}; }

// The record for apply_delta of what it writes into `back`: that of the
// image that shows `back`, or, when none does yet, that of the image that
// will take it, whose marks are thrown away then.
ChangedRows& changes_to_back(FrameRender& render, const Movie& movie);

// The image render_front brings up to date next: the one that shows
// `front`, which redoes the rows and columns changed[index] marks, or, when
// none does yet, the one that takes it, rendered whole.
struct FrontImage {
  std::size_t index = 0;
  bool whole = false;
};
FrontImage front_image(const FrameRender& render, const Movie& movie);

// Brings the image of `front` up to date and returns it.
const Dib& render_front(FrameRender& render, const Movie& movie);

// Renders byte columns first_column to end_column - 1 of picture row `row`
// of `front` into `dib`, one of `render`'s images, as render_front renders
// every row it redoes. A HAM row is rendered from first_column to its end,
// from the colour its image holds for the pixel before.
void render_columns(FrameRender& render, const Movie& movie, Dib& dib, std::size_t row, std::size_t first_column,
                    std::size_t end_column);
