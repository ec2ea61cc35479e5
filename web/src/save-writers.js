// The page's worker: a save made by this worker alone, of the kinds of
// save-kinds.js (a ZIP, the files for a folder, a GIF, a film).
import { createFilmWriter, filmCodec } from './video.js';
import { createGifWriter } from './gif.js';
import { SAVE_KINDS, savedName } from './save-kinds.js';
import { stretchedSize } from './shape.js';
import { createZipWriter } from './zip.js';
import { openFile, movies } from './movie-file.js';
import { Cancelled, Refused, entryNames, everyFrame, jobEmitter, jobs } from './save-job.js';
import { coreReady, post } from './worker-context.js';

// The core's words as a sentence of the page's.
const sentence = (text) => `${text.charAt(0).toUpperCase()}${text.slice(1)}.`;

// The GIF and the films time the movie as docs/timing.md says, or refuse it
// in the core's words.
function checkTiming(core, movie) {
  if (!movie.timingFits) throw new Refused(`This movie makes no GIF or film: ${core.tooLongText}.`);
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

export async function save({ req, job, kind, rate, split = 0, movies: ids }) {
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

export async function filmKinds({ req, width, height }) {
  const kinds = [];
  if (typeof VideoEncoder !== 'undefined') {
    for (const [kind, { writer }] of Object.entries(SAVE_KINDS)) {
      if (writer === 'film' && await filmCodec(kind, width, height).catch(() => null)) kinds.push(kind);
    }
  }
  return { type: 'film-kinds', req, kinds };
}
