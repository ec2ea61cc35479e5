// The module's pixel shape and tick rate against every case of
// tests/pixel-shape-cases.tsv, each played by the smallest movie of its
// screen (support.mjs: plainMovie).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { STATUS } from '../src/core.js';
import { nodeCore, plainMovie, repo } from './support.mjs';

const core = await nodeCore();

const cases = readFileSync(join(repo, 'tests/pixel-shape-cases.tsv'), 'utf8')
  .split('\n')
  .filter((line) => line !== '' && !line.startsWith('#'))
  .map((line) => {
    const [name, w, h, pageWidth, pageHeight, xAspect, yAspect, camg, x, y, shapeSource, rate, rateSource] =
      line.split('\t');
    return {
      name,
      screen: { w: Number(w), h: Number(h), pageWidth: Number(pageWidth), pageHeight: Number(pageHeight),
                xAspect: Number(xAspect), yAspect: Number(yAspect), camg: camg === 'none' ? null : Number(camg) },
      want: { pixelX: Number(x), pixelY: Number(y), shapeSource, tickRate: Number(rate), rateSource },
    };
  });

test('the cases file has cases, each of its thirteen columns', () => {
  assert.ok(cases.length >= 12, `${cases.length} cases`);
  for (const c of cases) {
    for (const value of [...Object.values(c.screen), ...Object.values(c.want)]) {
      assert.ok(value === null || (typeof value === 'string' ? value !== '' : Number.isInteger(value)), c.name);
    }
  }
});

for (const c of cases) {
  test(`pixel shape: ${c.name}`, () => {
    const movie = core.open(plainMovie(c.screen), `${c.name}.anim`);
    try {
      assert.equal(movie.status, STATUS.READY, movie.report);
      const { pixelX, pixelY, shapeSource, tickRate, rateSource } = movie;
      assert.deepEqual({ pixelX, pixelY, shapeSource, tickRate, rateSource }, c.want);
    } finally {
      movie.close();
    }
  });
}
