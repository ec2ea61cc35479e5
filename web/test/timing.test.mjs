// The page's timing against every case of tests/timing-cases.tsv, the
// table the film companion is held to as well.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { gifDelays, shownTicks, startsIn } from '../src/timing.js';
import { repo } from './support.mjs';

const numbers = (column) => column.split(' ').map(Number);
const cases = readFileSync(join(repo, 'tests/timing-cases.tsv'), 'utf8')
  .split('\n')
  .filter((line) => line !== '' && !line.startsWith('#'))
  .map((line) => {
    const [name, rate, durations, shown, starts, delays] = line.split('\t');
    return { name, rate: Number(rate), durations: numbers(durations), shown: numbers(shown),
             starts: numbers(starts), delays: numbers(delays) };
  });

test('the cases file has cases', () => {
  assert.ok(cases.length >= 6, `${cases.length} cases`);
});

for (const c of cases) {
  test(`timing: ${c.name}`, () => {
    assert.deepEqual(shownTicks(c.durations), c.shown);
    assert.deepEqual(startsIn(c.durations, c.rate, 1e6), c.starts);
    assert.deepEqual(gifDelays(c.durations, c.rate), c.delays);
  });
}
