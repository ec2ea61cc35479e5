// What every part of the page's worker shares: its link to the page, and
// the converter's module, started once.
// The converter's module, from the build of the `web` preset (build.mjs).
import createAnimjModule from 'animj-web-module';
// Its bytes: from the site, or from the single file (build.mjs chooses).
import moduleBytes from 'animj-module-bytes';
import { otherBuild } from './build-id.js';
import { startCore } from './core.js';

export const post = (message, transfer = []) => self.postMessage(message, transfer);

// A worker started by a page of another build loads no module: it says so
// once, and answers every request with that.
export const refusal = otherBuild(self.name);
if (refusal) post({ type: 'other-build', message: refusal });
export const coreReady = refusal ? Promise.reject(new Error(refusal)) : moduleBytes().then((bytes) => startCore(createAnimjModule, bytes));
coreReady.catch(() => {});
