// The page's worker: a movie's file read, held to its digest and opened in
// a session of its own, and the movies the page has opened, by their id.
import { LOAD_NO_MEMORY, STATUS } from './core.js';
import { coreReady } from './worker-context.js';
import { changedText, digestOf } from './digest.js';

export const movies = new Map();  // id -> { file, salvage, movie, digest, kept }

const tooLargeText = (file) =>
  `${file.name}: this file (${file.size} bytes) is larger than this browser can hold for the converter.\n`;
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

// The movie opened in a session of its own: { movie, digest } or
// { status, text, salvageable }. `digest`, given, is the one the file had
// when it was first opened; `salvage`, the file is opened through the
// salvage.
// `read`, given, is the file's bytes as another has read them; `unchecked`,
// they are held to no digest (another holds them to it), and none is
// given.
export async function openFile(core, file, { again = false, digest = null, salvage = false, read = null, unchecked = false } = {}) {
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

export async function open({ req, id, file, salvage = false }) {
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


// The movie is off the page's list.
export function close({ id }) {
  movies.get(id)?.movie.close();
  movies.delete(id);
}
