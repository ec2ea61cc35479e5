// The page's worker: what every save shares, whether one worker makes it
// or several (zip-shares.js): its pace, held to what the page has taken,
// its cancel, the batches of what it sends, and the names of the files it
// holds.
import { post } from './worker-context.js';

export const jobs = new Map();    // job -> { cancelled, sent, taken, wake }
const OUTSTANDING_LIMIT = 64 * 1024 * 1024;

// A pause that lets the page's messages (cancel, ack) in.
export function breather() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  });
}

export class Cancelled extends Error {}
export class Refused extends Error {}

// The file's pieces gathered in batches of 16 MiB, each sent as one
// buffer of its own: the writers' pieces are views of their own buffers
// and of the module's memory, and few large messages cost the page less
// than many small ones.
export const BATCH_SIZE = 16 * 1024 * 1024;

// Buffers the page has handed back once it had their bytes.
export const spareBatches = [];

export function jobEmitter(job, state) {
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

export async function keepPace(state) {
  await breather();
  while (!state.cancelled && state.sent - state.taken > OUTSTANDING_LIMIT) {
    await new Promise((resolve) => { state.wake = resolve; });
  }
  if (state.cancelled) throw new Cancelled();
}

// Plays a fresh session of the movie from frame 1 to the end, calling
// `each(movie)` per frame, with progress as it goes (`done` frames of
// `total` before this movie).
export async function everyFrame(job, state, movie, each, { done = 0, total = movie.frames } = {}) {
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
export function entryNames(core, fileNames) {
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


// Changes a running save's state and wakes it if it waits.
export function wakeJob(job, change) {
  const state = jobs.get(job);
  if (!state) return;
  change(state);
  state.wake?.();
  state.wake = null;
}

// The page has taken `bytes` of the job's pieces and entries, and hands
// `spare` back.
export function acknowledge({ job, bytes, spare }) {
  if (spare?.byteLength === BATCH_SIZE && spareBatches.length < 4) spareBatches.push(new Uint8Array(spare));
  wakeJob(job, (state) => { state.taken = bytes; });
}

export const cancel = ({ job }) => wakeJob(job, (state) => { state.cancelled = true; });
