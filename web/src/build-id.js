// Which build of the page this is. build.mjs gives each build an id of its
// own (a hash of what the page is made from) in place of ANIMJ_BUILD_ID, in
// the page's script, its worker and its service worker alike; unbuilt (the
// modules under node) it is 'unbuilt'.
//
// A page loaded before the site was built again may start a worker from
// the new build (the worker's file is fetched when it starts). So the page
// names each worker it starts after its own build, and a worker started
// for another build than its own does nothing but say so.

/* global ANIMJ_BUILD_ID */
export const BUILD_ID = typeof ANIMJ_BUILD_ID === 'string' ? ANIMJ_BUILD_ID : 'unbuilt';

// The name the page gives every worker it starts (the worker's self.name).
export const WORKER_NAME = `animj-frames ${BUILD_ID}`;

// In the page: a worker's word that it is of another build goes to the
// document as the event `animj-other-build` (its detail the worker's text).
export function watchBuild(worker) {
  worker.addEventListener('message', ({ data }) => {
    if (data?.type === 'other-build') document.dispatchEvent(new CustomEvent('animj-other-build', { detail: data.message }));
  });
  return worker;
}

// In a worker named `name`: '' when it was started for its own build, else
// what it says instead of converting.
export function otherBuild(name) {
  const wanted = /^animj-frames (\S+)$/.exec(name ?? '')?.[1];
  if (wanted === BUILD_ID) return '';
  return `The page (${wanted ? `build ${wanted}` : 'an older build'}) and the converter it started (build ${BUILD_ID}) ` +
    'are of two builds: the site was built again since the page was loaded. Reload the page.';
}
