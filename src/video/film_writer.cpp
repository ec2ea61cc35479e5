// The film writer over libavformat, libavcodec, libswscale and libavutil.
//
// The muxer writes through an I/O context of our own (film_io.h), and
// the encoders run in lanes of their own (film_lanes.h).
#include "video/film_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "facts/shown_size.h"
#include "facts/timing.h"
#include "platform/allocation.h"
#include "platform/platform.h"
#include "video/film_formats.h"
#include "video/film_io.h"
#include "video/film_lanes.h"
#include "video/film_library.h"

FilmWriter::FilmWriter() = default;
FilmWriter::~FilmWriter() { abandon_film(*this); }

namespace {

// ---- Steps -------------------------------------------------------------------------------

bool failed(FilmWriter& film, const std::string& step, int code) {
  return failed(*film.state, film.failure, step, code);
}

// The MP4 timescale: a multiple of the rate of at least 10000, so that
// every start is exact, lowered while the longest frame would not fit in
// 31 bits of it.
std::int64_t mp4_timescale(std::int64_t rate, std::int64_t longest) {
  std::int64_t scale = rate;
  while (scale < 10000) scale *= 2;
  while (scale > rate && longest * (scale / rate) > 2147483647) scale /= 2;
  return scale;
}

// FFV1's settings for a picture of `width` x `height`: the version (the
// encoder's level) and the slices.
//
// Version 3 cuts the picture into slices, encoded side by side, each with
// its own checksum: a grid of columns and rows, slice i of n along a side
// running from side * i / n to side * (i + 1) / n. The encoder takes only
// grids of n rows and n to 2n - 1 columns (12 is 4 columns by 3 rows, 9 is
// 3 by 3, 6 is 3 by 2, 4 is 2 by 2), and a single slice only up to
// 352 x 288; it refuses a grid with an empty slice. Measured with Debian's
// FFmpeg 5.1 over every size from 1 x 1 to 64 x 64 and wide and tall ones
// up to 65535: the film decodes to its pictures exactly whenever every
// slice holds at least 2 columns and 2 rows, and often not otherwise (a
// slice of one row or one column comes back shifted, or black, and so does
// a picture of one row or column even as one slice). So the most slices
// whose every slice has 2 columns and 2 rows, for speed; and where no grid
// has, version 1, which has no slices and was exact at every size: a
// picture 1 pixel wide or high, one wider than 352 and lower than 4, or one
// higher than 288 and narrower than 4.
struct Ffv1Settings {
  int level = 3;
  int slices = 12;
};

// The fewest pixels of any slice along a side cut into `parts`.
std::uint32_t narrowest_slice(std::uint32_t side, std::uint32_t parts) {
  std::uint32_t least = side;
  for (std::uint32_t i = 0; i < parts; ++i) {
    const auto from = static_cast<std::uint32_t>(std::uint64_t{side} * i / parts);
    const auto to = static_cast<std::uint32_t>(std::uint64_t{side} * (i + 1) / parts);
    least = std::min(least, to - from);
  }
  return least;
}

Ffv1Settings ffv1_settings(std::uint32_t width, std::uint32_t height) {
  struct Grid {
    int slices;
    std::uint32_t columns, rows;
  };
  constexpr Grid kGrids[] = {{12, 4, 3}, {9, 3, 3}, {6, 3, 2}, {4, 2, 2}, {1, 1, 1}};
  for (const Grid& grid : kGrids) {
    if (grid.slices == 1 && (width > 352 || height > 288)) continue;
    if (narrowest_slice(width, grid.columns) >= 2 && narrowest_slice(height, grid.rows) >= 2) {
      return {3, grid.slices};
    }
  }
  return {1, 1};
}

// The encoder of `lane`, opened with the plan's settings and
// `threads` threads of its own (0: as many as the processor has).
bool open_codec(FilmWriter& film, Lane& lane, const AVCodec* encoder, int threads) {
  FilmState& state = *film.state;
  const FilmPlan& plan = state.plan;
  lane.codec = avcodec_alloc_context3(encoder);
  lane.packet = av_packet_alloc();
  if (lane.codec == nullptr || lane.packet == nullptr) {
    return failed(film, "memory for the encoder", AVERROR(ENOMEM));
  }
  const FilmFormat& row = film_format(plan.kind);
  AVCodecContext& codec = *lane.codec;
  codec.width = static_cast<int>(state.film_width);
  codec.height = static_cast<int>(state.film_height);
  codec.pix_fmt = row.pixels;
  codec.time_base = AVRational{1, static_cast<int>(state.encoder_rate)};
  codec.thread_count = threads;
  if (row.shape_in_stream) {
    av_reduce(&codec.sample_aspect_ratio.num, &codec.sample_aspect_ratio.den, plan.shape_x, plan.shape_y, 1 << 30);
  }
  if (row.bt709) {
    codec.color_primaries = AVCOL_PRI_BT709;
    codec.color_trc = AVCOL_TRC_BT709;
    codec.colorspace = AVCOL_SPC_BT709;
    codec.color_range = AVCOL_RANGE_MPEG;
    // No B-frames: every frame out in the order it went in, so that the
    // stream lasts to the end of the last frame.
    codec.max_b_frames = 0;
  }
  if (plan.kind == FilmKind::mkv) {
    const Ffv1Settings settings = ffv1_settings(state.film_width, state.film_height);
    codec.level = settings.level;
    codec.slices = settings.slices;
  }
  if ((state.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) codec.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  int set = av_dict_parse_string(&options, row.encoder_options, "=", ":", 0);
  if (set >= 0 && plan.kind == FilmKind::gif && !plan.fixed_palette) {
    // The encoder keeps only the part of a frame whose indices changed
    // since the frame before, which is right only while the palette stays
    // the same: frames of palettes of their own are stored whole.
    set = av_dict_set(&options, "gifflags", "0", 0);
  }
  if (set < 0) {
    av_dict_free(&options);
    return failed(film, "the encoder's options", set);
  }
  const int opened = avcodec_open2(lane.codec, encoder, &options);
  av_dict_free(&options);
  if (opened < 0) {
    return failed(film, std::string("the ") + row.encoder + " encoder would not start", opened);
  }
  return true;
}

// Whether two encoders begin their streams alike: the same header for the
// container, so that the packets of one may follow those of the other.
bool same_headers(const AVCodecContext& a, const AVCodecContext& b) {
  if (a.extradata_size != b.extradata_size) return false;
  return a.extradata_size == 0 ||
         std::memcmp(a.extradata, b.extradata, static_cast<std::size_t>(a.extradata_size)) == 0;
}

bool open_encoder(FilmWriter& film) {
  FilmState& state = *film.state;
  const FilmPlan& plan = state.plan;
  const AVCodec* encoder = avcodec_find_encoder_by_name(film_format(plan.kind).encoder);
  if (encoder == nullptr) {
    film.failure = std::string("this FFmpeg has no ") + film_format(plan.kind).encoder + " encoder";
    return false;
  }
  state.lanes.push_back(std::make_unique<Lane>());
  if (!open_codec(film, *state.lanes[0], encoder, 0)) return false;
  const AVCodecContext& first = *state.lanes[0]->codec;
  unsigned lanes = lanes_for(state, first.gop_size);
  if (lanes > 1) {
    const int threads = threads_per_lane(lanes);
    state.lanes.clear();
    for (unsigned k = 0; k < lanes; ++k) {
      state.lanes.push_back(std::make_unique<Lane>());
      if (!open_codec(film, *state.lanes.back(), encoder, threads)) return false;
      if (!same_headers(*state.lanes[0]->codec, *state.lanes.back()->codec)) {
        // Not one stream after all: one encoder, as many threads as any.
        state.lanes.clear();
        state.lanes.push_back(std::make_unique<Lane>());
        if (!open_codec(film, *state.lanes[0], encoder, 0)) return false;
        lanes = 1;
        break;
      }
    }
    state.group_size = state.lanes[0]->codec->gop_size;
  }
  const AVCodecContext& codec = *state.lanes[0]->codec;

  const std::size_t pool_size = lanes > 1 ? lanes * static_cast<std::size_t>(state.group_size) + 2 : 3;
  state.pool.assign(pool_size, nullptr);
  for (AVFrame*& frame : state.pool) {
    frame = av_frame_alloc();
    if (frame == nullptr) return failed(film, "memory for a frame", AVERROR(ENOMEM));
    frame->format = codec.pix_fmt;
    frame->width = codec.width;
    frame->height = codec.height;
    const int got = av_frame_get_buffer(frame, 0);
    if (got < 0) return failed(film, "memory for a frame", got);
    state.free_frames.push_back(frame);
  }
  // The pictures' conversion into the encoder's pixels by the library:
  // for FFV1 three bytes a pixel into four, its own unscaled copy; for
  // H.264 full-range RGB into BT.709 Y'CbCr of limited range.
  const FilmFormat& row = film_format(plan.kind);
  if (row.conversion != 0) {
    const char* const step = row.bt709 ? "the colour conversion would not start" : "the pixels' conversion would not start";
    state.scaler = sws_getContext(codec.width, codec.height, AV_PIX_FMT_BGR24, codec.width, codec.height, row.pixels,
                                  row.conversion, nullptr, nullptr, nullptr);
    if (state.scaler == nullptr) return failed(film, step, AVERROR(EINVAL));
    if (row.bt709) {
      const int detailed = sws_setColorspaceDetails(state.scaler, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                                    sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
      if (detailed < 0) return failed(film, step, detailed);
    }
  }
  return true;
}

bool open_muxer(FilmWriter& film, const std::string& output) {
  FilmState& state = *film.state;
  const int made = avformat_alloc_output_context2(&state.format, nullptr, film_format(state.plan.kind).muxer, output.c_str());
  if (made < 0 || state.format == nullptr) return failed(film, "the muxer would not start", made);
  let_muxer_read_film(state.file, state.format);
  return true;
}

bool start_stream(FilmWriter& film, const std::string& output) {
  FilmState& state = *film.state;
  const FilmPlan& plan = state.plan;
  state.stream = avformat_new_stream(state.format, nullptr);
  if (state.stream == nullptr) return failed(film, "memory for the stream", AVERROR(ENOMEM));
  const AVCodecContext& codec = *state.lanes[0]->codec;
  const int copied = avcodec_parameters_from_context(state.stream->codecpar, &codec);
  if (copied < 0) return failed(film, "the stream's parameters", copied);
  state.stream->time_base = codec.time_base;
  state.stream->sample_aspect_ratio = codec.sample_aspect_ratio;

  // The file, from here on removed whatever happens.
  if (!create_film_file(state.file, output, film.failure)) return false;
  const int started = start_film_io(state.file, state.format);
  if (started < 0) return failed(film, "memory for the output", started);

  AVDictionary* options = nullptr;
  int set = av_dict_parse_string(&options, film_format(plan.kind).muxer_options, "=", ":", 0);
  if (set >= 0 && plan.kind == FilmKind::mp4) {
    const std::string scale = std::to_string(mp4_timescale(plan.rate, plan.longest_ticks));
    set = av_dict_set(&options, "video_track_timescale", scale.c_str(), 0);
    if (set >= 0) set = av_dict_set(&options, "movie_timescale", scale.c_str(), 0);
  }
  if (set < 0) {
    av_dict_free(&options);
    return failed(film, "the muxer's options", set);
  }
  const int written = avformat_write_header(state.format, &options);
  const bool unknown = av_dict_count(options) > 0;
  av_dict_free(&options);
  if (written < 0) return failed(film, "the film's header", written);
  state.header_written = true;
  if (unknown) {
    film.failure = "this FFmpeg's muxer does not take the film's options";
    return false;
  }
  return true;
}

// ---- Pictures into frames ---------------------------------------------------------------

// The picture converted by the library into the frame's pixels. Returns
// the rows the conversion wrote: the frame's height, or less on failure.
int fill_converted(FilmState& state, AVFrame* frame, const Picture& picture) {
  const std::uint8_t* top = picture.top;
  int step = static_cast<int>(picture.step);
  if (state.film_width != picture.width || state.film_height != picture.height) {
    // A film of even sides (yuv420p holds no other): a black column on
    // the right, a black row at the bottom (the buffer's edge stays zero).
    const std::size_t stride = 3 * std::size_t{state.film_width};
    const std::uint8_t* row = picture.top;
    for (std::uint32_t y = 0; y < picture.height; ++y, row += picture.step) {
      std::memcpy(state.padded.data() + stride * y, row, 3 * std::size_t{picture.width});
    }
    top = state.padded.data();
    step = static_cast<int>(stride);
  }
  const std::uint8_t* const planes[1] = {top};
  const int strides[1] = {step};
  return sws_scale(state.scaler, planes, strides, 0, static_cast<int>(state.film_height), frame->data,
                   frame->linesize);
}

void fill_rgb_stretched(const FilmState& state, AVFrame* frame, const Picture& picture) {
  for (std::uint32_t y = 0; y < state.film_height; ++y) {
    const std::uint8_t* row = picture.top + picture.step * std::ptrdiff_t(state.row_of[y]);
    std::uint8_t* out = frame->data[0] + std::ptrdiff_t{frame->linesize[0]} * y;
    for (std::uint32_t x = 0; x < state.film_width; ++x) {
      const std::uint8_t* p = row + 3 * std::size_t{state.column_of[x]};
      out[3 * x] = p[2];
      out[3 * x + 1] = p[1];
      out[3 * x + 2] = p[0];
    }
  }
}

void fill_indexed_stretched(FilmState& state, AVFrame* frame, const Picture& picture) {
  const GifPalette* palette = &state.frame_palette;
  if (state.plan.fixed_palette && index_by_palette(picture, state.plan.palette_index, state.indices.data())) {
    palette = &state.plan.palette;
  } else {
    choose_palette(picture, state.chooser, state.frame_palette, state.indices.data());
  }
  for (std::uint32_t y = 0; y < state.film_height; ++y) {
    const std::uint8_t* row = state.indices.data() + std::size_t{picture.width} * state.row_of[y];
    std::uint8_t* out = frame->data[0] + std::ptrdiff_t{frame->linesize[0]} * y;
    for (std::uint32_t x = 0; x < state.film_width; ++x) out[x] = row[state.column_of[x]];
  }
  std::memcpy(frame->data[1], palette->colours.data(), 4 * 256);
}

}  // namespace

int open_film(FilmWriter& film, const std::string& output, const FilmPlan& plan) {
  abandon_film(film);
  film.failure.clear();
  keep_library_errors();
  film.state = std::make_unique<FilmState>();
  FilmState& state = *film.state;
  state.plan = plan;
  const FilmFormat& row = film_format(plan.kind);
  state.encoder_rate = row.clock != 0 ? row.clock : plan.rate;
  switch (row.size) {
    case FilmSize::picture:
      state.film_width = plan.width;
      state.film_height = plan.height;
      break;
    case FilmSize::even:
      state.film_width = plan.width + (plan.width & 1);
      state.film_height = plan.height + (plan.height & 1);
      break;
    case FilmSize::shown: {
      const PictureSize shown = shown_size(plan.width, plan.height, plan.shape_x, plan.shape_y);
      state.film_width = shown.width;
      state.film_height = shown.height;
      break;
    }
  }
  // No film is larger than a GIF's picture can be.
  const bool too_large = state.film_width > kGifLargestSide || state.film_height > kGifLargestSide ||
                         std::uint64_t{state.film_width} * state.film_height > (std::uint64_t{1} << 28);
  if (too_large || state.film_width == 0 || state.film_height == 0) {
    film.failure = "a film of " + std::to_string(state.film_width) + " x " + std::to_string(state.film_height) +
                   " pixels is more than this program makes";
    abandon_film(film);
    return 0;
  }
  // Nor one whose picture is more than an encoder's lane holds.
  const std::uint64_t pixels = std::uint64_t{state.film_width} * state.film_height;
  if (pixels > most_pixels_in_a_lane(row)) {
    film.failure = "a film of " + std::to_string(state.film_width) + " x " + std::to_string(state.film_height) +
                   " pixels is more than the " + row.encoder + " encoder holds (at most " +
                   std::to_string(most_pixels_in_a_lane(row)) + " pixels a picture)";
    abandon_film(film);
    return 0;
  }
  bool ready = false;
  const bool allocated = platform::try_allocating([&] {
    if (row.size == FilmSize::even && (state.film_width != plan.width || state.film_height != plan.height)) {
      state.padded.assign(3 * std::size_t{state.film_width} * state.film_height, 0);
    }
    if (row.pixels == AV_PIX_FMT_PAL8) state.indices.resize(std::size_t{plan.width} * plan.height);
    if (row.size == FilmSize::shown) {
      state.column_of = nearest_map(state.film_width, plan.width);
      state.row_of = nearest_map(state.film_height, plan.height);
    }
    ready = open_muxer(film, output) && open_encoder(film) && start_stream(film, output);
  });
  if (allocated && ready) {
    try {
      for (const std::unique_ptr<Lane>& lane : state.lanes) {
        lane->thread = std::thread(run_encoder, std::ref(state), std::ref(*lane));
      }
    } catch (const std::system_error&) {
      film.failure = "the encoder's thread could not be started";
      ready = false;
    }
  }
  if (!allocated) film.failure = "memory for the film's pictures could not be had";
  if (!allocated || !ready) {
    abandon_film(film);
    return 0;
  }
  return 1;
}

int add_film_frame(FilmWriter& film, const Picture& picture, std::int64_t ticks) {
  if (!film.state) return 0;
  FilmState& state = *film.state;
  if (picture.width != state.plan.width || picture.height != state.plan.height) {
    film.failure = "a picture of another size";
    return 0;
  }
  // Pieces of an animated PNG frame of more than 65535 ticks, the longest
  // delay a frame holds; one piece for every other film.
  ApngPieces pieces{0, ticks};
  if (state.plan.kind == FilmKind::apng) pieces = apng_pieces(ticks);
  std::int64_t at = state.ticks;
  for (std::int64_t k = 0; k < pieces.whole + (pieces.rest > 0 ? 1 : 0); ++k) {
    const std::int64_t piece = k < pieces.whole ? kApngLongestPiece : pieces.rest;
    AVFrame* frame = frame_to_fill(film);
    if (frame == nullptr) return 0;
    const FilmFormat& row = film_format(state.plan.kind);
    if (row.conversion != 0) {
      const int rows = fill_converted(state, frame, picture);
      if (rows != frame->height) {
        failed(film, "the pixels' conversion", rows < 0 ? rows : AVERROR(EINVAL));
        const std::lock_guard<std::mutex> held(state.lock);
        state.free_frames.push_back(frame);
        return 0;
      }
    } else if (row.pixels == AV_PIX_FMT_PAL8) {
      fill_indexed_stretched(state, frame, picture);
    } else {
      fill_rgb_stretched(state, frame, picture);
    }
    if (state.plan.kind == FilmKind::gif) {
      // In the GIF's hundredths, each start rounded on the movie's clock.
      const std::int64_t start = state.gif.start;
      state.last_gif_delay = next_gif_delay(state.gif, at + piece, state.plan.rate);
      send_frame(state, frame, start, state.gif.start);
    } else {
      send_frame(state, frame, at, at + piece);
    }
    state.last_piece = piece;
    at += piece;
  }
  state.ticks += ticks;
  return 1;
}

int complete_film(FilmWriter& film) {
  if (!film.state) return 0;
  FilmState& state = *film.state;
  state.stop_encoder();
  if (state.encoder_failed) {
    film.failure = state.encoder_failure;
    abandon_film(film);
    return 0;
  }
  // One lane is drained here; several drained themselves as they ended.
  if (state.lanes.size() == 1 && !encode(state, *state.lanes[0], nullptr, film.failure)) {
    abandon_film(film);
    return 0;
  }
  // The last frame's delay, which the muxer writes with the trailer.
  int delayed = 0;
  if (state.plan.kind == FilmKind::gif) {
    delayed = av_opt_set_int(state.format->priv_data, "final_delay", state.last_gif_delay, 0);
  } else if (state.plan.kind == FilmKind::apng) {
    AVRational delay{};
    av_reduce(&delay.num, &delay.den, state.last_piece, state.plan.rate, 65535);
    delayed = av_opt_set_q(state.format->priv_data, "final_delay", delay, 0);
  }
  if (delayed < 0) {
    failed(film, "the film's last delay", delayed);
    abandon_film(film);
    return 0;
  }
  const int ended = av_write_trailer(state.format);
  state.trailer_written = true;
  if (ended < 0 || state.file.io->error < 0 || state.file.write_error != 0) {
    failed(film, "the film's trailer", ended < 0 ? ended : state.file.io->error);
    abandon_film(film);
    return 0;
  }
  if (!close_film_file(state.file, state.format, film.failure)) {
    abandon_film(film);
    return 0;
  }
  return 1;
}

int place_film(FilmWriter& film, const platform::FileIdentity& keep) {
  if (!film.state) return 0;
  if (!place_film_file(film.state->file, keep, film.failure)) {
    abandon_film(film);
    return 0;
  }
  film.state.reset();
  return 1;
}

void abandon_film(FilmWriter& film) { film.state.reset(); }
