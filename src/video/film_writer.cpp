// The film writer over libavformat, libavcodec, libswscale and libavutil.
//
// The muxer writes through an I/O context of our own (film_io.h).
#include "video/film_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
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
#include "video/film_io.h"

namespace {

// ---- The library's own words -------------------------------------------------------

// The last error the libraries logged, kept rather than printed: a failed
// call's message carries it, in one line.
char last_library_error[512];
std::mutex library_error_lock;  // the encoders' threads log too

extern "C" void keep_library_error(void* context, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_ERROR) return;
  char line[512];
  int prefix = 1;
  av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
  std::size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ' || line[n - 1] == '.')) {
    line[--n] = '\0';
  }
  if (n == 0) return;
  const std::lock_guard<std::mutex> held(library_error_lock);
  std::memcpy(last_library_error, line, n + 1);
}

std::string library_words(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  std::string words = text;
  if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z' &&
      !(words.size() > 1 && words[1] >= 'A' && words[1] <= 'Z')) {
    words[0] = static_cast<char>(words[0] - 'A' + 'a');
  }
  const std::lock_guard<std::mutex> held(library_error_lock);
  if (last_library_error[0] != '\0') {
    words += " (";
    words += last_library_error;
    words += ")";
    last_library_error[0] = '\0';
  }
  return words;
}

}  // namespace

// ---- The state -------------------------------------------------------------------------

// One encoder and the thread that feeds it. A lossless film has several:
// FFV1 starts every group of pictures (gop_size frames) afresh, so the
// groups can be encoded side by side, group g by lane g mod the lanes, and
// their packets written in the order of the groups give the very stream
// that one encoder gives.
struct Lane {
  struct Job {
    AVFrame* frame = nullptr;
    std::int64_t start = 0;  // in the encoder's time base
    std::int64_t end = 0;
    std::int64_t group = 0;  // the group of pictures the frame is in
    bool last_of_group = false;
  };
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  // The start and end of every frame sent and not yet out of the encoder.
  std::deque<std::pair<std::int64_t, std::int64_t>> in_encoder;
  std::deque<Job> jobs;
  // With several lanes: the packets of `group`, kept until it is that
  // group's turn to be written.
  std::vector<AVPacket*> held;
  std::int64_t group = -1;
  std::thread thread;
  std::condition_variable wake;  // a job, its group's turn, the end or a failure

  ~Lane() {
    for (AVPacket*& p : held) av_packet_free(&p);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
  }
};

struct FilmState {
  FilmPlan plan;
  std::uint32_t film_width = 0;  // the encoded size: padded or stretched
  std::uint32_t film_height = 0;
  std::int64_t encoder_rate = 60;  // the encoder's time base is 1 / this

  AVFormatContext* format = nullptr;
  AVStream* stream = nullptr;
  SwsContext* scaler = nullptr;
  FilmFile file;  // freed and removed after the muxer
  bool header_written = false;
  bool trailer_written = false;

  // Timing: the ticks of the frames so far, the GIF clock, in the
  // encoder's time base.
  std::int64_t ticks = 0;
  GifClock gif;
  std::int64_t last_gif_delay = 0;
  std::int64_t last_piece = 0;

  // The encoders' threads: each takes the frames filled here for it, in
  // order, sends them to its encoder and writes the packets, while the
  // next picture is made and filled; a pool of frames goes round between
  // this thread and them. With one lane the packets are written as they
  // come; with several, a group's packets wait for the groups before it.
  std::vector<std::unique_ptr<Lane>> lanes;
  std::int64_t group_size = 0;    // frames in a group of pictures
  std::int64_t frames_sent = 0;
  std::int64_t next_group = 0;    // the group whose packets are written next
  std::vector<AVFrame*> pool;
  std::vector<AVFrame*> free_frames;
  std::mutex lock;
  std::condition_variable frame_freed;  // for this thread: a frame, or a failure
  bool closing = false;         // no more jobs will come
  bool encoder_failed = false;  // a thread stopped at a failure
  std::string encoder_failure;

  // Picture buffers, sized once.
  std::vector<std::uint8_t> padded;      // MP4 of odd size: the picture with its black edge
  std::vector<std::uint8_t> indices;     // GIF: the picture's pixels as palette indices
  std::vector<std::uint32_t> column_of;  // stretched: each film column's picture column
  std::vector<std::uint32_t> row_of;
  PaletteChooser chooser;
  GifPalette frame_palette;

  ~FilmState() {
    stop_encoder();
    // A muxer frees what it holds (a GIF's last frame, say) in its
    // trailer: a film given up after its header still gets one, written
    // nowhere.
    if (header_written && !trailer_written && format != nullptr) {
      file.discarding = true;
      av_write_trailer(format);
    }
    sws_freeContext(scaler);
    for (AVFrame*& f : pool) av_frame_free(&f);
    lanes.clear();
    if (format != nullptr) {
      format->pb = nullptr;
      avformat_free_context(format);
    }
  }

  void wake_all() {
    for (const std::unique_ptr<Lane>& lane : lanes) lane->wake.notify_all();
    frame_freed.notify_all();
  }

  // Lets the encoders' threads finish the jobs they have and waits for
  // them.
  void stop_encoder() {
    {
      const std::lock_guard<std::mutex> held(lock);
      closing = true;
    }
    wake_all();
    for (const std::unique_ptr<Lane>& lane : lanes) {
      if (lane->thread.joinable()) lane->thread.join();
    }
  }
};

FilmWriter::FilmWriter() = default;
FilmWriter::~FilmWriter() { abandon_film(*this); }

namespace {

// ---- Steps -------------------------------------------------------------------------------

bool failed(FilmState& state, std::string& failure, const std::string& step, int code) {
  if (state.file.write_error != 0) {
    failure = "cannot write the film: " + platform::system_reason(state.file.write_error);
    const std::lock_guard<std::mutex> held(library_error_lock);
    last_library_error[0] = '\0';
  } else {
    failure = step + ": " + library_words(code);
  }
  return false;
}

bool failed(FilmWriter& film, const std::string& step, int code) {
  return failed(*film.state, film.failure, step, code);
}

// What each kind of film is made with: the encoder, the muxer and the
// pixels the encoder takes.
struct FilmFormat {
  FilmKind kind;
  const char* encoder;
  const char* muxer;
  AVPixelFormat pixels;
};

constexpr FilmFormat kFilmFormats[] = {
    {FilmKind::mkv, "ffv1", "matroska", AV_PIX_FMT_BGR0},
    {FilmKind::mp4, "libx264", "mp4", AV_PIX_FMT_YUV420P},
    {FilmKind::gif, "gif", "gif", AV_PIX_FMT_PAL8},
    {FilmKind::apng, "apng", "apng", AV_PIX_FMT_RGB24},
};

const FilmFormat& film_format(FilmKind kind) {
  for (const FilmFormat& format : kFilmFormats) {
    if (format.kind == kind) return format;
  }
  return kFilmFormats[0];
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
  AVCodecContext& codec = *lane.codec;
  codec.width = static_cast<int>(state.film_width);
  codec.height = static_cast<int>(state.film_height);
  codec.pix_fmt = film_format(plan.kind).pixels;
  codec.time_base = AVRational{1, static_cast<int>(state.encoder_rate)};
  codec.thread_count = threads;
  if (plan.kind == FilmKind::mkv || plan.kind == FilmKind::mp4) {
    av_reduce(&codec.sample_aspect_ratio.num, &codec.sample_aspect_ratio.den, plan.shape_x, plan.shape_y, 1 << 30);
  }
  if (plan.kind == FilmKind::mp4) {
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
  if (plan.kind == FilmKind::mp4) {
    av_dict_set(&options, "preset", "slow", 0);
    av_dict_set(&options, "tune", "animation", 0);
    av_dict_set(&options, "crf", "18", 0);
  }
  if (plan.kind == FilmKind::gif && !plan.fixed_palette) {
    // The encoder keeps only the part of a frame whose indices changed
    // since the frame before, which is right only while the palette stays
    // the same: frames of palettes of their own are stored whole.
    av_dict_set(&options, "gifflags", "0", 0);
  }
  const int opened = avcodec_open2(lane.codec, encoder, &options);
  av_dict_free(&options);
  if (opened < 0) {
    return failed(film, std::string("the ") + film_format(plan.kind).encoder + " encoder would not start", opened);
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

// The lanes of a lossless film: two, and one more for every five of the
// processors this process may run on, up to four, while the frames
// waiting for them (a group for each lane, and two more) take at most
// kLanesMemory. Each encoder cuts its pictures into slices too, encoded by
// threads of its own (threads_per_lane): a lane waits while its group's
// turn comes, so the processors are shared out generously. Measured on
// 640 x 400 FFV1: on 15 processors 3 lanes of 5 threads took 0.78 of one
// encoder's time, on 2 processors 2 lanes of 2 threads 0.81.
constexpr std::uint64_t kLanesMemory = std::uint64_t{256} << 20;
constexpr unsigned kMostLanes = 4;

unsigned processors() { return static_cast<unsigned>(std::max(1, av_cpu_count())); }

int threads_per_lane(unsigned lanes) {
  return static_cast<int>(std::max(2u, (processors() + lanes - 1) / lanes));
}

unsigned lanes_for(const FilmState& state, std::int64_t group_size) {
  if (state.plan.kind != FilmKind::mkv || group_size <= 0) return 1;
  unsigned lanes = std::clamp(processors() / 5, 2u, kMostLanes);
  const std::uint64_t frame_bytes = 4 * std::uint64_t{state.film_width} * state.film_height;
  while (lanes > 1 && (std::uint64_t{lanes} * static_cast<std::uint64_t>(group_size) + 2) * frame_bytes > kLanesMemory) {
    --lanes;
  }
  return lanes;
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
  if (plan.kind == FilmKind::mkv) {
    // Three bytes a pixel into four: the library's own unscaled copy.
    state.scaler = sws_getContext(codec.width, codec.height, AV_PIX_FMT_BGR24, codec.width, codec.height,
                                  AV_PIX_FMT_BGR0, SWS_POINT, nullptr, nullptr, nullptr);
    if (state.scaler == nullptr) return failed(film, "the pixels' conversion would not start", AVERROR(EINVAL));
  }
  if (plan.kind == FilmKind::mp4) {
    state.scaler =
        sws_getContext(codec.width, codec.height, AV_PIX_FMT_BGR24, codec.width, codec.height, AV_PIX_FMT_YUV420P,
                       SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (state.scaler == nullptr) return failed(film, "the colour conversion would not start", AVERROR(EINVAL));
    // Full-range RGB into BT.709 Y'CbCr of limited range.
    sws_setColorspaceDetails(state.scaler, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709),
                             0, 0, 1 << 16, 1 << 16);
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
  switch (plan.kind) {
    case FilmKind::mp4: {
      const std::string scale = std::to_string(mp4_timescale(plan.rate, plan.longest_ticks));
      av_dict_set(&options, "movflags", "+faststart", 0);
      av_dict_set(&options, "video_track_timescale", scale.c_str(), 0);
      av_dict_set(&options, "movie_timescale", scale.c_str(), 0);
      break;
    }
    case FilmKind::gif: av_dict_set(&options, "loop", "0", 0); break;
    case FilmKind::apng: av_dict_set(&options, "plays", "0", 0); break;
    case FilmKind::mkv: break;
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

// A time in the encoder's base as one in the stream's, rounded half up.
std::int64_t in_stream_time(const FilmState& state, std::int64_t t) {
  const AVRational base = state.stream->time_base;
  return ticks_in(t, state.encoder_rate * base.num, base.den);
}

// Writes a packet of `lane`, timed in the stream's base; takes its
// reference.
bool write_packet(FilmState& state, std::string& failure, AVPacket* packet) {
  const int written = av_interleaved_write_frame(state.format, packet);
  if (written < 0) return failed(state, failure, "the muxer", written);
  return true;
}

// Takes the packets the encoder of `lane` has ready: into the film, or
// with several lanes into the lane's group.
bool drain_packets(FilmState& state, Lane& lane, std::string& failure) {
  for (;;) {
    const int got = avcodec_receive_packet(lane.codec, lane.packet);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return failed(state, failure, "the encoder", got);
    if (lane.in_encoder.empty()) {
      av_packet_unref(lane.packet);
      failure = "the encoder gave more pictures than it was sent";
      return false;
    }
    const auto [start, end] = lane.in_encoder.front();
    lane.in_encoder.pop_front();
    const std::int64_t from = in_stream_time(state, start);
    lane.packet->pts = from;
    lane.packet->dts = from;
    lane.packet->duration = in_stream_time(state, end) - from;
    lane.packet->stream_index = state.stream->index;
    if (state.lanes.size() == 1) {
      if (!write_packet(state, failure, lane.packet)) return false;
      continue;
    }
    // Kept in a buffer of its own size: the encoder's is as large as a
    // picture could need, and goes back to it at once.
    AVPacket* kept = av_packet_alloc();
    const int copied = kept == nullptr ? AVERROR(ENOMEM) : av_new_packet(kept, lane.packet->size);
    if (copied >= 0) {
      std::memcpy(kept->data, lane.packet->data, static_cast<std::size_t>(lane.packet->size));
      av_packet_copy_props(kept, lane.packet);
    }
    av_packet_unref(lane.packet);
    if (copied < 0) {
      av_packet_free(&kept);
      return failed(state, failure, "memory for the film's packets", copied);
    }
    lane.held.push_back(kept);
  }
}

// Sends `frame` to the encoder of `lane` and takes the packets it has
// ready; a null frame ends the lane's stream, every picture then out.
bool encode(FilmState& state, Lane& lane, AVFrame* frame, std::string& failure) {
  const int sent = avcodec_send_frame(lane.codec, frame);
  if (sent < 0 && !(frame == nullptr && sent == AVERROR_EOF)) return failed(state, failure, "the encoder", sent);
  if (!drain_packets(state, lane, failure)) return false;
  if (frame == nullptr && !lane.in_encoder.empty()) {
    failure = "the encoder kept " + std::to_string(lane.in_encoder.size()) + " of the pictures";
    return false;
  }
  return true;
}

// Writes the lane's group once every group before it is written; false
// when another lane failed meanwhile.
bool write_group(FilmState& state, Lane& lane, std::string& failure) {
  if (lane.group < 0) return true;
  {
    std::unique_lock<std::mutex> held(state.lock);
    lane.wake.wait(held, [&] { return state.next_group == lane.group || state.encoder_failed; });
    if (state.encoder_failed) return false;
  }
  // Only this lane writes until it hands the turn on.
  bool written = true;
  for (AVPacket*& packet : lane.held) {
    if (written) written = write_packet(state, failure, packet);
    av_packet_free(&packet);
  }
  lane.held.clear();
  lane.group = -1;
  if (written) {
    Lane* next = nullptr;
    {
      const std::lock_guard<std::mutex> held(state.lock);
      ++state.next_group;
      next = state.lanes[static_cast<std::size_t>(state.next_group % static_cast<std::int64_t>(state.lanes.size()))].get();
    }
    next->wake.notify_all();
  }
  return written;
}

// With several lanes, the end of a lane's stream: its encoder drained and
// its last group written in turn.
bool finish_lane(FilmState& state, Lane& lane, std::string& failure) {
  return encode(state, lane, nullptr, failure) && write_group(state, lane, failure);
}

// Every job of the lane in turn, until there are no more or one fails.
// Each frame goes back to the pool once the encoder has it.
bool encode_jobs(FilmState& state, Lane& lane, std::string& failure) {
  for (;;) {
    Lane::Job job;
    {
      std::unique_lock<std::mutex> held(state.lock);
      lane.wake.wait(held, [&] { return !lane.jobs.empty() || state.closing || state.encoder_failed; });
      if (state.encoder_failed) return true;  // another lane's failure, already told
      if (lane.jobs.empty()) break;
      job = lane.jobs.front();
      lane.jobs.pop_front();
    }
    job.frame->pts = job.start;
    lane.in_encoder.emplace_back(job.start, job.end);
    lane.group = job.group;
    bool done = encode(state, lane, job.frame, failure);
    {
      const std::lock_guard<std::mutex> held(state.lock);
      state.free_frames.push_back(job.frame);
    }
    state.frame_freed.notify_all();
    if (done && state.lanes.size() > 1 && job.last_of_group) done = write_group(state, lane, failure);
    if (!done) return false;
  }
  return state.lanes.size() == 1 || finish_lane(state, lane, failure);
}

// The thread of a lane: a failure, a failed allocation among them, stops
// every lane and fails the film.
void run_encoder(FilmState& state, Lane& lane) {
  std::string failure;
  bool done = false;
  if (!platform::try_allocating([&] { done = encode_jobs(state, lane, failure); })) {
    failure.clear();
    platform::try_allocating([&] { failure = "memory for the encoder could not be had"; });
  }
  if (done) return;
  {
    const std::lock_guard<std::mutex> held(state.lock);
    if (!state.encoder_failed) {
      state.encoder_failed = true;
      state.encoder_failure = std::move(failure);
    }
    for (const std::unique_ptr<Lane>& each : state.lanes) {
      for (const Lane::Job& job : each->jobs) state.free_frames.push_back(job.frame);
      each->jobs.clear();
    }
  }
  state.wake_all();
}

// A frame of the pool to fill, writable: null when an encoder's thread
// has failed (its reason then in film.failure).
AVFrame* frame_to_fill(FilmWriter& film) {
  FilmState& state = *film.state;
  AVFrame* frame = nullptr;
  {
    std::unique_lock<std::mutex> held(state.lock);
    state.frame_freed.wait(held, [&] { return !state.free_frames.empty() || state.encoder_failed; });
    if (state.encoder_failed) {
      film.failure = state.encoder_failure;
      return nullptr;
    }
    frame = state.free_frames.back();
    state.free_frames.pop_back();
  }
  // The encoder may still hold the frame's pictures (an animated PNG's
  // last frame, say): then the frame gets new ones.
  const int writable = av_frame_make_writable(frame);
  if (writable < 0) {
    film.failure = "memory for a frame: " + library_words(writable);
    const std::lock_guard<std::mutex> held(state.lock);
    state.free_frames.push_back(frame);
    return nullptr;
  }
  return frame;
}

// Hands a filled frame to its lane: the only one, or the one of its group.
void send_frame(FilmState& state, AVFrame* frame, std::int64_t start, std::int64_t end) {
  Lane::Job job{frame, start, end, 0, false};
  std::size_t lane = 0;
  if (state.lanes.size() > 1) {
    job.group = state.frames_sent / state.group_size;
    job.last_of_group = (state.frames_sent + 1) % state.group_size == 0;
    lane = static_cast<std::size_t>(job.group % static_cast<std::int64_t>(state.lanes.size()));
  }
  ++state.frames_sent;
  {
    const std::lock_guard<std::mutex> held(state.lock);
    state.lanes[lane]->jobs.push_back(job);
  }
  state.lanes[lane]->wake.notify_all();
}

// ---- Pictures into frames ---------------------------------------------------------------

// The scaled pictures' fills return the rows the conversion wrote: the
// frame's height, or less on failure.
int fill_bgr0(const FilmState& state, AVFrame* frame, const Picture& picture) {
  const std::uint8_t* const planes[1] = {picture.top};
  const int strides[1] = {static_cast<int>(picture.step)};
  return sws_scale(state.scaler, planes, strides, 0, static_cast<int>(picture.height), frame->data, frame->linesize);
}

int fill_yuv(FilmState& state, AVFrame* frame, const Picture& picture) {
  const std::uint8_t* top = picture.top;
  int step = static_cast<int>(picture.step);
  if (state.film_width != picture.width || state.film_height != picture.height) {
    // yuv420p holds even sizes only: a black column on the right, a
    // black row at the bottom (the buffer's edge stays zero).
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
  av_log_set_callback(keep_library_error);
  last_library_error[0] = '\0';
  film.state = std::make_unique<FilmState>();
  FilmState& state = *film.state;
  state.plan = plan;
  state.encoder_rate = plan.kind == FilmKind::gif ? 100 : plan.rate;
  switch (plan.kind) {
    case FilmKind::mkv:
      state.film_width = plan.width;
      state.film_height = plan.height;
      break;
    case FilmKind::mp4:
      state.film_width = plan.width + (plan.width & 1);
      state.film_height = plan.height + (plan.height & 1);
      break;
    case FilmKind::gif:
    case FilmKind::apng: {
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
  bool ready = false;
  const bool allocated = platform::try_allocating([&] {
    if (plan.kind == FilmKind::mp4 && (state.film_width != plan.width || state.film_height != plan.height)) {
      state.padded.assign(3 * std::size_t{state.film_width} * state.film_height, 0);
    }
    if (plan.kind == FilmKind::gif) state.indices.resize(std::size_t{plan.width} * plan.height);
    if (plan.kind == FilmKind::gif || plan.kind == FilmKind::apng) {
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
    switch (state.plan.kind) {
      case FilmKind::mkv:
      case FilmKind::mp4: {
        const int rows = state.plan.kind == FilmKind::mkv ? fill_bgr0(state, frame, picture)
                                                          : fill_yuv(state, frame, picture);
        if (rows != frame->height) {
          failed(film, "the pixels' conversion", rows < 0 ? rows : AVERROR(EINVAL));
          const std::lock_guard<std::mutex> held(state.lock);
          state.free_frames.push_back(frame);
          return 0;
        }
        send_frame(state, frame, at, at + piece);
        break;
      }
      case FilmKind::gif: {
        fill_indexed_stretched(state, frame, picture);
        const std::int64_t start = state.gif.start;
        state.last_gif_delay = next_gif_delay(state.gif, at + piece, state.plan.rate);
        send_frame(state, frame, start, state.gif.start);
        break;
      }
      case FilmKind::apng:
        fill_rgb_stretched(state, frame, picture);
        send_frame(state, frame, at, at + piece);
        state.last_piece = piece;
        break;
    }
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
