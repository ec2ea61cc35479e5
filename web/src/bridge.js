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
// A worker that stops with no error event (one that closed itself, or that
// the browser ended) is seen by a lock it holds for its life: the page asks
// for the same lock, which it is given once the worker is gone. Where the
// browser has no locks, or for a worker alive but stuck, a request made
// with `watched` is given a bound: a worker that sends nothing for
// `silence` ms while such a request is under way is ended as dead.
//
// How the worker starts: from the site, or from the single file (build.mjs
// chooses).
import newWorker from 'animj-new-worker';

const MOST_RESTARTS = 5;

// What tells one page's workers' locks from another's (every tab of the
// site shares the lock names).
const PAGE_MARK = Math.random().toString(16).slice(2, 10);
let nextWorker = 1;

// Requests are numbered across every bridge of the page (the page's worker
// and the save workers), so that a number names one request only.
let nextReq = 1;

export function createBridge({ onRestart, onGiveUp, silence = 0 }) {
  let worker = null;
  let deaths = 0;
  let gaveUp = '';
  const waiting = new Map();  // req -> { resolve, message, watched }
  const jobs = new Map();     // job -> { piece, entry, progress }
  let heard = 0;              // when the worker last sent anything
  let watch = null;           // the timer of the silence bound

  function start() {
    const started = newWorker();
    worker = started;
    heard = performance.now();
    const lock = `animj-frames worker ${PAGE_MARK}-${nextWorker++}`;
    started.onmessage = ({ data }) => {
      heard = performance.now();
      if (data.type === 'held') {
        // The worker holds its lock: the page has it once the worker is
        // gone, and a worker the page ended itself is no longer `worker`.
        navigator.locks.request(lock, () => {
          if (worker === started) stopped('it closed without a word.');
        }).catch(() => {});
      } else if (data.req !== undefined) {
        const asked = waiting.get(data.req);
        waiting.delete(data.req);
        asked?.resolve(data);
      } else {
        jobs.get(data.job)?.[data.type]?.(data);
      }
    };
    started.onerror = (event) => {
      event.preventDefault();
      stopped(event.message || 'The converter stopped.');
    };
    if (navigator.locks) started.postMessage({ type: 'hold', lock });
  }

  // Ends a worker that has sent nothing for `silence` ms while a watched
  // request is under way.
  function watchSilence() {
    if (!silence || watch) return;
    watch = setInterval(() => {
      if (![...waiting.values()].some((asked) => asked.watched)) {
        clearInterval(watch);
        watch = null;
      } else if (performance.now() - heard > silence) {
        stopped(`it sent nothing for ${Math.round(silence / 1000)} seconds.`);
      }
    }, Math.max(silence / 4, 50));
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
  // `watched`: the worker is held to the silence bound while it runs.
  function request(message, { transfer = [], handlers = null, watched = false } = {}) {
    if (!worker) return Promise.resolve({ type: 'stopped', message: gaveUp });
    const req = nextReq++;
    if (handlers) jobs.set(message.job, handlers);
    return new Promise((resolve) => {
      // The bound counts from the request, not from the worker's last word
      // before it.
      if (watched && ![...waiting.values()].some((asked) => asked.watched)) heard = performance.now();
      waiting.set(req, { resolve, message, watched });
      worker.postMessage({ ...message, req }, transfer);
      if (watched) watchSilence();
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
