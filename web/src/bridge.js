// The page's side of the worker (worker.js lists its messages): each
// request is a promise of its one reply; a save's pieces, entries and
// progress go to the job's own handlers; notices go without a reply.
//
// A worker that dies (a movie it could not survive) is started again, and
// what was asked of it and not answered is answered by a reply of the
// kind `stopped`; `onRestart` then opens again what it held. It is started
// again at most MOST_RESTARTS times in the page's life: a worker that
// dies again after that stays stopped, every request is answered at once
// with that word, and `onGiveUp` has it.
//
// How the worker starts: from the site, or from the single file (build.mjs
// chooses).
import newWorker from 'animj-new-worker';

const MOST_RESTARTS = 5;

// Requests are numbered across every bridge of the page (the page's worker
// and the save workers), so that a number names one request only.
let nextReq = 1;

export function createBridge({ onRestart, onGiveUp }) {
  let worker = null;
  let deaths = 0;
  let gaveUp = '';
  const waiting = new Map();  // req -> { resolve, message }
  const jobs = new Map();     // job -> { piece, entry, progress }

  function start() {
    worker = newWorker();
    worker.onmessage = ({ data }) => {
      if (data.req !== undefined) {
        const asked = waiting.get(data.req);
        waiting.delete(data.req);
        asked?.resolve(data);
      } else {
        jobs.get(data.job)?.[data.type]?.(data);
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      stopped(event.message || 'The converter stopped.');
    };
  }

  function stopped(why) {
    worker.terminate();
    const message = `The converter stopped: ${why}`;
    const unanswered = [...waiting.values()];
    waiting.clear();
    jobs.clear();
    deaths += 1;
    if (deaths > MOST_RESTARTS) {
      gaveUp = `The converter stopped ${deaths} times and is not started again; reload the page.`;
      worker = null;
    } else {
      start();
    }
    for (const { resolve, message: asked } of unanswered) resolve({ type: 'stopped', message, asked });
    if (gaveUp) onGiveUp(gaveUp);
    else onRestart();
  }

  // The reply to `message`; `handlers` receive the job's messages until
  // then (a save's).
  function request(message, { transfer = [], handlers = null } = {}) {
    if (!worker) return Promise.resolve({ type: 'stopped', message: gaveUp });
    const req = nextReq++;
    if (handlers) jobs.set(message.job, handlers);
    return new Promise((resolve) => {
      waiting.set(req, { resolve, message });
      worker.postMessage({ ...message, req }, transfer);
    }).finally(() => {
      if (handlers) jobs.delete(message.job);
    });
  }

  function notify(message, transfer = []) {
    worker?.postMessage(message, transfer);
  }

  start();
  return { request, notify };
}
