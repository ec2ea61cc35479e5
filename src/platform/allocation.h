// The catch of a failed allocation. Containers that cannot get their
// memory throw std::bad_alloc (the large blocks of platform.h too), and
// std::length_error for a size no container can hold; this is the one
// place that catches either. Each entry point of the core that sizes
// containers runs its work through it once: the load (load_movie,
// load_movie_bytes), the frame render (create_frame_render), the read of
// the movie file (read_regular_file), and the embedding's input buffer.
// The steps beneath them let the exception through to that one catch.
#pragma once

#include <new>
#include <stdexcept>

namespace platform {

// Runs `work`, which sizes containers; false when the memory cannot be
// had, or when a size is more than this process can hold.
template <typename Work>
bool try_allocating(Work&& work) noexcept {
  try {
    work();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

}  // namespace platform
