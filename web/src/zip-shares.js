// The page's worker: its share of a ZIP made by several workers at once
// (pooled-zip.js).
import { stagingFolder } from './staging.js';
import { localHeader, zipClock } from './zip.js';
import { openFile } from './movie-file.js';
import { Cancelled, Refused, entryNames, jobs, keepPace } from './save-job.js';
import { coreReady, post } from './worker-context.js';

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
      reserve() {},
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
  let reserved = 0;
  return {
    add(header, bytes) {
      write(header);
      write(bytes);
    },
    reserve(more) {
      if (size + more > reserved) {
        reserved = size + more;
        access.truncate(reserved);
      }
    },
    async close() {
      if (open && reserved > size) access.truncate(size);
      close();
      return { blob: await handle.getFile(), size };
    },
    async remove() {
      close();
      await folder.removeEntry(name).catch(() => {});
    },
  };
}

// Part files made ready for a job's shares before they are asked for (the
// page sends their names while it reads the movies): a part file takes
// the browser some milliseconds to open, which a share would otherwise
// spend waiting after its movie opened. Job -> name -> writer (a promise).
const prepared = new Map();

export function prepareParts({ job, parts }) {
  prepared.set(job, new Map(parts.map((name) => [name, partWriter(name)])));
}

// What was made ready for job `job` and not taken by its share (the save
// stopped before it was asked for) is let go.
export async function dropPrepared({ job }) {
  const ready = prepared.get(job);
  prepared.delete(job);
  for (const writer of ready?.values() ?? []) await (await writer.catch(() => null))?.remove();
}

// Where the shares before share `share` of `shares` end in a movie of
// `frames` frames (0 for the first, `frames` for all). A share plays the
// movie from frame 1 to its first frame without making those before it
// (movie.play) and makes the entries of its own frames; playing a frame
// so costs about PLAY_COST of making its entry (its pixels, its CRC and
// its write), so a later share, which plays more, takes a few frames
// fewer, and all end at about one time: share i then ends at
// frames (1 - r^i) / (1 - r^shares), with r = 1 / (1 + PLAY_COST).
const PLAY_COST = 0.01;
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
// shareEnd), and the last share the listing after them. Each movie's run goes to a
// part of its own, named `part`.<movie>; the archive is the parts in
// order, movie by movie and share by share, and then the directory that
// the page makes (zipTail in pooled-zip.js) from the names, CRCs and sizes
// returned here. `date` (in ms) stamps every entry.
export async function zipPart({ req, job, movies: wanted, share, shares, date, part }) {
  const state = { cancelled: false, sent: 0, taken: 0, wake: null };
  jobs.set(job, state);
  const writers = [];
  const ready = prepared.get(job) ?? new Map();
  prepared.delete(job);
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
    const writerFor = (i) => (ready.get(`${part}.${i}`) ?? partWriter(`${part}.${i}`)).then((writer) => {
      writers.push(writer);
      return writer;
    });
    nextWriter = writerFor(0);
    for (const [i, { file, digest, salvage, read }] of wanted.entries()) {
      // Bytes read once for every share are held to the card's digest by
      // the page (pooled-zip.js); a share that reads the file itself holds
      // it to the digest as it opens it.
      const opened = await openFile(core, file, { again: true, digest, salvage, read, unchecked: Boolean(read) });
      // The module holds the movie now.
      wanted[i].read = null;
      const ready = await nextWriter;
      if (i + 1 < wanted.length) nextWriter = writerFor(i + 1);
      if (!opened.movie) throw new Refused(opened.text.trimEnd());
      movie = opened.movie;
      const first = shareEnd(movie.frames, share, shares) + 1;
      const last = shareEnd(movie.frames, share + 1, shares);
      const crcs = new Uint32Array(Math.max(last - first + 1, 0));
      const frameNames = [];
      const lastShare = share === shares - 1;
      // A share with nothing of this movie (one of fewer frames than
      // shares) has no part of it.
      const writer = crcs.length > 0 || lastShare ? ready : null;
      if (!writer) await ready.remove();
      let bmpSize = 0;
      // The frames before the share's own are played only; the first of
      // its own is then made whole.
      while (movie.frame < Math.min(first - 1, last) && movie.play());
      while (movie.frame < last) {
        if (!movie.next()) throw new Refused('Not enough memory to make the frames.');
        const k = movie.frame;
        // The name first: making it may move the module's memory, and the
        // BMP is a view of it.
        const text = names.frame(i, k);
        frameNames.push(text);
        const name = encoder.encode(text);
        const bmp = movie.bmp();
        const crc = movie.bmpCrc32();
        const header = localHeader(name, bmp.length, crc, clock);
        // The part's length is known from its first entry: the file is
        // made that long at once, which the browser grants once, where
        // each write that lengthened it asked again.
        if (k === first) writer.reserve((last - first + 1) * (header.length + bmp.length));
        writer.add(header, bmp);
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
        const text = names.listing(i);
        const name = encoder.encode(text);
        const bytes = movie.listing();
        if (!bytes) throw new Refused('Not enough memory to make the listing.');
        writer.add(localHeader(name, bytes.bytes.length, bytes.crc32, clock), bytes.bytes);
        listing = { name: text, size: bytes.bytes.length, crc: bytes.crc32 };
      }
      movie.close();
      movie = null;
      made.push({ crcs, names: frameNames, bmpSize, listing, part: writer ? await writer.close() : null });
    }
    post({ type: 'progress', job, done });
    await keepPace(state);
    return [{ type: 'zip-part', req, movies: made }, made.map(({ crcs }) => crcs.buffer)];
  } catch (error) {
    await nextWriter?.catch(() => {});
    for (const writer of writers) await writer.remove();
    for (const writer of ready.values()) await (await writer.catch(() => null))?.remove();
    if (error instanceof Cancelled) return { type: 'stopped', req, cancelled: true, message: 'Cancelled.' };
    if (error instanceof Refused) return { type: 'stopped', req, cancelled: false, message: error.message };
    if (error?.name === 'QuotaExceededError') return { type: 'stopped', req, cancelled: false, quota: true, message: error.message };
    throw error;
  } finally {
    movie?.close();
    jobs.delete(job);
  }
}
