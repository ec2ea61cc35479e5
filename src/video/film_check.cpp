// The film verifier (film_check.h) over libavformat, libavcodec,
// libswscale and libavutil.
#include "video/film_check.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "facts/film_request.h"
#include "facts/screen.h"
#include "facts/shown_size.h"
#include "facts/texts.h"
#include "facts/timing.h"
#include "frames/frame_cursor.h"
#include "movie/loader.h"
#include "output/whole_file.h"

namespace {

// Checks that a film holds the pictures and times of the movie it was made from, and tells the
// outcome as an exit status and, when asked, a result file. The film is read twice: its packets
// give the frame times, which are set against those worked out from the movie, then its decoded
// pictures are compared one by one with the frames of a cursor stepped alongside. Only the frames
// before the first difference of time or count have their pictures compared, so the earliest fault
// is the one told. The words of a failure stay in failure_reason until the result is written.
constexpr int kExitSame = 0;
constexpr int kExitDiffers = 1;
constexpr int kExitUsage = 2;

// The reason the check failed, for the result file.
std::string failure_reason;

// Returns the status as well, so that a check can end with `return say_failure(...)`. The reason
// is kept without the program's name, which only the line on standard error carries.
int say_failure(const std::string& text) {
  std::fprintf(stderr, "animj-frames-video: %s\n", text.c_str());
  failure_reason = text;
  return kExitDiffers;
}

// Leaves failure_reason alone: a command line that is refused ends before the step that writes a
// result file.
int usage_failure() {
  std::fputs("Usage: animj-frames-video --verify [--result FILE] [--rate R] [--] MOVIE FILM\n", stderr);
  return kExitUsage;
}

// FFmpeg's words for an error code, made to follow a colon in a longer line: "End of file" becomes
// "end of file". A second capital marks an abbreviation, which keeps its first letter as it is.
std::string library_words(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  std::string words = text;
  if (words.size() > 1 && words[0] >= 'A' && words[0] <= 'Z' && !(words[1] >= 'A' && words[1] <= 'Z')) {
    words[0] = static_cast<char>(words[0] - 'A' + 'a');
  }
  return words;
}

// For messages alone; the comparisons stay in whole units. The value becomes a double before the
// division, so 3 units of 1/50 s give "0.060000 s" rather than a truncated 0.
std::string seconds_text(std::int64_t t, AVRational base) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f s", static_cast<double>(t) * base.num / base.den);
  return text;
}

// ---- The film ----------------------------------------------------------------------

// How the film keeps its time.
enum class Clock {
  timestamps,     // each frame's start, the last to the film's end (Matroska, MP4)
  gif_delays,     // each frame's delay in hundredths
  ticked_delays,  // each frame's delay as a fraction of a second (animated PNG)
};

// One film frame's time, in the stream's time base; `duration` as the
// film gives it (0 where it gives none).
struct FilmTime {
  std::int64_t start = 0;
  std::int64_t duration = 0;
};

// Owns everything one pass over the film needs. Copying is barred because two owners would free
// the same objects. Each of the library's free functions takes a null, so a reader whose opening
// stopped halfway can be destroyed like a complete one.
struct FilmReader {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scaler = nullptr;
  int stream = -1;
  bool draining = false;

  FilmReader() = default;
  FilmReader(const FilmReader&) = delete;
  FilmReader& operator=(const FilmReader&) = delete;
  ~FilmReader() {
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

// Opens the film and its first video stream's decoder; "" or why not.
std::string open_film_reader(const std::string& name, FilmReader& film) {
  // When this fails the library frees the context and leaves the pointer null, so the destructor
  // has nothing to close.
  int code = avformat_open_input(&film.format, name.c_str(), nullptr, nullptr);
  if (code < 0) return "cannot open the film: " + library_words(code);
  code = avformat_find_stream_info(film.format, nullptr);
  if (code < 0) return "cannot read the film's streams: " + library_words(code);
  // No particular stream is asked for, so the library ranks them. Both passes open the film
  // through this function, so the times and the pictures come from the same stream.
  film.stream = av_find_best_stream(film.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (film.stream < 0) return "the film has no video stream";
  const AVCodecParameters* parameters = film.format->streams[film.stream]->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
  if (decoder == nullptr) return "this FFmpeg has no decoder for the film's pictures";
  film.codec = avcodec_alloc_context3(decoder);
  film.packet = av_packet_alloc();
  film.frame = av_frame_alloc();
  if (film.codec == nullptr || film.packet == nullptr || film.frame == nullptr) return "memory for the decoder";
  code = avcodec_parameters_to_context(film.codec, parameters);
  if (code >= 0) code = avcodec_open2(film.codec, decoder, nullptr);
  if (code < 0) return "cannot start the film's decoder: " + library_words(code);
  return "";
}

// The times of every frame of the film, from its packets, in the order
// they are shown; "" or why they cannot be had.
std::string read_film_times(FilmReader& film, std::vector<FilmTime>& times) {
  for (;;) {
    const int code = av_read_frame(film.format, film.packet);
    if (code == AVERROR_EOF) break;
    if (code < 0) return "cannot read the film: " + library_words(code);
    if (film.packet->stream_index == film.stream) {
      // The presentation time is the one that counts; the decoding time stands in where a packet
      // has none.
      const std::int64_t start = film.packet->pts != AV_NOPTS_VALUE ? film.packet->pts : film.packet->dts;
      // A negative duration becomes 0, which the comparison of times reads as "none given".
      times.push_back({start, std::max<std::int64_t>(film.packet->duration, 0)});
    }
    av_packet_unref(film.packet);
  }
  // Packets come in decoding order, which differs from the shown order when pictures refer to
  // later ones: starts 0, 3, 1, 2 become 0, 1, 2, 3. Equal starts keep their stored order.
  std::stable_sort(times.begin(), times.end(), [](const FilmTime& a, const FilmTime& b) { return a.start < b.start; });
  return "";
}

// The film's next picture as rgb24 rows, top first, in `rgb`; 1, 0 at the
// end, or -1 with the library's words in `failure`.
int next_film_picture(FilmReader& film, std::vector<std::uint8_t>& rgb, int& width, int& height,
                      std::string& failure) {
  // The decoder is asked for a picture first and fed a packet only when it wants more, since one
  // packet may give no picture yet or several. The loop ends with a picture in film.frame.
  for (;;) {
    int code = avcodec_receive_frame(film.codec, film.frame);
    if (code == 0) break;
    if (code == AVERROR_EOF) return 0;
    if (code != AVERROR(EAGAIN)) {
      failure = library_words(code);
      return -1;
    }
    if (film.draining) return 0;
    code = av_read_frame(film.format, film.packet);
    if (code == AVERROR_EOF) {
      // At the end of the file a null packet tells the decoder to hand out the pictures it still
      // holds back. The flag stops the loop from reading or flushing again.
      film.draining = true;
      code = avcodec_send_packet(film.codec, nullptr);
      if (code < 0 && code != AVERROR_EOF) {
        failure = library_words(code);
        return -1;
      }
      continue;
    }
    if (code < 0) {
      failure = library_words(code);
      return -1;
    }
    // Packets of other streams, such as sound, are dropped; `code` then keeps the success of the
    // read.
    if (film.packet->stream_index == film.stream) code = avcodec_send_packet(film.codec, film.packet);
    av_packet_unref(film.packet);
    if (code < 0 && code != AVERROR(EAGAIN)) {
      failure = library_words(code);
      return -1;
    }
  }
  const AVFrame& f = *film.frame;
  width = f.width;
  height = f.height;
  const auto format = static_cast<AVPixelFormat>(f.format);
  // The context is kept from picture to picture and replaced by the library when the size or
  // format changes, so the returned pointer must take the old one's place. Input and output sizes
  // are equal: only the pixel format changes.
  film.scaler = sws_getCachedContext(film.scaler, f.width, f.height, format, f.width, f.height, AV_PIX_FMT_RGB24,
                                     SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  if (film.scaler == nullptr) {
    failure = "the film's pixels cannot be made RGB";
    return -1;
  }
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  if (descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0 && descriptor->nb_components >= 3) {
    // Y'CbCr as the film is tagged: BT.709 where it says so, limited
    // range unless it says full.
    const int space = f.colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    // The output is full-range RGB, with brightness, contrast and saturation left neutral: 0, then
    // 1.0 twice in 16.16 fixed point (1 << 16).
    const int detailed =
        sws_setColorspaceDetails(film.scaler, sws_getCoefficients(space), f.color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    if (detailed < 0) {
      failure = "the film's colours cannot be made RGB: " + library_words(detailed);
      return -1;
    }
  }
  // Rows are packed without padding, 3 bytes a pixel, so a row of 320 pixels takes 960 bytes. The
  // comparisons count on this to turn a byte offset into a place.
  rgb.resize(3 * static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
  std::uint8_t* const planes[1] = {rgb.data()};
  const int strides[1] = {3 * f.width};
  const int rows = sws_scale(film.scaler, f.data, f.linesize, 0, f.height, planes, strides);
  av_frame_unref(film.frame);
  // Compared with the copy in `height`, because av_frame_unref has already reset the frame that f
  // refers to.
  if (rows != height) {
    failure = "the film's pixels cannot be made RGB" + (rows < 0 ? ": " + library_words(rows) : std::string());
    return -1;
  }
  return 1;
}

// ---- The movie's frames as the film should hold them ----------------------------

// One film frame that the movie makes: its movie frame, and its time in
// the film's clock.
struct WantedFrame {
  // Counted from 1, as the frame cursor counts.
  std::int64_t movie_frame = 0;
  std::int64_t start = 0;     // in the stream's time base (timestamps, GIF)
  std::int64_t end = 0;
  std::int64_t ticks = 0;     // the piece's ticks (animated PNG)
};

// Lists the film's frames as they should be, in play order, so that entry i answers to the film's
// frame i. Only an animated PNG can have several entries for one movie frame.
std::vector<WantedFrame> wanted_frames(const MovieTiming& timing, std::int64_t rate, Clock clock, AVRational base) {
  std::vector<WantedFrame> wanted;
  GifClock gif;
  // A tick lasts 1/rate s and a unit num/den s, so the ticks are multiplied by den and divided by
  // rate * num: at 60 ticks a second and a base of 1/1000, 30 ticks are 500 units.
  const auto in_base = [&](std::int64_t ticks) { return ticks_in(ticks, rate * base.num, base.den); };
  for (std::int64_t k = 1; k <= timing.frames; ++k) {
    const std::int64_t ticks = frame_ticks(timing, k);
    switch (clock) {
      case Clock::timestamps:
        // Both ends are converted from the start of the play, not from the frame's own length, so
        // rounding does not add up and each end equals the next frame's start.
        wanted.push_back({k, in_base(frame_start(timing, k)), in_base(frame_start(timing, k + 1)), ticks});
        break;
      case Clock::gif_delays: {
        // The clock runs on through the whole loop in hundredths of a second: its start is taken
        // before the step and its end after it. It is given the frame's end within the play, so
        // what rounding leaves over is not lost from frame to frame.
        const std::int64_t start = gif.start;
        next_gif_delay(gif, frame_start(timing, k + 1), rate);
        wanted.push_back({k, ticks_in(start, 100 * base.num, base.den), ticks_in(gif.start, 100 * base.num, base.den),
                          ticks});
        break;
      }
      case Clock::ticked_delays: {
        const ApngPieces pieces = apng_pieces(ticks);
        // A frame too long for one delay is held as several film frames of the same picture: two
        // whole pieces and a rest make three entries with one movie_frame. The starts and ends
        // stay 0, since this clock is compared by ticks alone.
        for (std::int64_t p = 0; p < pieces.whole; ++p) wanted.push_back({k, 0, 0, kApngLongestPiece});
        if (pieces.rest > 0) wanted.push_back({k, 0, 0, pieces.rest});
        break;
      }
    }
  }
  return wanted;
}

// How the movie's picture becomes the film's.
struct FilmPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool padded = false;  // a black column or row added for an even size
  // For each column and row of the film, the movie's column and row it shows. Both stay empty when
  // `padded` is set, which also covers a film of exactly the movie's size: coordinates are then
  // used unchanged.
  std::vector<std::uint32_t> column_of, row_of;
};

// The movie's frame at the film's shape, rgb24 rows top first.
void movie_picture(const FrameCursor& run, const FilmPicture& shape, std::vector<std::uint8_t>& rgb) {
  const Dib& dib = *run.shown;
  const std::uint32_t w = run.movie->bmhd.w, h = run.movie->bmhd.h;
  // Everything starts black, so a padding column or row, which lies outside the movie's picture
  // and is skipped below, needs no drawing.
  rgb.assign(3 * std::size_t{shape.width} * shape.height, 0);
  for (std::uint32_t y = 0; y < shape.height; ++y) {
    const std::uint32_t from_y = shape.padded ? y : shape.row_of[y];
    if (from_y >= h) continue;
    // The Dib's rows are stored bottom-up: with 200 rows, the top row is stored row 199.
    const std::uint8_t* row = dib.pixels.data() + std::size_t{h - 1 - from_y} * static_cast<std::size_t>(dib.stride);
    std::uint8_t* out = rgb.data() + 3 * std::size_t{shape.width} * y;
    for (std::uint32_t x = 0; x < shape.width; ++x) {
      const std::uint32_t from_x = shape.padded ? x : shape.column_of[x];
      if (from_x >= w) continue;
      // The Dib holds blue, green, red; the film's rows are red, green, blue.
      out[3 * x] = row[3 * from_x + 2];
      out[3 * x + 1] = row[3 * from_x + 1];
      out[3 * x + 2] = row[3 * from_x];
    }
  }
}

// Where two pictures first differ, as words; "" when they are the same.
std::string first_pixel_difference(const std::vector<std::uint8_t>& film, const std::vector<std::uint8_t>& movie,
                                   std::uint32_t width) {
  // Both pictures must have the same size, which verify makes sure of first. With a width of 320,
  // a difference at byte 2892 is pixel 964, told as x 4, y 3.
  for (std::size_t i = 0; i + 2 < film.size(); i += 3) {
    if (film[i] == movie[i] && film[i + 1] == movie[i + 1] && film[i + 2] == movie[i + 2]) continue;
    const std::size_t pixel = i / 3;
    char text[160];
    std::snprintf(text, sizeof text, "at x %zu, y %zu the film has #%02x%02x%02x and the movie #%02x%02x%02x",
                  pixel % width, pixel / width, film[i], film[i + 1], film[i + 2], movie[i], movie[i + 1],
                  movie[i + 2]);
    return text;
  }
  return "";
}

// The peak signal-to-noise ratio of two rgb24 pictures' brightness (BT.709
// luma): a lossy film keeps the picture's brightness at full size but its
// colours at a quarter (4:2:0), so the colours of a small or busy picture
// are not a fair measure.
double luma_psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // The mean square of the luma differences is set against the peak of 255: pictures whose luma
  // differs by 10 at every pixel give 10 * log10(65025 / 100), about 28.1 dB.
  double squares = 0;
  const auto luma = [](const std::uint8_t* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; };
  for (std::size_t i = 0; i + 2 < a.size(); i += 3) {
    const double d = luma(a.data() + i) - luma(b.data() + i);
    squares += d * d;
  }
  // Equal pictures would divide by zero; 99 stands for a perfect likeness.
  if (squares == 0 || a.empty()) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.size() / 3) / squares);
}

struct Check {
  std::string movie;
  std::string film;
  std::int64_t rate = 0;  // 0: the movie's own
  std::string result;     // where the outcome goes too, or empty
  // Kept apart from `result` so that an empty name given to --result is refused instead of passing
  // for an absent option.
  bool result_wanted = false;
};

// Options come before the names, and the first word that is not one, or the word after "--",
// begins the names. Exactly two must remain. An option given twice keeps its last value. False
// leads to the usage text.
bool read_check(const std::vector<std::string>& arguments, Check& check, std::string& rate_text) {
  std::size_t i = 2;
  bool rate_given = false;
  while (i < arguments.size()) {
    const std::string& word = arguments[i];
    if (word == "--") {
      ++i;
      break;
    }
    if ((word == "--rate" || word == "--result") && i + 1 < arguments.size()) {
      (word == "--rate" ? rate_text : check.result) = arguments[i + 1];
      (word == "--rate" ? rate_given : check.result_wanted) = true;
      i += 2;
    } else if (word.rfind("--rate=", 0) == 0) {
      // The value begins after the 7 characters of "--rate=".
      rate_text = word.substr(7);
      rate_given = true;
      ++i;
    } else {
      break;
    }
  }
  if (arguments.size() - i != 2) return false;
  check.movie = arguments[i];
  check.film = arguments[i + 1];
  // Saving the outcome would put it in the place of the movie or the film, so a result file given
  // under either name is refused.
  if (check.result_wanted && (check.result.empty() || check.result == check.movie || check.result == check.film)) {
    return false;
  }
  // check.rate stays 0 here, which makes verify take the tick rate of the movie's own screen.
  if (!rate_given) return true;
  // The rate as the film maker takes it (facts/film_request.h).
  FilmOptions options;
  if (!read_film_rate(rate_text, options).empty()) return false;
  check.rate = options.rate;
  return true;
}

// `i` counts from 0 and the words from 1. With pieces the film's numbering runs ahead of the
// movie's, so the movie's frame is named too.
std::string frame_words(std::size_t i, const WantedFrame& wanted, bool pieces) {
  std::string words = "frame " + std::to_string(i + 1);
  if (pieces) words += " (a piece of the movie's frame " + std::to_string(wanted.movie_frame) + ")";
  return words;
}

// The first frame whose time differs, as words; "" when none does, or
// when the counts differ first (the caller says so).
std::string first_time_difference(const std::vector<FilmTime>& times, const std::vector<WantedFrame>& wanted,
                                  Clock clock, AVRational base, std::int64_t film_end, std::int64_t rate,
                                  bool pieces, std::size_t& at) {
  // A difference of count is left to the caller; only the frames that both sides have are
  // compared.
  const std::size_t n = std::min(times.size(), wanted.size());
  for (std::size_t i = 0; i < n; ++i) {
    at = i;
    const WantedFrame& want = wanted[i];
    const std::string what = frame_words(i, want, pieces);
    if (clock == Clock::ticked_delays) {
      // The delay as the demuxer gives it, rounded to its base: within one
      // unit of the piece's ticks.
      const std::int64_t ticks = ticks_in(times[i].duration * base.num, base.den, rate);
      // The difference in seconds multiplied by rate * den, so that whole numbers suffice; one
      // unit of the base is then rate * num. At 60 ticks a second and a base of 1/100, a wanted
      // tick accepts a delay of 2 (120 - 100 = 20, below 60) but not 3 (180 - 100 = 80).
      const std::int64_t off = times[i].duration * rate * base.num - want.ticks * base.den;
      if (off >= rate * base.num || -off >= rate * base.num) {
        return what + " is shown " + seconds_text(times[i].duration, base) + " (" + std::to_string(ticks) +
               " ticks) in the film and " + std::to_string(want.ticks) + " ticks in the movie";
      }
      continue;
    }
    // Starts are counted from the first frame's, since a container's time need not begin at 0.
    const std::int64_t start = times[i].start - times[0].start;
    if (start != want.start) {
      return what + " starts at " + seconds_text(start, base) + " in the film and at " +
             seconds_text(want.start, base) + " in the movie";
    }
    // With timestamps a frame lasts until the next one starts, whatever its own duration says:
    // starts 0, 20, 40 end the first frame at 20. Only the last frame uses its duration, or the
    // film's end when it has none. A GIF frame ends after its delay, even one of 0.
    std::int64_t end = 0;
    if (clock == Clock::gif_delays || times[i].duration > 0) end = start + times[i].duration;
    if (clock == Clock::timestamps && i + 1 < times.size()) end = times[i + 1].start - times[0].start;
    if (clock == Clock::timestamps && i + 1 == times.size() && times[i].duration == 0) end = film_end;
    // A film that stops short ends where it stops: the counts tell of it.
    if (end != want.end && !(i + 1 == times.size() && times.size() < wanted.size())) {
      return what + " ends at " + seconds_text(end, base) + " in the film and at " + seconds_text(want.end, base) +
             " in the movie";
    }
  }
  at = n;
  return "";
}

// Runs the checks from the cheapest to the dearest: the movie must load and its timing fit before
// the film is opened, and the times are compared before a picture is decoded. Each failure returns
// at once, so one reason at most is reported.
int verify(const Check& check) {
  const std::string& film_name = check.film;
  LoadResult code = LOAD_OK;
  std::string detail;
  MoviePtr movie = load_movie(check.movie, &code, &detail);
  if (code != LOAD_OK) {
    // The load's line ends with a line end; its last character is dropped so that the detail can
    // follow on the same line.
    return say_failure(check.movie + ": " + std::string(load_reason_line(code)).substr(0, std::string(load_reason_line(code)).size() - 1) +
                       (detail.empty() ? "" : " (" + detail + ")"));
  }
  const std::int64_t rate = check.rate != 0 ? check.rate : tick_rate(screen_facts(*movie)).per_second;
  const MovieTiming timing = movie_timing(*movie);
  if (!timing_fits(timing)) {
    return say_failure(check.movie + ": the durations add up to more than 2147483647 ticks; no film times it");
  }

  // The film is read twice: its packets' times first, then its pictures.
  FilmReader film;
  std::vector<FilmTime> times;
  std::string failure;
  {
    // A reader of its own, since reading the packets leaves it at the film's end. It is closed
    // with this block, before the second one opens the film from the start.
    FilmReader packets;
    failure = open_film_reader(film_name, packets);
    if (failure.empty()) failure = read_film_times(packets, times);
  }
  if (failure.empty()) failure = open_film_reader(film_name, film);
  if (!failure.empty()) return say_failure(film_name + ": " + failure);
  const AVStream& stream = *film.format->streams[film.stream];
  const AVRational base = stream.time_base;
  const AVCodecID codec = stream.codecpar->codec_id;
  const Clock clock = codec == AV_CODEC_ID_GIF    ? Clock::gif_delays
                      : codec == AV_CODEC_ID_APNG ? Clock::ticked_delays
                                                  : Clock::timestamps;
  // The film's end: its last frame's, or the container's duration.
  std::int64_t film_end = 0;
  // The container gives its duration in microseconds: 2 s is 2000000, or 2000 in a base of 1/1000.
  // It serves only as the end of a last frame that has no duration.
  if (film.format->duration != AV_NOPTS_VALUE && film.format->duration > 0) {
    film_end = av_rescale_q(film.format->duration, AVRational{1, AV_TIME_BASE}, base);
  }

  const std::vector<WantedFrame> wanted = wanted_frames(timing, rate, clock, base);
  const bool pieces = wanted.size() != static_cast<std::size_t>(timing.frames);
  std::size_t time_at = 0;
  const std::string time_difference =
      first_time_difference(times, wanted, clock, base, film_end, rate, pieces, time_at);
  // The frames whose pictures are compared: those before the first
  // difference of time or count.
  const std::size_t compared = time_difference.empty() ? std::min(times.size(), wanted.size()) : time_at;

  FilmPicture shape;
  // The library's sizes are signed; a negative one becomes 0 instead of a huge unsigned number.
  shape.width = static_cast<std::uint32_t>(std::max(stream.codecpar->width, 0));
  shape.height = static_cast<std::uint32_t>(std::max(stream.codecpar->height, 0));
  const std::uint32_t w = movie->bmhd.w, h = movie->bmhd.h;
  // H.264 with 4:2:0 colour needs even sides, so a movie 319 wide fits a film 320 wide, with one
  // black column. A film of any other size is compared through the nearest maps, as a scaled one.
  shape.padded = (shape.width == w && shape.height == h) ||
                 (codec == AV_CODEC_ID_H264 && shape.width == w + (w & 1) && shape.height == h + (h & 1));
  if (!shape.padded) {
    shape.column_of = nearest_map(shape.width, w);
    shape.row_of = nearest_map(shape.height, h);
  }
  FrameCursor run;
  if (!start_frame_cursor(*movie, run)) return say_failure(check.movie + ": the frames' images cannot be had");
  // These films cannot be held to equal pixels: H.264 is compressed with loss, and a HAM picture
  // can show more colours than the 256 of a GIF palette. They are judged by their likeness in
  // brightness instead.
  const bool lossy = codec == AV_CODEC_ID_H264 || (codec == AV_CODEC_ID_GIF && run.render.colours.ham);

  std::vector<std::uint8_t> film_rgb, movie_rgb;
  for (std::size_t i = 0; i < compared; ++i) {
    const WantedFrame& want = wanted[i];
    // Frames are stepped through one at a time, as each delta builds on earlier images, but only
    // the wanted one is drawn. For a further piece of the same frame the loop does not run, and
    // movie_rgb still holds the right picture.
    while (run.frame < want.movie_frame) {
      next_frame(run);
      if (run.frame == want.movie_frame) movie_picture(run, shape, movie_rgb);
    }
    int width = 0, height = 0;
    const int got = next_film_picture(film, film_rgb, width, height, failure);
    const std::string what = frame_words(i, want, pieces);
    if (got < 0) return say_failure(film_name + ": " + what + " does not decode: " + failure);
    if (got == 0) return say_failure(film_name + ": " + what + " does not decode: the film's pictures end there");
    // Must come before the comparisons, which walk both buffers by the length of the film's alone.
    if (static_cast<std::uint32_t>(width) != shape.width || static_cast<std::uint32_t>(height) != shape.height) {
      return say_failure(film_name + ": " + what + " is " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels, where the film's stream is " + std::to_string(shape.width) + " x " +
                         std::to_string(shape.height));
    }
    if (lossy) {
      const double likeness = luma_psnr(film_rgb, movie_rgb);
      if (likeness < kLeastLossyPsnr) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f dB", likeness);
        return say_failure(film_name + ": " + what + " is not the movie's: its brightness is like the movie's at " +
                           text + ", less than the " + std::to_string(int(kLeastLossyPsnr)) +
                           " dB a lossy film keeps");
      }
    } else {
      const std::string where = first_pixel_difference(film_rgb, movie_rgb, shape.width);
      if (!where.empty()) return say_failure(film_name + ": " + what + " differs from the movie's: " + where);
    }
  }
  // Told only now, once the pictures before it have matched: with a time difference at frame 10, a
  // wrong picture in frames 1 to 9 is reported instead.
  if (!time_difference.empty()) return say_failure(film_name + ": " + time_difference);
  if (times.size() != wanted.size()) {
    const std::string counts = std::to_string(times.size()) + " frames, the movie " + std::to_string(wanted.size());
    if (times.size() < wanted.size()) {
      return say_failure(film_name + ": the film ends after " + counts + (pieces ? " (with its pieces)" : ""));
    }
    return say_failure(film_name + ": the film has " + counts + (pieces ? " (with its pieces)" : ""));
  }
  std::printf("%s: %zu frames, %lld ticks at %lld a second, the pixels and times of %s%s\n", film_name.c_str(),
              times.size(), static_cast<long long>(total_ticks(timing)), static_cast<long long>(rate),
              check.movie.c_str(), lossy ? " (a lossy film's pixels alike)" : "");
  // A report that cannot be written out gives status 1, even though the film matched.
  return std::fflush(stdout) == 0 ? kExitSame : kExitDiffers;
}

}  // namespace

// The status is settled before the result file is written, and the file carries the same status,
// with a reason only for a failure. If the file cannot be saved the command returns 1 even for a
// matching film, so status 0 with --result means that the file was written.
int verify_film_command(const std::vector<std::string>& arguments) {
  Check check;
  std::string rate_text;
  if (!read_check(arguments, check, rate_text)) return usage_failure();
  // Keeps the libraries' own messages off standard error, where this command's lines go; their
  // error codes are still put into words by library_words.
  av_log_set_level(AV_LOG_QUIET);
  const int status = verify(check);
  if (!check.result_wanted) return status;
  // The outcome for a program that runs this one, as the film maker's.
  FilmResult result;
  result.status = status;
  if (status != kExitSame) result.reason = failure_reason;
  const std::string text = film_result_text(result);
  if (save_whole_file(check.result, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                      platform::FileIdentity{})) {
    return status;
  }
  std::fprintf(stderr, "animj-frames-video: %s: cannot write the result\n", check.result.c_str());
  return kExitDiffers;
}
