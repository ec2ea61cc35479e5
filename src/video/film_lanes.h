// The encoders' lanes and the state they share with the film writer.
//
// The encoder and the muxer run in threads of their own, one a lane, each
// fed in order from a pool of frames: the writer takes a frame to fill
// (frame_to_fill), fills it and hands it on (send_frame); the lane sends
// it to its encoder, takes the packets and writes them, or with several
// lanes keeps a group's packets until the groups before it are written.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "facts/timing.h"
#include "video/film_formats.h"
#include "video/film_io.h"
#include "video/film_writer.h"
#include "video/gif_palette.h"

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

// Tells why `step` failed with the library's error `code`, or the file's
// write failure where there was one, in `failure`. Returns false.
bool failed(FilmState& state, std::string& failure, const std::string& step, int code);

// The memory of a lane's encoder for its packets, for pictures of
// `pixels`: where the encoder asks for room for the worst case (FFV1, in
// FFmpeg 5.1: 148 bytes a pixel and 16 KiB), a buffer of that size that
// the library zeroes whole and makes a sixteenth larger; 0 where it asks
// only for what it made.
std::uint64_t packet_buffer_bytes(const FilmFormat& format, std::uint64_t pixels);

// The most pixels a picture of a lane may have: the encoder's worst case
// within the largest packet the library sizes (an int, less its padding).
// Beyond it the encoder would take a buffer of 2 GiB and might still find
// it too small.
std::uint64_t most_pixels_in_a_lane(const FilmFormat& format);

// The lanes for a film whose encoder starts a group every `group_size`
// frames, and the threads each lane's encoder has.
unsigned lanes_for(const FilmState& state, std::int64_t group_size);
int threads_per_lane(unsigned lanes);

// Sends `frame` to the encoder of `lane` and takes the packets it has
// ready; a null frame ends the lane's stream, every picture then out.
bool encode(FilmState& state, Lane& lane, AVFrame* frame, std::string& failure);

// The thread of a lane.
void run_encoder(FilmState& state, Lane& lane);

// A frame of the pool to fill, writable: null when an encoder's thread
// has failed (its reason then in film.failure).
AVFrame* frame_to_fill(FilmWriter& film);

// Hands a filled frame to its lane: the only one, or the one of its group.
void send_frame(FilmState& state, AVFrame* frame, std::int64_t start, std::int64_t end);
