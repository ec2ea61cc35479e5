// A ZIP of movies made by several save workers at once. Every frame of a
// movie has one BMP size and its name from the core, so the archive's
// entries can be shared out before any frame is made: each worker plays
// each movie from frame 1, the frames before its own without making them
// (which is cheap), and makes the BMP files, CRCs and local headers of its
// own run of the frames, into a part of its own
// (a file of the private file system written from its module's memory, or
// Blobs where there is none); the page then makes the directory from the
// names and CRCs they return. The save is the File of the parts in order,
// which the browser does not copy (or, handed over as several archives,
// each a slice of them and a directory of its own).
//
// A share's worker that goes silent (it closed, or it sent nothing for
// SHARE_SILENCE_MS while its share is under way) is ended and started
// again (bridge.js): its share stops with the reason, and so the save.
//
// Each worker holds a movie of its own, so the pool serves only movies
// whose files are at most POOLED_LARGEST_FILE bytes; a larger one is saved
// by the page's worker alone. The workers are started at the first such
// save and kept for the page's life.
import { createBridge } from './bridge.js';
import { changedSince } from './digest.js';
import { removeStaged } from './staging.js';
import { createZipWriter } from './zip.js';
import { SAVE_KINDS } from './save-kinds.js';

// A share sends its progress every 100 ms as it makes frames; opening a
// movie of 64 MiB takes a second or two.
const SHARE_SILENCE_MS = 20_000;

const POOLED_LARGEST_FILE = 64 * 1024 * 1024;
// A share for each processor but one, up to eight: on a movie of 640 x 400
// the writes of more than eight shares wait on each other (bench/web.sh),
// and each worker costs a module and its movie.
const POOL_SIZE = Math.max(2, Math.min(8, (navigator.hardwareConcurrency || 2) - 1));

let pool = null;
const savers = () => {
  pool ??= Array.from({ length: POOL_SIZE },
                     () => createBridge({ onRestart() {}, onGiveUp() {}, silence: SHARE_SILENCE_MS }));
  return pool;
};

// Whether a save of `kind` of the movies `entries` (cards' movies) is made
// by the pool.
export function pooled(kind, entries) {
  return SAVE_KINDS[kind].writer === 'zip' && entries.every((entry) => entry.file.size <= POOLED_LARGEST_FILE);
}

// The bytes of the movies `entries` (cards' movies) for the pool's
// shares: read once here, each worker then handed a copy (many workers
// reading one file at once wait on each other), where they are small
// enough to be held here too; a file that cannot be read here (null) is
// read by each worker, which says why it could not. Begun as the save
// begins, while its place is found.
export function readMovies(entries) {
  const small = entries.reduce((sum, entry) => sum + entry.file.size, 0) <= POOLED_LARGEST_FILE;
  return Promise.all(entries.map((entry) => (small ? streamed(entry.file).catch(() => null) : null)));
}

// The bytes of `file` read through its stream into one buffer, which
// Chromium hands over sooner than arrayBuffer() does; null where the file
// is no longer what it was when chosen (its size).
async function streamed(file) {
  const bytes = new Uint8Array(file.size);
  const reader = file.stream().getReader();
  let at = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (at + value.length > bytes.length) {
      reader.cancel().catch(() => {});
      return null;
    }
    bytes.set(value, at);
    at += value.length;
  }
  return at === bytes.length ? bytes.buffer : null;
}

// Makes job `job`'s ZIP, named `name`, of the movies `entries`; what it
// stages is named from `prefix` (staging.js), and removed if it stops.
// `reading`, given, is readMovies(entries) begun before.
// `largest`, not 0, is the most bytes of one archive: the ZIP is then made
// as several. `onProgress(done, total)` hears of the frames made.
// Resolves to
//   { type: 'saved', archives, size }  archives: a Blob of each, in order
//   { type: 'stopped', cancelled, message, quota }
// cancel() stops it.
export function pooledZip(job, entries, name, onProgress, { prefix = null, largest = 0, reading = null } = {}) {
  const workers = savers();
  const shares = workers.length;
  prefix ??= `${job}-`;
  const partName = (share) => `${prefix}${share}-${name}`;
  const forget = () => removeStaged(prefix);
  let cancelled = false;
  const stopShares = () => { for (const worker of workers) worker.notify({ type: 'cancel', job }); };
  const cancel = () => {
    cancelled = true;
    stopShares();
  };
  const date = Date.now();
  const total = entries.reduce((sum, entry) => sum + entry.facts.frames, 0);
  const done = new Array(shares).fill(0);

  async function run() {
    // Each share's part files are made ready while the movies are read.
    for (const [share, worker] of workers.entries()) {
      worker.notify({ type: 'zip-prepare', job, parts: entries.map((_, i) => `${partName(share)}.${i}`) });
    }
    const bytes = await (reading ?? readMovies(entries));
    const movies = entries.map((entry, i) => ({
      file: entry.file, digest: entry.facts.digest, salvage: entry.salvage, read: bytes[i],
    }));
    if (cancelled) return { type: 'stopped', cancelled, message: 'Cancelled.' };
    const asked = workers.map((worker, share) => {
      // Each worker's own copy of the bytes, handed over rather than
      // copied again on the way (a copy cloned for each worker in turn
      // kept the later ones waiting); the bytes read stay here to be held
      // to the card's digest.
      const own = movies.map((movie) => ({ ...movie, read: movie.read?.slice(0) ?? null }));
      const message = { type: 'zip-part', job, movies: own, share, shares, date, part: partName(share) };
      return worker.request(message, {
        transfer: own.map(({ read }) => read).filter(Boolean),
        handlers: {
          progress: ({ done: made }) => {
            done[share] = made;
            onProgress(done.reduce((a, b) => a + b, 0), total);
          },
        },
        watched: true,
      }).then((reply) => {
        // One share that stops stops them all.
        if (reply.type !== 'zip-part') stopShares();
        return reply;
      });
    });
    // Each worker has its copy; the bytes read are held to the card's
    // digest here while the shares make their frames (the digest is taken
    // off the page's thread), and the save is given only once they are
    // found the same. A file changed on the disk is said to be so,
    // whatever else stops the save.
    const checks = movies.map(({ file, read, digest }) => (read ? changedSince(file, new Uint8Array(read), digest) : null));
    for (const movie of movies) movie.read = null;
    const checked = Promise.all(checks).then((said) => said.find(Boolean) ?? null);
    checked.then((changed) => { if (changed) stopShares(); }, stopShares);
    const replies = await Promise.all(asked);
    const changed = await checked;
    if (changed) {
      await forget();
      return { type: 'stopped', cancelled: false, message: changed.trimEnd() };
    }
    const failed = replies.find((reply) => reply.type !== 'zip-part' && !reply.cancelled) ??
      replies.find((reply) => reply.type !== 'zip-part');
    if (failed) {
      await forget();
      return { type: 'stopped', cancelled: Boolean(failed.cancelled), quota: Boolean(failed.quota), message: failed.message };
    }
    const parts = [];
    const made = [];
    for (const [i, entry] of entries.entries()) {
      const shareOf = replies.map((reply) => reply.movies[i]);
      const crcs = new Uint32Array(entry.facts.frames);
      let at = 0;
      for (const { crcs: run, part } of shareOf) {
        crcs.set(run, at);
        at += run.length;
        if (part) parts.push(part.blob);
      }
      const { listing } = shareOf[shares - 1];
      made.push({ names: shareOf.flatMap((s) => s.names), bmpSize: Math.max(...shareOf.map((s) => s.bmpSize)),
                  crcs, listing });
    }
    if (cancelled) {
      await forget();
      return { type: 'stopped', cancelled, message: 'Cancelled.' };
    }
    const tail = zipTail({ date, largest, movies: made });
    if (tail.archives.length === 1) return { type: 'saved', archives: [new Blob([...parts, tail.archives[0].tail])], size: tail.size };
    const whole = new Blob(parts);
    const archives = tail.archives.map(({ start, end, tail: directory }) => new Blob([whole.slice(start, end), directory]));
    return { type: 'saved', archives, size: tail.size };
  }

  return { done: run().catch(async (error) => {
    stopShares();
    await forget();
    return { type: 'stopped', cancelled: false, message: String(error?.message ?? error) };
  }), cancel };
}

// The last part of a ZIP made by the pool: the central directory and the
// end records, for movies (in the parts' order) whose frames are named
// `names`, of `bmpSize` bytes each, with the CRCs `crcs`, and a listing
// named `listing.name` of `listing.size` bytes and CRC `listing.crc`.
// `zip64From` as the ZIP writer takes it. With `largest`, not 0, the
// entries make several archives of at most that many bytes each: each
// archive is the parts' bytes from `start` to `end`, then its `tail`;
// `size` is all the archives'.
export function zipTail({ date, zip64From, largest = 0, movies: made }) {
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
  for (const { names, bmpSize, crcs, listing } of made) {
    for (const [k, name] of names.entries()) add(name, bmpSize, crcs[k]);
    add(listing.name, listing.size, listing.crc);
  }
  close();
  return { archives, size };
}
