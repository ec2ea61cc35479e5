// One movie, two faces, one set of names: the page's module and the folder
// converter (animj-frames-batch, ANIMJ_BATCH) give a movie of a hostile
// name the same base, and so the same frame and listing names, by the one
// rule of the core; and the batch's files are the bytes the module makes.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { batch, hostileNames, inTempDir, nodeCore, plainMovie } from './support.mjs';

const core = await nodeCore();

// The hostile names of the page's tests, and more that a file on a POSIX
// disk can have: controls, a backslash, Windows' refused characters, a
// name of one point and spaces, a leading point, a long name of letters
// of two bytes.
const names = [
  ...hostileNames.map(([name]) => name),
  'pass\u0007wd.anim', 'tab\there.anim', 'line\nend.anim', 'back\\slash.anim', 'a:b*c?d"e<f>g|h.anim',
  '. . ..anim', '.hidden.anim', '.anim', 'no extension', 'été.anim', `${'é'.repeat(121)}.anim`,
];

test('the page and the folder converter name a movie\'s files alike', () => inTempDir((dir) => {
  const movie = plainMovie({ w: 16, h: 4, pageWidth: 320, pageHeight: 200, xAspect: 10, yAspect: 11, camg: null });
  mkdirSync(join(dir, 'movies'));
  for (const name of names) writeFileSync(join(dir, 'movies', name), movie);
  const run = spawnSync(batch, ['-j', '2', join(dir, 'movies'), join(dir, 'frames')], { encoding: 'utf8' });
  if (run.error) throw run.error;
  assert.equal(run.status, 0, run.stderr);

  for (const name of names) {
    const opened = core.open(movie, name);
    try {
      const base = core.baseName(name);
      assert.ok(base !== '' && base !== '.' && base !== '..' && !/[. ]$/.test(base), `${JSON.stringify(name)}: ${base}`);
      const want = new Map([[core.listingName(base), Buffer.from(opened.listing().bytes)]]);
      for (let k = 1; opened.next(); k++) want.set(core.frameName(base, k), Buffer.from(opened.bmp()));
      const folder = join(dir, 'frames', name);
      const made = readdirSync(folder).filter((file) => file !== '.animj-frames-batch').sort();
      assert.deepEqual(made, [...want.keys()].sort(), JSON.stringify(name));
      for (const [file, bytes] of want) assert.ok(readFileSync(join(folder, file)).equals(bytes), `${JSON.stringify(name)}: ${file}`);
    } finally {
      opened.close();
    }
  }
}));
