// The converter's WebAssembly module (src/embedding/animj_embed.h) behind a
// few calls on plain values. The worker and the node tests use it alike.
//
//   const core = await startCore(createAnimjModule, wasmBytes);
//   const movie = core.open(fileBytes, 'walk.anim');
//   movie.report                the summary (and a line for each delta
//                               applied only in part), or the four lines
//                               of a failure and what the loader found
//   while (movie.next()) ...    movie.frame, movie.bmp(), movie.rgba()
//   movie.close();
//
//   const salvaged = core.openSalvaged(fileBytes, 'walk.anim');
//   salvaged.text               what the salvage program prints: the summary
//                               and what is recovered and what is lost, or
//                               that nothing can be recovered and why
//   salvaged.salvageLines, salvaged.salvageReason
//                               those lines alone; the reason alone
//
// A started core also lends shape.js its sizes and map (useCoreShapes), so
// that the page stretches a picture as the film maker does.
//
// Everything about the movie's time is asked of the module frame by frame
// (startTick, startIn, frameAtTick, gifDelay): nothing here is sized by
// the number of frames a movie announces.

import { useCoreShapes } from './shape.js';

// animj_open's statuses, AnimjStatus of the header without its ANIMJ_
// (the tests hold the two to each other).
export const STATUS = Object.freeze({
  READY: 0,
  NOT_LOADED: 1,
  NO_IMAGES: 2,
  INPUT_TOO_LARGE: 3,
  NOT_RECOVERED: 4,
});

// The loader's code for a movie it had not the memory to load
// (LOAD_NO_MEMORY of src/movie/loader.h): the movie is not at fault.
export const LOAD_NO_MEMORY = 100;

// The record animj_facts fills, AnimjFacts of the header: each field's
// offset in bytes and its kind (a text with the bytes it may take, ended
// by a zero byte). The tests hold this table to the header's.
export const FACTS_SIZE = 112;
export const FACTS = Object.freeze({
  status: [0, 'int32'],
  load_code: [4, 'int32'],
  width: [8, 'uint32'],
  height: [12, 'uint32'],
  planes: [16, 'uint32'],
  view_modes: [20, 'uint32'],
  palette_count: [24, 'int32'],
  pixel_x: [28, 'uint32'],
  pixel_y: [32, 'uint32'],
  tick_rate: [36, 'uint32'],
  frames: [40, 'int32'],
  deltas: [44, 'int32'],
  total_ticks: [48, 'float64'],
  timing_fits: [56, 'int32'],
  mode: [60, 'text', 24],
  shape_source: [84, 'text', 16],
  rate_source: [100, 'text', 12],
});

export async function startCore(createModule, wasmBinary) {
  const m = await createModule({
    wasmBinary,
    // Handed its bytes, the loader reads no file; nor does it resolve one
    // against its own place, which in a worker from a blob: URL is none.
    locateFile: (name) => name,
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

  const textOf = (pointer) => m.UTF8ToString(pointer >>> 0);
  const bytesAt = (pointer, size) => m.HEAPU8.subarray(pointer >>> 0, (pointer >>> 0) + size);

  // The file's bytes could not be held: no session, and the host says so.
  const notHeld = { status: STATUS.INPUT_TOO_LARGE, text: '', report: '', close() {} };

  // A session's facts, read field by field from the one record the core
  // keeps for them (read at once: the module's memory may move later).
  const factsAt = m._malloc(FACTS_SIZE) >>> 0;
  if (!factsAt) throw new Error('out of memory');
  function factsOf(session) {
    m._animj_facts(session, factsAt);
    const view = new DataView(m.HEAPU8.buffer, factsAt, FACTS_SIZE);
    const read = {
      int32: (at) => view.getInt32(at, true),
      uint32: (at) => view.getUint32(at, true),
      float64: (at) => view.getFloat64(at, true),
      text: (at, size) => m.UTF8ToString(factsAt + at, size),
    };
    return Object.fromEntries(Object.entries(FACTS).map(([name, [at, kind, size]]) => [name, read[kind](at, size)]));
  }

  // The movie of a file's bytes, opened by `opener` (animj_open or
  // animj_open_salvaged). The bytes are written once, into the block the
  // core gives (animj_input), which the movie then keeps as its file's.
  function openWith(opener, bytes, fileName) {
    const session = m._animj_session_new();
    if (!session) return { ...notHeld };
    const input = m._animj_input(session, bytes.length) >>> 0;
    if (!input) {
      m._animj_session_free(session);
      return { ...notHeld };
    }
    m.HEAPU8.set(bytes, input);
    const status = withString(fileName, (name) => opener(session, name));
    return openedMovie(session, status);
  }

  const open = (bytes, fileName) => openWith(m._animj_open, bytes, fileName);
  // Through the salvage: what a damaged file still holds.
  const openSalvaged = (bytes, fileName) => openWith(m._animj_open_salvaged, bytes, fileName);

  function openedMovie(session, status) {
    let live = true;
    const facts = factsOf(session);
    const movie = {
      status,
      loadCode: facts.load_code,
      text: textOf(m._animj_text(session)),
      detail: textOf(m._animj_detail(session)),
      report: textOf(m._animj_report(session)),
      salvageLines: textOf(m._animj_salvage_lines(session)),
      salvageReason: textOf(m._animj_salvage_reason(session)),
      width: facts.width,
      height: facts.height,
      planes: facts.planes,
      viewModes: facts.view_modes,
      mode: facts.mode,
      paletteCount: facts.palette_count,
      pixelX: facts.pixel_x,
      pixelY: facts.pixel_y,
      shapeSource: facts.shape_source,
      tickRate: facts.tick_rate,
      rateSource: facts.rate_source,
      frames: facts.frames,
      deltas: facts.deltas,
      totalTicks: facts.total_ticks,
      timingFits: facts.timing_fits === 1,
      get frame() {
        return m._animj_frame(session);
      },
      // The next frame in play order; false after the last.
      next() {
        return m._animj_next_frame(session) === 1;
      },
      // The next frame played without being made, for a run that starts
      // at a later frame: movie.frame counts it, and there is no current
      // frame until next(); false after the last.
      play() {
        return m._animj_play_frame(session) === 1;
      },
      // Back to before frame 1; false when memory was short.
      rewind() {
        return m._animj_rewind(session) === 1;
      },
      // The current frame's BMP file: a view into the module's memory,
      // valid until the frame after next (copy it to keep it).
      bmp() {
        return bytesAt(m._animj_bmp(session), m._animj_bmp_size(session));
      },
      // The CRC-32 of the current frame's BMP file.
      bmpCrc32() {
        return m._animj_bmp_crc32(session) >>> 0;
      },
      // The current frame's pixels, RGBA rows top first: a view, valid
      // until the next call.
      rgba() {
        const at = m._animj_rgba(session);
        return at ? bytesAt(at, movie.width * movie.height * 4) : null;
      },
      duration(k) {
        return m._animj_duration(session, k);
      },
      listingLine(k) {
        return textOf(m._animj_listing_line(session, k));
      },
      // The whole listing as the program writes it and its CRC-32, or null
      // when memory is short; the bytes are a view, valid until the next
      // listing() or open.
      listing() {
        const at = m._animj_listing(session);
        if (!at) return null;
        return { bytes: bytesAt(at, m._animj_listing_size(session)), crc32: m._animj_listing_crc32(session) >>> 0 };
      },
      // Frame k's start in ticks (k from 1 to frames + 1, the end).
      startTick(k) {
        return m._animj_start_tick(session, k);
      },
      // The same in `unit` per second at `rate` ticks a second.
      startIn(k, rate, unit) {
        return m._animj_start_in(session, k, rate, unit);
      },
      // The frame shown at tick t (from 0).
      frameAtTick(t) {
        return m._animj_frame_at_tick(session, t);
      },
      // Frame k's GIF delay in hundredths at `rate`; asked for frames in
      // turn, one step each.
      gifDelay(k, rate) {
        return m._animj_gif_delay(session, k, rate);
      },
      close() {
        if (live) m._animj_session_free(session);
        live = false;
      },
    };
    return movie;
  }

  // One session serves the name and limit calls, which hold no movie.
  const names = m._animj_session_new();
  const core = {
    open,
    openSalvaged,
    baseName: (fileName) => withString(fileName, (name) => textOf(m._animj_base_name(names, name))),
    frameName: (base, k) => withString(base, (b) => textOf(m._animj_frame_name(names, b, k))),
    listingName: (base) => withString(base, (b) => textOf(m._animj_listing_name(names, b))),
    // A picture at its pixel shape x : y, as the film maker stretches it:
    // its shown size with square pixels, the display size a film of its own
    // size carries, and the picture's column (or row) that shown one i of
    // `shown` takes from a side of `picture`.
    shownSize: (width, height, x, y) => ({
      width: m._animj_shown_width(width, height, x, y) >>> 0,
      height: m._animj_shown_height(width, height, x, y) >>> 0,
    }),
    displaySize: (width, height, x, y) => ({
      width: m._animj_display_width(width, height, x, y) >>> 0,
      height: m._animj_display_height(width, height, x, y) >>> 0,
    }),
    nearest: (i, shown, picture) => m._animj_nearest(i, shown, picture) >>> 0,
    // The limits, and the core's words (lower-case, no closing point) for a
    // movie past them.
    gifLargestSide: m._animj_gif_largest_side() >>> 0,
    gifTooLargeText: (width, height) => textOf(m._animj_gif_too_large_text(names, width, height)),
    tooLongText: textOf(m._animj_too_long_text(names)),
  };
  // shape.js stretches pictures by these.
  useCoreShapes(core);
  return core;
}
