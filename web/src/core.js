// The converter's WebAssembly module (src/embedding/animj_embed.h) behind a
// few calls on plain values. The worker and the node tests use it alike.
//
//   const core = await startCore(createAnimjModule, wasmBytes);
//   const movie = core.open(fileBytes, 'walk.anim');
//   movie.text                  the summary, or the four lines of a failure
//   while (movie.next()) ...    movie.frame, movie.bmp(), movie.rgba()
//   movie.close();

// animj_open's statuses.
export const READY = 0;
export const NOT_LOADED = 1;
export const NO_IMAGES = 2;
// animj_open was not reached: the file's bytes did not fit in memory.
export const TOO_LARGE = 3;

export async function startCore(createModule, wasmBinary) {
  const m = await createModule({
    wasmBinary,
    print: () => {},
    printErr: () => {},
  });

  // A string for one call, in memory the module hands back after it.
  function withString(text, call) {
    const size = m.lengthBytesUTF8(text) + 1;
    const at = m._malloc(size) >>> 0;
    if (!at) throw new Error('out of memory');
    try {
      m.stringToUTF8(text, at, size);
      return call(at);
    } finally {
      m._free(at);
    }
  }

  function textOf(pointer) {
    return m.UTF8ToString(pointer >>> 0);
  }

  function open(bytes, fileName) {
    const session = m._animj_session_new();
    if (!session) return { status: TOO_LARGE, text: '', close() {} };
    const input = m._animj_input(session, bytes.length) >>> 0;
    if (!input) {
      m._animj_session_free(session);
      return { status: TOO_LARGE, text: '', close() {} };
    }
    m.HEAPU8.set(bytes, input);
    const status = withString(fileName, (name) => m._animj_open(session, name));
    return openedMovie(session, status);
  }

  function openedMovie(session, status) {
    let live = true;
    const movie = {
      status,
      loadCode: m._animj_load_code(session),
      text: textOf(m._animj_text(session)),
      width: m._animj_width(session),
      height: m._animj_height(session),
      xAspect: m._animj_x_aspect(session),
      yAspect: m._animj_y_aspect(session),
      frames: m._animj_frame_count(session),
      deltas: m._animj_delta_count(session),
      get frame() {
        return m._animj_frame(session);
      },
      // The next frame in play order; false after the last.
      next() {
        return m._animj_next_frame(session) === 1;
      },
      // Back to before frame 1; false when memory was short.
      rewind() {
        return m._animj_rewind(session) === 1;
      },
      // The current frame's BMP file: a view into the module's memory,
      // valid until the frame after next (copy it to keep it).
      bmp() {
        const at = m._animj_bmp(session) >>> 0;
        return m.HEAPU8.subarray(at, at + m._animj_bmp_size(session));
      },
      // The CRC-32 of the current frame's BMP file.
      bmpCrc32() {
        return m._animj_bmp_crc32(session) >>> 0;
      },
      // The current frame's pixels, RGBA rows top first: a view, valid
      // until the next call.
      rgba() {
        const at = m._animj_rgba(session) >>> 0;
        if (!at) return null;
        return m.HEAPU8.subarray(at, at + movie.width * movie.height * 4);
      },
      duration(k) {
        return m._animj_duration(session, k);
      },
      durations() {
        const all = new Int32Array(movie.frames);
        for (let k = 1; k <= movie.frames; k++) all[k - 1] = m._animj_duration(session, k);
        return all;
      },
      listingLine(k) {
        return textOf(m._animj_listing_line(session, k));
      },
      close() {
        if (live) m._animj_session_free(session);
        live = false;
      },
    };
    return movie;
  }

  // One session serves the name calls, which hold no movie.
  const names = m._animj_session_new();
  return {
    open,
    baseName: (fileName) => withString(fileName, (name) => textOf(m._animj_base_name(names, name))),
    frameName: (base, k) => withString(base, (b) => textOf(m._animj_frame_name(names, b, k))),
    listingName: (base) => withString(base, (b) => textOf(m._animj_listing_name(names, b))),
  };
}
