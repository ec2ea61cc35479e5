// The page's worker: every call of the converter happens here, so that the
// page answers while a long movie is converted.
//
// Requests carry `req`, and each has exactly one reply with the same `req`:
//   open  {req, id, file, salvage}        opened {req, ...facts, text, salvaged}
//                                         or failed {req, status, text, salvageable}
//     With `salvage`, the file is opened through the salvage, which
//     recovers what a damaged movie still holds: `text` is then what the
//     salvage program prints (the summary and what is recovered and what is
//     lost, or that nothing can be recovered and why), and the movie plays
//     and saves as any other. Without it, `text` is the summary, with a
//     line for each delta applied only in part. `salvageable`: the movie
//     did not load, and opening it so may recover it.
//   show  {req, id, frame} or {req, id, tick}
//                                         frame {req, frame, start, ticks, rgba, rewound}
//   film-kinds {req, width, height}       film-kinds {req, kinds}
//   save  {req, job, kind, rate, split, movies: [id, ...]}
//                                         saved {req, name} or stopped {req, cancelled, message}
//     `split`, not 0: a ZIP is made as several archives of at most that
//     many bytes each, one after the other (cut between them).
//   zip-part {req, job, movies: [{file, digest, salvage, read}, ...], share, shares, date, part}
//                                         zip-part {req, movies: [{crcs, bmpSize, part, listing}]}
//                                         or stopped {req, cancelled, message, quota}
//   zip-tail {req, date, largest, movies: [{name, frames, bmpSize, crcs, listing}]}
//                                         zip-tail {req, archives: [{start, end, tail}], size}
//     A ZIP made by several workers at once (pooled-zip.js), each a worker
//     of its own with nothing open: see zipPart and zipTail.
// Any request may instead be answered by error {req, message}: a fault in
// that request only, which changes nothing about the movie it names.
// While a save runs it sends, tagged with its job:
//   piece    {job, bytes}                 the next bytes of the file (ZIP, GIF, film)
//   entry    {job, name, bytes}           one whole file (a save into a folder)
//   cut      {job}                        one archive of a split ZIP ends here
//   progress {job, done, total}           (of a zip-part: its own frames done)
// A worker started for another build than its own (build-id.js) sends
//   other-build {message}                 at once, and answers every request
//                                         with error {req, message}
// Notices, which have no reply:
//   ack    {job, bytes, spare}            the page has taken `bytes` of the job's
//                                         pieces and entries; `spare` a buffer back
//   cancel {job}
//   close  {id}                           the movie is off the list
//   hold   {lock}                         holds the lock for the worker's life,
//                                         then sends held {lock} (bridge.js)
//
// Each movie the player shows keeps a session; a save opens a session of its
// own (through the salvage for a movie opened so), so that playing and
// saving do not disturb each other. A save holds
// one frame at a time and waits while the page has not taken 64 MiB of what
// it sent. Nothing sent to the page is sized by the movie's frame count:
// the player asks for a frame by its number or by the tick it wants shown,
// and each frame comes with its own start and ticks.
// The converter's module, from the build of the `web` preset (build.mjs).
import createAnimjModule from 'animj-web-module';
// Its bytes: from the site, or from the single file (build.mjs chooses).
import moduleBytes from 'animj-module-bytes';
import { otherBuild } from './build-id.js';
import { LOAD_NO_MEMORY, STATUS, startCore } from './core.js';
import { createFilmWriter, filmCodec } from './video.js';
import { createGifWriter } from './gif.js';
import { SAVE_KINDS, savedName } from './save-kinds.js';
import { stretchedSize } from './shape.js';
import { stagingFolder } from './staging.js';
import { createZipWriter, localHeader, zipClock } from './zip.js';

// A worker started by a page of another build loads no module: it says so
// once, and answers every request with that.
const refusal = otherBuild(self.name);
if (refusal) self.postMessage({ type: 'other-build', message: refusal });
const coreReady = refusal ? Promise.reject(new Error(refusal)) : moduleBytes().then((bytes) => startCore(createAnimjModule, bytes));
coreReady.catch(() => {});

const movies = new Map();  // id -> { file, salvage, movie, digest, kept }
const jobs = new Map();    // job -> { cancelled, sent, taken, wake }
const OUTSTANDING_LIMIT = 64 * 1024 * 1024;

const post = (message, transfer = []) => self.postMessage(message, transfer);

// ---- The movie's file ---------------------------------------------------------

const tooLargeText = (file) =>
  `${file.name}: this file (${file.size} bytes) is larger than this browser can hold for the converter.\n`;
const changedText = (file) => `${file.name}: this file changed since it was opened; open it again.\n`;
const noMemoryText = (file) =>
  `${file.name}: this browser has not enough memory for this movie (${file.size} bytes) beside what it holds ` +
  'already. Remove other movies from the list, or close other tabs, and try again.\n';

// The movie file's bytes, or the text of why they cannot be had. A file
// whose first byte can no longer be read either changed on the disk or was
// removed since it was chosen; one whose first byte can be read but not the
// whole is more than the browser would hold.
const readBytes = (file, bytes) => (bytes.length === file.size ? { bytes } : { text: changedText(file) });

async function fileBytes(file) {
  try {
    return readBytes(file, new Uint8Array(await file.arrayBuffer()));
  } catch {
    try {
      await file.slice(0, 1).arrayBuffer();
    } catch {
      return { text: changedText(file) };
    }
    return { text: tooLargeText(file) };
  }
}

// A digest of the file's bytes: SHA-256 of the SHA-256 of each 16 MiB, so
// that no more than that is copied at a time. A browser may read a file
// that changed on the disk as it is now, with no error: opened again to be
// saved, the file must be the one whose movie the card shows.
const DIGEST_SLICE = 16 * 1024 * 1024;
async function digestOf(bytes) {
  const digests = new Uint8Array(32 * Math.ceil(bytes.length / DIGEST_SLICE));
  for (let at = 0, i = 0; at < bytes.length; at += DIGEST_SLICE, i++) {
    digests.set(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes.subarray(at, at + DIGEST_SLICE))), 32 * i);
  }
  return Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', digests)), (b) => b.toString(16).padStart(2, '0'))
    .join('');
}

// The movie opened in a session of its own: { movie, digest } or
// { status, text, salvageable }. `digest`, given, is the one the file had
// when it was first opened; `salvage`, the file is opened through the
// salvage.
// `read`, given, is the file's bytes as another has read them; `unchecked`,
// they are held to no digest (another holds them to it), and none is
// given.
async function openFile(core, file, { again = false, digest = null, salvage = false, read = null, unchecked = false } = {}) {
  // A WebAssembly module addresses at most 4 GiB, and needs room for
  // the frames besides the file.
  if (file.size > 3 * 1024 * 1024 * 1024) return { status: STATUS.INPUT_TOO_LARGE, text: tooLargeText(file) };
  const { bytes, text } = read ? readBytes(file, new Uint8Array(read)) : await fileBytes(file);
  if (!bytes) return { status: STATUS.INPUT_TOO_LARGE, text };
  const now = unchecked ? null : await digestOf(bytes);
  if (!unchecked && digest !== null && now !== digest) return { status: STATUS.NOT_LOADED, text: changedText(file) };
  const movie = salvage ? core.openSalvaged(bytes, file.name) : core.open(bytes, file.name);
  if (movie.status === STATUS.READY) return { movie, digest: now };
  movie.close();
  // Short of memory: the movie is not at fault, whatever the loader's
  // text supposes; opened a second time (to save it), the browser holds it
  // once already.
  const short = movie.status === STATUS.INPUT_TOO_LARGE || movie.status === STATUS.NO_IMAGES ||
    movie.loadCode === LOAD_NO_MEMORY;
  if (short) return { status: movie.status, text: again ? noMemoryText(file) : tooLargeText(file) };
  return { status: movie.status, text: movie.report, salvageable: movie.status === STATUS.NOT_LOADED };
}

async function open({ req, id, file, salvage = false }) {
  const core = await coreReady;
  const { movie, digest, status, text, salvageable = false } = await openFile(core, file, { salvage });
  if (!movie) return { type: 'failed', req, status, text, salvageable };
  movies.get(id)?.movie.close();
  movies.set(id, { file, salvage, movie, digest, kept: new Map() });
  return {
    type: 'opened', req, text: movie.report, salvaged: salvage,
    width: movie.width, height: movie.height,
    pixelX: movie.pixelX, pixelY: movie.pixelY, shapeSource: movie.shapeSource,
    tickRate: movie.tickRate, rateSource: movie.rateSource, frames: movie.frames, deltas: movie.deltas,
    totalTicks: movie.totalTicks, base: core.baseName(file.name), digest,
  };
}

// ---- The player's frames ------------------------------------------------------

// A movie plays forward only: a frame before the session's is reached by
// playing again from frame 1. So that stepping back does not do that each
// time, the frames last decoded are kept, up to 32 MiB of them (at least
// two), for the movie in the player only; a step back past them plays again
// from frame 1 once and keeps the frames before the one asked for on the
// way.
const KEPT_BYTES = 32 * 1024 * 1024;

function keep(entry, k) {
  const { movie, kept } = entry;
  const rgba = movie.rgba();
  if (!rgba) return null;
  const start = movie.startTick(k);
  const frame = { frame: k, start, ticks: movie.startTick(k + 1) - start, rgba: rgba.slice() };
  const most = Math.max(2, Math.floor(KEPT_BYTES / Math.max(rgba.length, 1)));
  kept.delete(k);
  kept.set(k, frame);
  while (kept.size > most) kept.delete(kept.keys().next().value);
  return frame;
}

// Frame `frame`, or the one shown at `tick`.
function show({ req, id, frame, tick }) {
  const entry = movies.get(id);
  if (!entry) return { type: 'error', req, message: 'This movie is no longer open.' };
  // Only the movie in the player keeps its frames.
  for (const other of movies.values()) if (other !== entry) other.kept.clear();
  const { movie, kept } = entry;
  const k = Math.min(Math.max(frame ?? movie.frameAtTick(tick), 1), movie.frames);
  let shown = kept.get(k);
  let rewound = false;
  if (shown) {
    kept.delete(k);
    kept.set(k, shown);
  } else {
    if (k < movie.frame) {
      if (!movie.rewind()) return { type: 'error', req, message: 'Not enough memory to show this frame.' };
      rewound = true;
    }
    const most = Math.max(2, Math.floor(KEPT_BYTES / Math.max(movie.width * movie.height * 4, 1)));
    while (movie.frame < k) {
      if (!movie.next()) return { type: 'error', req, message: 'Not enough memory to show this frame.' };
      if (movie.frame > k - most && !keep(entry, movie.frame)) {
        return { type: 'error', req, message: 'Not enough memory to show this frame.' };
      }
    }
    shown = kept.get(k) ?? keep(entry, k);
    if (!shown) return { type: 'error', req, message: 'Not enough memory to show this frame.' };
  }
  const rgba = shown.rgba.slice();
  return [{ type: 'frame', req, frame: shown.frame, start: shown.start, ticks: shown.ticks, rewound,
            rgba: rgba.buffer }, [rgba.buffer]];
}

async function filmKinds({ req, width, height }) {
  const kinds = [];
  if (typeof VideoEncoder !== 'undefined') {
    for (const [kind, { writer }] of Object.entries(SAVE_KINDS)) {
      if (writer === 'film' && await filmCodec(kind, width, height).catch(() => null)) kinds.push(kind);
    }
  }
  return { type: 'film-kinds', req, kinds };
}

// ---- Saves ---------------------------------------------------------------------

// A pause that lets the page's messages (cancel, ack) in.
function breather() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  });
}

class Cancelled extends Error {}
class Refused extends Error {}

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
// `each(movie)` per frame, with progress as it goes (`done` frames of
// `total` before this movie).
async function everyFrame(job, state, movie, each, { done = 0, total = movie.frames } = {}) {
  let reported = 0;
  while (movie.next()) {
    await each(movie);
    const now = performance.now();
    if (now - reported > 100 || movie.frame === movie.frames) {
      post({ type: 'progress', job, done: done + movie.frame, total });
      reported = now;
      await keepPace(state);
    }
  }
  if (movie.frame !== movie.frames) throw new Refused('Not enough memory to make the frames.');
}

// The core's words as a sentence of the page's.
const sentence = (text) => `${text.charAt(0).toUpperCase()}${text.slice(1)}.`;

// The GIF and the films time the movie as docs/timing.md says, or refuse it
// in the core's words.
function checkTiming(core, movie) {
  if (!movie.timingFits) throw new Refused(`This movie makes no GIF or film: ${core.tooLongText}.`);
}

// Why the base name `base` cannot be a movie's folder in an archive, or ''
// when it can: a folder is one part of a path, and one that Windows makes
// (no name that ends in a space or a point).
function folderFault(base) {
  if (base === '' || base === '.' || base === '..' || /[\\/]/.test(base)) return 'it would not stay in the archive\'s folder';
  if (/[ .]$/.test(base)) return 'Windows makes no folder whose name ends in a space or a point';
  return '';
}

// The names of the files a save holds of each movie, from its file's name:
// several movies each in a folder of their base name (the second of one
// name with " (2)", and so on). { frame(i, k), listing(i) } for movie i.
function entryNames(core, fileNames) {
  const bases = fileNames.map((name) => core.baseName(name));
  const folders = new Set();
  const prefixes = bases.map((base, i) => {
    if (bases.length === 1) return '';
    const fault = folderFault(base);
    if (fault) throw new Refused(`${fileNames[i]}: its base name ${JSON.stringify(base)} cannot be its folder: ${fault}.`);
    let folder = base;
    for (let n = 2; folders.has(folder.toLowerCase()); n++) folder = `${base} (${n})`;
    folders.add(folder.toLowerCase());
    return `${folder}/`;
  });
  return {
    frame: (i, k) => prefixes[i] + core.frameName(bases[i], k),
    listing: (i) => prefixes[i] + core.listingName(bases[i]),
  };
}

// Each movie's frames and listing as the program names them, to `add(name,
// bytes, crc)`.
async function programFiles(job, state, core, opened, add) {
  const total = opened.reduce((sum, { movie }) => sum + movie.frames, 0);
  const names = entryNames(core, opened.map(({ fileName }) => fileName));
  let done = 0;
  for (const [i, { movie }] of opened.entries()) {
    await everyFrame(job, state, movie, (m) => add(names.frame(i, m.frame), m.bmp(), m.bmpCrc32()), { done, total });
    done += movie.frames;
    const listing = movie.listing();
    if (!listing) throw new Refused('Not enough memory to make the listing.');
    add(names.listing(i), listing.bytes, listing.crc32);
  }
}

// The writers, by the table's `writer`: each writes the save of the movies
// opened for it and resolves when all is sent.
const writers = {
  // With `split`, archive after archive of at most that many bytes, each
  // ended by a cut.
  async zip(job, state, core, opened, rate, kind, split) {
    const emit = jobEmitter(job, state);
    const date = new Date();
    let zip = createZipWriter(emit, { date });
    await programFiles(job, state, core, opened, (name, bytes, crc) => {
      if (split && zip.count > 0 && zip.sizeWith(name, bytes.length) > split) {
        zip.finish();
        emit.flush();
        post({ type: 'cut', job });
        zip = createZipWriter(emit, { date });
      }
      zip.addFile(name, bytes, crc);
    });
    zip.finish();
    emit.flush();
  },

  // Each file whole, for the page to write into a folder.
  async files(job, state, core, opened) {
    await programFiles(job, state, core, opened, (name, bytes) => {
      const copy = bytes.slice();
      state.sent += copy.byteLength;
      post({ type: 'entry', job, name, bytes: copy }, [copy.buffer]);
    });
  },

  async gif(job, state, core, [{ movie }], rate) {
    checkTiming(core, movie);
    const picture = { width: movie.width, height: movie.height, x: movie.pixelX, y: movie.pixelY };
    const stretched = stretchedSize(picture.width, picture.height, picture.x, picture.y);
    if (Math.max(stretched.width, stretched.height) > core.gifLargestSide) {
      throw new Refused(sentence(core.gifTooLargeText(stretched.width, stretched.height)));
    }
    const emit = jobEmitter(job, state);
    const gif = createGifWriter(emit, picture);
    await everyFrame(job, state, movie, (m) => gif.addFrame(m.rgba(), m.gifDelay(m.frame, rate)));
    gif.finish();
    emit.flush();
  },

  async film(job, state, core, [{ movie }], rate, kind) {
    checkTiming(core, movie);
    const codec = await filmCodec(kind, movie.width, movie.height);
    if (!codec) throw new Refused(`This browser cannot encode ${kind.toUpperCase()} at ${movie.width} x ${movie.height}.`);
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
  },
};

async function save({ req, job, kind, rate, split = 0, movies: ids }) {
  const state = { cancelled: false, sent: 0, taken: 0, wake: null };
  jobs.set(job, state);
  const opened = [];
  try {
    const core = await coreReady;
    for (const id of ids) {
      const entry = movies.get(id);
      if (!entry) throw new Refused('This movie is no longer open.');
      const { movie, text } = await openFile(core, entry.file,
                                             { again: true, digest: entry.digest, salvage: entry.salvage });
      if (!movie) throw new Refused(text.trimEnd());
      opened.push({ movie, base: core.baseName(entry.file.name), fileName: entry.file.name });
    }
    await writers[SAVE_KINDS[kind].writer](job, state, core, opened, rate, kind, split);
    const name = ids.length > 1 ? 'movies.zip' : savedName(kind, opened[0]?.base ?? 'movie');
    return { type: 'saved', req, name: SAVE_KINDS[kind].extension ? name : undefined };
  } catch (error) {
    if (error instanceof Cancelled) return { type: 'stopped', req, cancelled: true, message: 'Cancelled.' };
    if (error instanceof Refused) return { type: 'stopped', req, cancelled: false, message: error.message };
    throw error;
  } finally {
    for (const { movie } of opened) movie.close();
    jobs.delete(job);
  }
}

// ---- A ZIP made by several workers -------------------------------------------

// Where a share's part of a ZIP goes: a file of the private file system's
// staging folder named `name`, written from the module's memory as it is
// made, or, where there is no such file system (a page opened from a
// disk), Blobs of the pieces. add(header, bytes) appends a file's local
// header and bytes; close() resolves to { blob, size }, the blob the file
// or the Blob of the pieces; remove() lets go of what was written.
async function partWriter(name) {
  const folder = await stagingFolder();
  const handle = await folder?.getFileHandle(name, { create: true }).catch(() => null);
  const access = await handle?.createSyncAccessHandle?.().catch(() => null);
  let size = 0;
  if (!access) {
    if (handle) await folder.removeEntry(name).catch(() => {});
    let pieces = [];
    return {
      add(header, bytes) {
        pieces.push(new Blob([header, bytes]));
        size += header.length + bytes.length;
      },
      close: async () => ({ blob: new Blob(pieces), size }),
      async remove() { pieces = []; },
    };
  }
  const write = (bytes) => {
    const wrote = access.write(bytes, { at: size });
    size += wrote;
    if (wrote !== bytes.length) throw new DOMException('The staged file could not be written whole.', 'QuotaExceededError');
  };
  let open = true;
  // Closed, not flushed: the file is read again by this browser only, and
  // a flush waits for the disk.
  const close = () => {
    if (open) access.close();
    open = false;
  };
  return {
    add(header, bytes) {
      write(header);
      write(bytes);
    },
    async close() {
      close();
      return { blob: await handle.getFile(), size };
    },
    async remove() {
      close();
      await folder.removeEntry(name).catch(() => {});
    },
  };
}

// Where the shares before share `share` of `shares` end in a movie of
// `frames` frames (0 for the first, `frames` for all). A share plays the
// movie from frame 1 to its last frame and makes the entries of its own
// frames; playing a frame costs about PLAY_COST of making its entry, so a
// later share, which plays more, takes fewer frames, and all end at about
// one time: share i then ends at frames (1 - r^i) / (1 - r^shares), with
// r = 1 / (1 + PLAY_COST).
const PLAY_COST = 0.08;
function shareEnd(frames, share, shares) {
  if (share >= shares) return frames;
  const r = 1 / (1 + PLAY_COST);
  return Math.min(frames, Math.round((frames * (1 - r ** share)) / (1 - r ** shares)));
}

// One share of a ZIP made by several workers. Every frame of a movie has
// one BMP size and its name from the core, so each share can make its own
// run of the archive's entries without the others: of each movie, share
// `share` of `shares` takes an equal run of the frames, in order (it plays
// the movie from frame 1 and makes the entries of its own frames only:
// shareEnd),
// and the last share the listing after them. Each movie's run goes to a
// part of its own, named `part`.<movie>; the archive is the parts in
// order, movie by movie and share by share, and then the directory that
// zipTail makes from the CRCs and sizes returned here. `date` (in ms)
// stamps every entry.
async function zipPart({ req, job, movies: wanted, share, shares, date, part }) {
  const state = { cancelled: false, sent: 0, taken: 0, wake: null };
  jobs.set(job, state);
  const writers = [];
  let movie = null;
  let nextWriter = null;
  try {
    const core = await coreReady;
    // A first word: the page holds a share's worker to a bound of silence.
    post({ type: 'progress', job, done: 0 });
    const clock = zipClock(new Date(date));
    const encoder = new TextEncoder();
    const names = entryNames(core, wanted.map(({ file }) => file.name));
    const made = [];
    let done = 0;
    let reported = -Infinity;
    let paced = performance.now();
    // Each movie's part is made ready while the movie opens.
    const writerFor = (i) => partWriter(`${part}.${i}`).then((writer) => {
      writers.push(writer);
      return writer;
    });
    nextWriter = writerFor(0);
    for (const [i, { file, digest, salvage, read }] of wanted.entries()) {
      // Bytes read once for every share are held to the card's digest by
      // the first share (which plays the least) for all of them.
      const unchecked = Boolean(read) && share > 0;
      const opened = await openFile(core, file, { again: true, digest, salvage, read, unchecked });
      // The module holds the movie now.
      wanted[i].read = null;
      const ready = await nextWriter;
      if (i + 1 < wanted.length) nextWriter = writerFor(i + 1);
      if (!opened.movie) throw new Refused(opened.text.trimEnd());
      movie = opened.movie;
      const first = shareEnd(movie.frames, share, shares) + 1;
      const last = shareEnd(movie.frames, share + 1, shares);
      const crcs = new Uint32Array(Math.max(last - first + 1, 0));
      const lastShare = share === shares - 1;
      // A share with nothing of this movie (one of fewer frames than
      // shares) has no part of it.
      const writer = crcs.length > 0 || lastShare ? ready : null;
      if (!writer) await ready.remove();
      let bmpSize = 0;
      while (movie.frame < last) {
        if (!movie.next()) throw new Refused('Not enough memory to make the frames.');
        const k = movie.frame;
        if (k < first) continue;
        // The name first: making it may move the module's memory, and the
        // BMP is a view of it.
        const name = encoder.encode(names.frame(i, k));
        const bmp = movie.bmp();
        const crc = movie.bmpCrc32();
        writer.add(localHeader(name, bmp.length, crc, clock), bmp);
        crcs[k - first] = crc;
        bmpSize = bmp.length;
        done += 1;
        // Progress now and then, and a cancel let in often: a share is
        // soon made.
        const now = performance.now();
        if (now - reported > 100) {
          post({ type: 'progress', job, done });
          reported = now;
        }
        if (now - paced > 10) {
          await keepPace(state);
          paced = performance.now();
        }
      }
      let listing = null;
      if (lastShare) {
        const name = encoder.encode(names.listing(i));
        const bytes = movie.listing();
        if (!bytes) throw new Refused('Not enough memory to make the listing.');
        writer.add(localHeader(name, bytes.bytes.length, bytes.crc32, clock), bytes.bytes);
        listing = { size: bytes.bytes.length, crc: bytes.crc32 };
      }
      movie.close();
      movie = null;
      made.push({ crcs, bmpSize, listing, part: writer ? await writer.close() : null });
    }
    post({ type: 'progress', job, done });
    await keepPace(state);
    return [{ type: 'zip-part', req, movies: made }, made.map(({ crcs }) => crcs.buffer)];
  } catch (error) {
    await nextWriter?.catch(() => {});
    for (const writer of writers) await writer.remove();
    if (error instanceof Cancelled) return { type: 'stopped', req, cancelled: true, message: 'Cancelled.' };
    if (error instanceof Refused) return { type: 'stopped', req, cancelled: false, message: error.message };
    if (error?.name === 'QuotaExceededError') return { type: 'stopped', req, cancelled: false, quota: true, message: error.message };
    throw error;
  } finally {
    movie?.close();
    jobs.delete(job);
  }
}

// The last part of a ZIP made by several workers: the central directory
// and the end records, for movies (in the parts' order) of `frames` frames
// of `bmpSize` bytes each whose CRCs are `crcs`, and a listing of
// `listing.size` bytes and CRC `listing.crc`. `zip64From` as the ZIP
// writer takes it (the tests lower it). With `largest`, not 0, the entries
// make several archives of at most that many bytes each: each archive is
// the parts' bytes from `start` to `end`, then its `tail`; `size` is all
// the archives'.
async function zipTail({ req, date, zip64From, largest = 0, movies: made }) {
  const core = await coreReady;
  const names = entryNames(core, made.map(({ name }) => name));
  const archives = [];
  let pieces = [];
  let start = 0;
  let at = 0;
  let size = 0;
  const newArchive = () => createZipWriter((piece) => pieces.push(piece), { date: new Date(date), zip64From });
  let zip = newArchive();
  const close = () => {
    zip.finish();
    archives.push({ start, end: at, tail: new Blob(pieces) });
    size += zip.size;
  };
  const add = (name, bytes, crc) => {
    if (largest && zip.count > 0 && zip.sizeWith(name, bytes) > largest) {
      close();
      pieces = [];
      start = at;
      zip = newArchive();
    }
    const before = zip.size;
    zip.addWritten(name, bytes, crc);
    at += zip.size - before;
  };
  for (const [i, { frames, bmpSize, crcs, listing }] of made.entries()) {
    for (let k = 1; k <= frames; k++) add(names.frame(i, k), bmpSize, crcs[k - 1]);
    add(names.listing(i), listing.size, listing.crc);
  }
  close();
  return { type: 'zip-tail', req, archives, size };
}

// Changes a running save's state and wakes it if it waits.
function wakeJob(job, change) {
  const state = jobs.get(job);
  if (!state) return;
  change(state);
  state.wake?.();
  state.wake = null;
}

const notices = {
  ack({ job, bytes, spare }) {
    if (spare?.byteLength === BATCH_SIZE && spareBatches.length < 4) spareBatches.push(new Uint8Array(spare));
    wakeJob(job, (state) => { state.taken = bytes; });
  },
  cancel: ({ job }) => wakeJob(job, (state) => { state.cancelled = true; }),
  close({ id }) {
    movies.get(id)?.movie.close();
    movies.delete(id);
  },
  // Held until the worker is gone, however it goes: the page is given the
  // lock then, and knows.
  hold({ lock }) {
    navigator.locks?.request(lock, () => {
      post({ type: 'held', lock });
      return new Promise(() => {});
    }).catch(() => {});
  },
};

// Opens and frames are served in order; saves run beside them, and so
// does the question of the film kinds (a film of one frame made for each).
const saves = { save, 'zip-part': zipPart, 'zip-tail': zipTail, 'film-kinds': filmKinds };
const requests = { open, show };

async function answer(handler, data) {
  let reply;
  try {
    reply = await handler(data);
  } catch (error) {
    reply = { type: 'error', req: data.req, message: String(error?.message ?? error) };
  }
  const [message, transfer] = Array.isArray(reply) ? reply : [reply, []];
  post(message, transfer);
}

let queue = Promise.resolve();
self.onmessage = ({ data }) => {
  if (refusal) {
    if (data.req !== undefined) post({ type: 'error', req: data.req, message: refusal });
  } else if (notices[data.type]) {
    notices[data.type](data);
  } else if (saves[data.type]) {
    answer(saves[data.type], data);
  } else if (requests[data.type]) {
    queue = queue.then(() => answer(requests[data.type], data));
  } else if (data.req !== undefined) {
    post({ type: 'error', req: data.req, message: `no such request: ${data.type}` });
  }
};
