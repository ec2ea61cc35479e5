// The film's file as the muxer sees it.
#include "video/film_io.h"

#include <cerrno>
#include <cstdio>
#include <new>

namespace {

// ---- The file, for the muxer ---------------------------------------------------------

constexpr int kIoBuffer = 1 << 18;

// Returns the full size on success or a negative AVERROR, as FFmpeg expects of a write callback. A
// failure is kept in write_error, and later calls return it again without touching the file.
extern "C" int write_to_film(void* opaque, std::uint8_t* bytes, int size) {
  FilmFile& state = *static_cast<FilmFile*>(opaque);
  // While discarding, the bytes are reported as written but position and size stay as they were.
  if (state.discarding) return size;
  if (state.write_error != 0) return AVERROR(state.write_error);
  // Cleared so that a failure which sets no errno is reported as EIO, not as some older error.
  errno = 0;
  if (!platform::write_new_file({bytes, static_cast<std::size_t>(size)})) {
    state.write_error = errno != 0 ? errno : EIO;
    return AVERROR(state.write_error);
  }
  state.position += static_cast<std::uint64_t>(size);
  // The size is the furthest point written, so going back to patch a header does not shrink or
  // grow it: at size 1000, a seek to 40 and a write of 8 leave position 48 and size 1000.
  if (state.position > state.size) state.size = state.position;
  return size;
}

// A position asked of a seek: from the start, from here or from the end.
std::int64_t seek_target(std::int64_t offset, int whence, std::uint64_t here, std::uint64_t size) {
  // AVSEEK_FORCE is a flag that may be added to whence, so it is masked off first. With size 1000,
  // SEEK_END and -8 give 992; an unknown whence gives -1, which both callers turn into EINVAL.
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: return offset;
    case SEEK_CUR: return static_cast<std::int64_t>(here) + offset;
    case SEEK_END: return static_cast<std::int64_t>(size) + offset;
    default: return -1;
  }
}

extern "C" std::int64_t seek_in_film(void* opaque, std::int64_t offset, int whence) {
  FilmFile& state = *static_cast<FilmFile*>(opaque);
  // A question about the size, not a move; it has to be answered before seek_target, which does
  // not know it.
  if (whence == AVSEEK_SIZE) return static_cast<std::int64_t>(state.size);
  const std::int64_t target = seek_target(offset, whence, state.position, state.size);
  if (target < 0) return AVERROR(EINVAL);
  if (state.discarding) return target;
  errno = 0;
  if (!platform::seek_new_file(static_cast<std::uint64_t>(target))) {
    // Kept like a failed write, so that later writes fail too and do not land at the wrong place.
    state.write_error = errno != 0 ? errno : EIO;
    return AVERROR(state.write_error);
  }
  state.position = static_cast<std::uint64_t>(target);
  return target;
}

// The film read back, for the muxer's second pass over it.
struct FilmReader {
  // Borrowed, and used for the film's current size; the reader's own position leaves the writer's
  // untouched.
  FilmFile* state = nullptr;
  std::uint64_t position = 0;
};

extern "C" int read_from_film(void* opaque, std::uint8_t* into, int most) {
  FilmReader& reader = *static_cast<FilmReader*>(opaque);
  const std::int64_t n = platform::read_new_file_at(reader.position, into, static_cast<std::size_t>(most));
  if (n < 0) return AVERROR(errno != 0 ? errno : EIO);
  // FFmpeg wants the end of the file as AVERROR_EOF, not as a count of 0.
  if (n == 0) return AVERROR_EOF;
  reader.position += static_cast<std::uint64_t>(n);
  return static_cast<int>(n);
}

extern "C" std::int64_t seek_in_read_film(void* opaque, std::int64_t offset, int whence) {
  FilmReader& reader = *static_cast<FilmReader*>(opaque);
  if (whence == AVSEEK_SIZE) return static_cast<std::int64_t>(reader.state->size);
  const std::int64_t target = seek_target(offset, whence, reader.position, reader.state->size);
  if (target < 0) return AVERROR(EINVAL);
  reader.position = static_cast<std::uint64_t>(target);
  return target;
}

// The muxer opens only the film itself, only for reading (an MP4's second
// pass); anything else is refused.
extern "C" int open_film_again(AVFormatContext* format, AVIOContext** pb, const char*, int flags, AVDictionary**) {
  if ((flags & AVIO_FLAG_WRITE) != 0) return AVERROR(EPERM);
  // Discarded output was never stored, so there is nothing to read back.
  if (static_cast<FilmFile*>(format->opaque)->discarding) return AVERROR(EIO);
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
  if (buffer == nullptr) return AVERROR(ENOMEM);
  // An exception must not pass through FFmpeg's C code, so a failed allocation comes back as null.
  auto* reader = new (std::nothrow) FilmReader{static_cast<FilmFile*>(format->opaque), 0};
  if (reader == nullptr) {
    av_free(buffer);
    return AVERROR(ENOMEM);
  }
  *pb = avio_alloc_context(buffer, kIoBuffer, 0, reader, read_from_film, nullptr, seek_in_read_film);
  if (*pb == nullptr) {
    av_free(buffer);
    delete reader;
    return AVERROR(ENOMEM);
  }
  return 0;
}

extern "C" int close_film_again(AVFormatContext*, AVIOContext* pb) {
  if (pb == nullptr) return 0;
  // The reader is reachable only through pb, so it goes first. The buffer is freed through
  // pb->buffer because FFmpeg may have replaced the one allocated at opening.
  delete static_cast<FilmReader*>(pb->opaque);
  av_freep(&pb->buffer);
  avio_context_free(&pb);
  return 0;
}

}  // namespace

FilmFile::~FilmFile() {
  if (io != nullptr) {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
  // Still set unless place_film_file succeeded, so a film given up at any earlier step leaves no
  // temporary file.
  if (created) platform::remove_new_file();
}

void let_muxer_read_film(FilmFile& file, AVFormatContext* format) {
  // open_film_again casts this pointer back to FilmFile, so the file must outlive the muxer's use
  // of it.
  format->opaque = &file;
  format->io_open = open_film_again;
  format->io_close2 = close_film_again;
}

int create_film_file(FilmFile& file, const std::string& output, std::string& failure) {
  errno = 0;
  if (!platform::create_new_file(output)) {
    failure = "cannot create the film's temporary file beside it: " + platform::system_reason(errno);
    return 0;
  }
  file.created = true;
  return 1;
}

int start_film_io(FilmFile& file, AVFormatContext* format) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
  if (buffer == nullptr) return AVERROR(ENOMEM);
  file.io = avio_alloc_context(buffer, kIoBuffer, 1, &file, nullptr, write_to_film, seek_in_film);
  if (file.io == nullptr) {
    av_free(buffer);
    return AVERROR(ENOMEM);
  }
  format->pb = file.io;
  // Tells FFmpeg that pb belongs to the caller, so it does not close it; close_film_file or the
  // destructor frees it.
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  return 0;
}

int close_film_file(FilmFile& file, AVFormatContext* format, std::string& failure) {
  // Freeing does not flush, so the muxer must have flushed its output by now. file.io must not be
  // null here; it is null afterwards, which keeps the destructor from freeing it twice.
  av_freep(&file.io->buffer);
  avio_context_free(&file.io);
  format->pb = nullptr;
  errno = 0;
  if (!platform::close_new_file()) {
    failure = "cannot write the film: " + platform::system_reason(errno);
    return 0;
  }
  return 1;
}

int place_film_file(FilmFile& file, const platform::FileIdentity& keep, std::string& failure) {
  errno = 0;
  if (!platform::replace_with_new_file(keep)) {
    // With errno cleared beforehand, a refusal that leaves it 0 is told apart from a failed system
    // call.
    failure = errno != 0 ? "cannot rename the film into place: " + platform::system_reason(errno)
                         : std::string("cannot rename the film into place: the name now leads to the source");
    return 0;
  }
  // The film now has its final name, and the destructor must no longer remove it.
  file.created = false;
  return 1;
}
