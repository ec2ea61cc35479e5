// The page's worker, from worker.js beside the page, named after the page's
// build so that a worker fetched from a newer build of the site refuses
// (build-id.js). (The single-file page is built with its own version of
// this module, which starts the worker from its text, held in the page.)
import { WORKER_NAME, watchBuild } from './build-id.js';

export default function newWorker() {
  return watchBuild(new Worker(new URL('worker.js', import.meta.url), { type: 'module', name: WORKER_NAME }));
}
