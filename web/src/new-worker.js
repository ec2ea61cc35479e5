// The page's worker, from worker.js beside the page. (The single-file page
// is built with its own version of this module, which starts the worker
// from its text, held in the page.)
export default function newWorker() {
  return new Worker(new URL('worker.js', import.meta.url), { type: 'module' });
}
