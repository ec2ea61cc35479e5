// The page's worker: the frames the player asks for, and those it keeps of
// the movie it shows.
import { movies } from './movie-file.js';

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
export function show({ req, id, frame, tick }) {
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
