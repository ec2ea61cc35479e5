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
//                                         zip-part {req, movies: [{crcs, names, bmpSize, part, listing}]}
//                                         or stopped {req, cancelled, message, quota}
//     A ZIP made by several workers at once (pooled-zip.js), each a worker
//     of its own with nothing open: see zipPart; the page makes the
//     directory from what the shares return.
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
//   zip-prepare {job, parts: [name, ...]}
//                                         the part files of the job's zip-part to come
//                                         made ready (let go at its cancel)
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
//
// This file only dispatches: each request is served by the module of its
// job (movie-file.js, frame-cache.js, save-writers.js, zip-shares.js, over
// save-job.js and worker-context.js).
import { post, refusal } from './worker-context.js';
import { close, open } from './movie-file.js';
import { show } from './frame-cache.js';
import { acknowledge, cancel } from './save-job.js';
import { filmKinds, save } from './save-writers.js';
import { dropPrepared, prepareParts, zipPart } from './zip-shares.js';

const notices = {
  ack: acknowledge,
  cancel(data) {
    cancel(data);
    dropPrepared(data);
  },
  'zip-prepare': prepareParts,
  close,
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
const saves = { save, 'zip-part': zipPart, 'film-kinds': filmKinds };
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
