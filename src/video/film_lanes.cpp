// The encoders' lanes.
#include "video/film_lanes.h"

extern "C" {
#include <libavutil/cpu.h>
}

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/allocation.h"
#include "platform/platform.h"
#include "video/film_formats.h"
#include "video/film_library.h"

bool failed(FilmState& state, std::string& failure, const std::string& step, int code) {
  if (state.file.write_error != 0) {
    failure = "cannot write the film: " + platform::system_reason(state.file.write_error);
    forget_library_error();
  } else {
    failure = step + ": " + library_words(code);
  }
  return false;
}

namespace {

// The lanes of a lossless film: two, and one more for every five of the
// processors this process may run on, up to four, while the lanes'
// memory takes at most kLanesMemory: each lane's packet buffer, the frames
// of its group and the one its encoder keeps, and two more frames. Each
// encoder cuts its pictures into slices too, encoded by threads of its
// own (threads_per_lane): a lane waits while its group's turn comes, so
// the processors are shared out generously.
//
// Measured with FFmpeg 5.1 on 15 processors, each run's peak resident
// memory against ffmpeg encoding the converter's frames with the same
// settings (67 MiB at 320 x 200, 99 MiB at 640 x 400). The packet buffer
// is resident whole, since the library zeroes it: a mapping of its very
// size, every page of it present. Beyond it and the frames a lane holds
// a group's packets waiting for their turn and its encoder's tables,
// 2 to 3 MiB more. At 320 x 200 one lane peaks at 45 MiB, and each lane
// more adds 15 to 21 MiB: 3 lanes 81 MiB (1.2 times ffmpeg's), 4 lanes
// 96 MiB (1.4 times) and no faster than 3. At 640 x 400 one lane peaks at
// 88 MiB, and a second adds 74 MiB (its 38 MiB buffer, and a pool of 26
// frames for 3): 2 lanes take 0.27 s where one takes 0.34 s, but 163 MiB.
// With no more than 6 frames in the pool 2 lanes still take 142 MiB and
// are slower than one. So 48 MiB: 3 lanes at 320 x 200 and one at
// 640 x 400, each film within 1.3 times ffmpeg's peak.
constexpr std::uint64_t kLanesMemory = std::uint64_t{48} << 20;
constexpr unsigned kMostLanes = 4;

// What the library adds to the packets it sizes, and the room it keeps.
constexpr std::uint64_t kPacketPadding = 64 + 32;
constexpr std::uint64_t kPacketLeast = 16384;

unsigned processors() { return static_cast<unsigned>(std::max(1, av_cpu_count())); }

}  // namespace

std::uint64_t packet_buffer_bytes(const FilmFormat& format, std::uint64_t pixels) {
  if (format.worst_packet_per_pixel == 0) return 0;
  const std::uint64_t worst = kPacketLeast + pixels * format.worst_packet_per_pixel + kPacketPadding;
  return worst + worst / 16;
}

std::uint64_t most_pixels_in_a_lane(const FilmFormat& format) {
  const std::uint64_t largest = std::uint64_t{INT_MAX} - kPacketPadding - kPacketLeast;
  if (format.worst_packet_per_pixel == 0) return std::uint64_t{1} << 32;
  return largest / format.worst_packet_per_pixel;
}

int threads_per_lane(unsigned lanes) {
  return static_cast<int>(std::max(2u, (processors() + lanes - 1) / lanes));
}

unsigned lanes_for(const FilmState& state, std::int64_t group_size) {
  const FilmFormat& format = film_format(state.plan.kind);
  if (!format.groups_apart || group_size <= 0) return 1;
  unsigned lanes = std::clamp(processors() / 5, 2u, kMostLanes);
  const std::uint64_t pixels = std::uint64_t{state.film_width} * state.film_height;
  const std::uint64_t frame_bytes = 4 * pixels;
  const std::uint64_t lane_bytes =
      packet_buffer_bytes(format, pixels) + (static_cast<std::uint64_t>(group_size) + 1) * frame_bytes;
  while (lanes > 1 && lanes * lane_bytes + 2 * frame_bytes > kLanesMemory) --lanes;
  return lanes;
}

namespace {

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
    // Kept in a buffer of its own size. The library hands the packet out
    // in one (it copies it out of the encoder's room for the largest
    // picture), which is then kept as it is; a buffer much larger than
    // its packet is copied from, so that it goes back to the encoder.
    AVPacket* kept = av_packet_alloc();
    int copied = kept == nullptr ? AVERROR(ENOMEM) : 0;
    const AVBufferRef* buffer = lane.packet->buf;
    const bool own_size = buffer != nullptr && buffer->size <= static_cast<std::size_t>(lane.packet->size) +
                                                                     2 * AV_INPUT_BUFFER_PADDING_SIZE;
    if (copied >= 0 && own_size) {
      av_packet_move_ref(kept, lane.packet);
    } else if (copied >= 0) {
      copied = av_new_packet(kept, lane.packet->size);
      if (copied >= 0) {
        std::memcpy(kept->data, lane.packet->data, static_cast<std::size_t>(lane.packet->size));
        copied = av_packet_copy_props(kept, lane.packet);
      }
    }
    av_packet_unref(lane.packet);
    if (copied < 0) {
      av_packet_free(&kept);
      return failed(state, failure, "memory for the film's packets", copied);
    }
    lane.held.push_back(kept);
  }
}

}  // namespace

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

namespace {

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

}  // namespace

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
  // The encoder may still hold the frame's pictures (FFV1 keeps the last
  // it encoded, the animated PNG encoder its last frame): then the frame
  // gets new ones, left as they come, since the fill writes every byte.
  int writable = 0;
  if (av_frame_is_writable(frame) == 0) {
    const int format = frame->format, width = frame->width, height = frame->height;
    av_frame_unref(frame);
    frame->format = format;
    frame->width = width;
    frame->height = height;
    writable = av_frame_get_buffer(frame, 0);
  }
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
