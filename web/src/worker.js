// The page's worker: every call of the converter happens here, so that the
// page answers while a long movie is converted.
//
// From the page                              To the page
//   open  {id, file}                           opened {id, ...facts, text} or failed {id, text}
//   show  {id, frame} or {id, tick}            frame  {id, frame, start, ticks, rgba}
//   save  {job, id, kind, rate}                piece {job, bytes}, progress {job, done, total},
//                                              saved {job, name, mime} or stopped {job, message}
//   ack   {job, bytes, spare}  (pieces taken; the last piece's buffer back)
//   cancel {job}
//   close {id}
//
// Each movie the player shows keeps a session; a save opens a session of its
// own, so that playing and saving do not disturb each other. A save holds
// one frame at a time and waits while the page has not taken 64 MiB of what
// it sent. Nothing sent to the page is sized by the movie's frame count:
// the player asks for a frame by its number or by the tick it wants shown,
// and each frame comes with its own start and ticks.
// The converter's module, from the build of the `web` preset (build.mjs).
import createAnimjModule from 'animj-web-module';
// Its bytes: from the site, or from the single file (build.mjs chooses).
import moduleBytes from 'animj-module-bytes';
import { STATUS, startCore } from './core.js';
import { createFilmWriter, filmCodec, FILM_KINDS } from './video.js';
import { createGifWriter } from './gif.js';
import { stretchedSize } from './shape.js';
import { createZipWriter } from './zip.js';

const coreReady = moduleBytes().then((bytes) => startCore(createAnimjModule, bytes));

const movies = new Map();  // id -> { file, movie }
const jobs = new Map();    // job -> { cancelled, sent, taken, wake }
const OUTSTANDING_LIMIT = 64 * 1024 * 1024;

const post = (message, transfer = []) => self.postMessage(message, transfer);

function tooLargeText(file) {
  return `${file.name}: this file (${file.size} bytes) is larger than this browser can hold for the converter.\n`;
}

// The movie file's bytes, or null when the browser cannot hold them.
async function fileBytes(file) {
  try {
    return new Uint8Array(await file.arrayBuffer());
  } catch {
    return null;
  }
}

async function openFile(core, file) {
  // A WebAssembly module addresses at most 4 GiB, and needs room for
  // the frames besides the file.
  const tooLarge = { status: STATUS.INPUT_TOO_LARGE, report: tooLargeText(file) };
  if (file.size > 3 * 1024 * 1024 * 1024) return tooLarge;
  const bytes = await fileBytes(file);
  if (!bytes) return tooLarge;
  const movie = core.open(bytes, file.name);
  return movie.status === STATUS.INPUT_TOO_LARGE ? tooLarge : movie;
}

async function open({ id, file }) {
  const core = await coreReady;
  const movie = await openFile(core, file);
  if (movie.status !== STATUS.READY) {
    movie.close?.();
    post({ type: 'failed', id, status: movie.status, text: movie.report });
    return;
  }
  movies.set(id, { file, movie });
  post({
    type: 'opened', id, text: movie.text, width: movie.width, height: movie.height,
    pixelX: movie.pixelX, pixelY: movie.pixelY, shapeSource: movie.shapeSource,
    tickRate: movie.tickRate, rateSource: movie.rateSource, frames: movie.frames, deltas: movie.deltas,
    totalTicks: movie.totalTicks, base: core.baseName(file.name),
  });
}

// Brings the movie to frame k: onward from where it is, or from the start.
function seek(movie, k) {
  if (k < movie.frame && !movie.rewind()) return false;
  while (movie.frame < k) {
    if (!movie.next()) return false;
  }
  return true;
}

// Frame `frame`, or the one shown at `tick`.
function show({ id, frame, tick }) {
  const entry = movies.get(id);
  if (!entry) return;
  const { movie } = entry;
  const k = frame ?? movie.frameAtTick(tick);
  if (!seek(movie, Math.min(Math.max(k, 1), movie.frames))) {
    post({ type: 'stopped', id, message: 'Not enough memory to show this frame.' });
    return;
  }
  const rgba = movie.rgba();
  if (!rgba) {
    post({ type: 'stopped', id, message: 'Not enough memory to show this frame.' });
    return;
  }
  const copy = rgba.slice();
  const start = movie.startTick(movie.frame);
  post({ type: 'frame', id, frame: movie.frame, start, ticks: movie.startTick(movie.frame + 1) - start,
         rgba: copy.buffer }, [copy.buffer]);
}

// A pause that lets the page's messages (cancel, ack) in.
function breather() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  });
}

class Cancelled extends Error {}

// The file's pieces gathered in batches of 16 MiB, each sent as one
// buffer of its own: the writers' pieces are views of their own buffers
// and of the module's memory, and few large messages cost the page less
// than many small ones.
const BATCH_SIZE = 16 * 1024 * 1024;

// Buffers the page has handed back once it had their bytes.
const spareBatches = [];

function jobEmitter(job, state) {
  let batch = null;
  let filled = 0;
  const send = () => {
    if (filled === 0) return;
    const bytes = filled === batch.length ? batch : batch.slice(0, filled);
    state.sent += bytes.byteLength;
    post({ type: 'piece', job, bytes }, [bytes.buffer]);
    batch = null;
    filled = 0;
  };
  const emit = (bytes) => {
    for (let at = 0; at < bytes.length;) {
      batch ??= spareBatches.pop() ?? new Uint8Array(BATCH_SIZE);
      const part = Math.min(bytes.length - at, BATCH_SIZE - filled);
      batch.set(bytes.subarray(at, at + part), filled);
      filled += part;
      at += part;
      if (filled === BATCH_SIZE) send();
    }
  };
  emit.flush = send;
  return emit;
}

async function keepPace(state) {
  await breather();
  while (!state.cancelled && state.sent - state.taken > OUTSTANDING_LIMIT) {
    await new Promise((resolve) => { state.wake = resolve; });
  }
  if (state.cancelled) throw new Cancelled();
}

// Plays a fresh session of the movie from frame 1 to the end, calling
// `each(movie)` per frame, with progress as it goes.
async function everyFrame(job, state, movie, each) {
  let reported = 0;
  while (movie.next()) {
    await each(movie);
    const now = performance.now();
    if (now - reported > 100 || movie.frame === movie.frames) {
      post({ type: 'progress', job, done: movie.frame, total: movie.frames });
      reported = now;
      await keepPace(state);
    }
  }
  if (movie.frame !== movie.frames) throw new Error('Not enough memory to make the frames.');
}

// The GIF and the films time the movie as docs/timing.md says, or refuse it.
function checkTiming(movie) {
  if (!movie.timingFits) throw new Error('This movie lasts longer than a GIF or a film can be timed (more than 2 147 483 647 ticks).');
}

// A GIF's pictures are at most 65535 pixels wide and high.
const GIF_LARGEST_SIDE = 65535;

const savers = {
  async zip(job, state, core, movie, base) {
    const emit = jobEmitter(job, state);
    const zip = createZipWriter(emit);
    await everyFrame(job, state, movie, (m) => zip.addFile(core.frameName(base, m.frame), m.bmp(), m.bmpCrc32()));
    const listing = movie.listing();
    if (!listing) throw new Error('Not enough memory to make the listing.');
    zip.addFile(core.listingName(base), listing.bytes, listing.crc32);
    zip.finish();
    emit.flush();
    return { name: `${base}.zip`, mime: 'application/zip' };
  },

  async gif(job, state, core, movie, base, rate) {
    checkTiming(movie);
    const picture = { width: movie.width, height: movie.height, x: movie.pixelX, y: movie.pixelY };
    const stretched = stretchedSize(picture.width, picture.height, picture.x, picture.y);
    if (Math.max(stretched.width, stretched.height) > GIF_LARGEST_SIDE) {
      throw new Error(`At its pixel shape this movie is ${stretched.width} x ${stretched.height}, larger than a GIF can be.`);
    }
    const emit = jobEmitter(job, state);
    const gif = createGifWriter(emit, picture);
    await everyFrame(job, state, movie, (m) => gif.addFrame(m.rgba(), m.gifDelay(m.frame, rate)));
    gif.finish();
    emit.flush();
    return { name: `${base}.gif`, mime: 'image/gif' };
  },

  async film(kind, job, state, core, movie, base, rate) {
    checkTiming(movie);
    const codec = await filmCodec(kind, movie.width, movie.height);
    if (!codec) throw new Error(`This browser cannot encode ${kind.toUpperCase()} at ${movie.width} x ${movie.height}.`);
    const emit = jobEmitter(job, state);
    const startUs = (k) => movie.startIn(k, rate, 1e6);
    const film = await createFilmWriter(kind, codec, emit, {
      width: movie.width, height: movie.height, x: movie.pixelX, y: movie.pixelY,
      durationUs: startUs(movie.frames + 1),
    });
    try {
      await everyFrame(job, state, movie, (m) => film.addFrame(m.rgba(), startUs(m.frame), startUs(m.frame + 1)));
      await film.finish();
      emit.flush();
    } catch (error) {
      await film.cancel().catch(() => {});
      throw error;
    }
    return { name: `${base}.${FILM_KINDS[kind].extension}`, mime: FILM_KINDS[kind].mime };
  },
};

async function save({ job, id, kind, rate }) {
  const state = { cancelled: false, sent: 0, taken: 0, wake: null };
  jobs.set(job, state);
  let movie = null;
  try {
    const entry = movies.get(id);
    if (!entry) throw new Error('This movie is no longer open.');
    const core = await coreReady;
    movie = await openFile(core, entry.file);
    if (movie.status !== STATUS.READY) throw new Error(movie.report);
    const base = core.baseName(entry.file.name);
    const result = kind === 'zip' || kind === 'gif'
      ? await savers[kind](job, state, core, movie, base, rate)
      : await savers.film(kind, job, state, core, movie, base, rate);
    post({ type: 'saved', job, ...result });
  } catch (error) {
    post({ type: 'stopped', job, cancelled: error instanceof Cancelled,
           message: error instanceof Cancelled ? 'Cancelled.' : String(error.message ?? error) });
  } finally {
    movie?.close?.();
    jobs.delete(job);
  }
}

// Changes a running save's state and wakes it if it waits.
function wakeJob(job, change) {
  const state = jobs.get(job);
  if (!state) return;
  change(state);
  state.wake?.();
  state.wake = null;
}

const ack = ({ job, bytes, spare }) => {
  if (spare?.byteLength === BATCH_SIZE && spareBatches.length < 4) spareBatches.push(new Uint8Array(spare));
  wakeJob(job, (state) => { state.taken = bytes; });
};
const cancel = ({ job }) => wakeJob(job, (state) => { state.cancelled = true; });

function close({ id }) {
  movies.get(id)?.movie.close();
  movies.delete(id);
}

async function filmKinds({ width, height, id }) {
  const kinds = [];
  for (const kind of Object.keys(FILM_KINDS)) {
    if (typeof VideoEncoder !== 'undefined' && await filmCodec(kind, width, height).catch(() => null)) kinds.push(kind);
  }
  post({ type: 'film-kinds', id, kinds });
}

const handlers = { open, show, save, ack, cancel, close, 'film-kinds': filmKinds };

// Opens and frames are served in order; saves run beside them.
let queue = Promise.resolve();
self.onmessage = ({ data }) => {
  const handler = handlers[data.type];
  if (!handler) return;
  if (data.type === 'save') {
    save(data);
  } else if (data.type === 'ack' || data.type === 'cancel') {
    handler(data);
  } else {
    queue = queue.then(() => handler(data)).catch((error) => {
      post({ type: 'failed', id: data.id, status: STATUS.NOT_LOADED, text: `${String(error.message ?? error)}\n` });
    });
  }
};
