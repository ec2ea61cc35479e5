// The module's timing against every case of tests/timing-cases.tsv, the
// table the film maker is held to as well.
//
// A movie cannot hold a case as it stands: its frames 1 and 2 last 2 ticks
// each and its durations are 16-bit. So each case is played by a movie of
// its own, bouncing.anim with a sequence of
//   - a lead-in: frames 1 and 2 and one frame more, together m whole
//     seconds at the case's rate. A whole number added before rounding half
//     up leaves the rounding alone, so each time of the case in
//     microseconds is the module's less m seconds; and the lead-in leaves
//     the GIF clock at exactly 100 m hundredths, from where it runs as the
//     case's runs from 0;
//   - then the case's durations. A case with a duration past 16 bits whose
//     durations are all at least 1 has its rate and durations divided by
//     their greatest common divisor: the same times, exactly. A duration
//     still too long is held as frames of at most 32767 ticks, which
//     together start where the case's frame starts; their GIF delays are
//     not the frame's (each piece is capped at 65535 hundredths, where the
//     frame is capped once), so a case's GIF delays are compared up to its
//     first such frame.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { STATUS } from '../src/core.js';
import { nodeCore, repo, withSequence } from './support.mjs';

const core = await nodeCore();
const bouncing = readFileSync(join(repo, 'examples/bouncing.anim'));

const numbers = (column) => column.split(' ').map(Number);
const cases = readFileSync(join(repo, 'tests/timing-cases.tsv'), 'utf8')
  .split('\n')
  .filter((line) => line !== '' && !line.startsWith('#'))
  .map((line) => {
    const [name, rate, durations, shown, starts, delays] = line.split('\t');
    return { name, rate: Number(rate), durations: numbers(durations), shown: numbers(shown),
             starts: numbers(starts), delays: numbers(delays) };
  });

const LONGEST_ENTRY = 32767;
const LEAD_IN_FRAMES = 3;

const gcd = (a, b) => (b === 0 ? a : gcd(b, a % b));

// How the case is played: the movie's rate, the lead-in's seconds, each
// case frame's first movie frame (and the end's), the divisor of its ticks
// and the number of case frames before the first held as pieces.
function plan(c) {
  const tooLong = c.durations.some((d) => d > LONGEST_ENTRY);
  const divisor = tooLong && c.durations.every((d) => d >= 1) ? c.durations.reduce(gcd, c.rate) : 1;
  const rate = c.rate / divisor;
  const seconds = Math.ceil((4 + 1) / rate);  // frames 1 and 2 and at least one tick more
  const entries = [[0, seconds * rate - 4]];
  const first = [];
  let whole = c.durations.length;
  c.durations.forEach((d, i) => {
    first.push(LEAD_IN_FRAMES + entries.length);
    let rest = divisor === 1 ? d : d / divisor;
    if (rest > LONGEST_ENTRY && whole === c.durations.length) whole = i;
    for (; rest > LONGEST_ENTRY; rest -= LONGEST_ENTRY) entries.push([0, LONGEST_ENTRY]);
    entries.push([0, rest]);
  });
  first.push(LEAD_IN_FRAMES + entries.length);
  return { rate, seconds, entries, first, divisor, whole };
}

test('the cases file has cases', () => {
  assert.ok(cases.length >= 6, `${cases.length} cases`);
});

for (const c of cases) {
  test(`timing: ${c.name}`, () => {
    const p = plan(c);
    const movie = core.open(withSequence(bouncing, p.entries), `${c.name}.anim`);
    try {
      assert.equal(movie.status, STATUS.READY, movie.report);
      const n = c.durations.length;
      assert.equal(movie.frames, p.first[n] - 1);

      // The lead-in, exactly m seconds in ticks, in microseconds and in
      // GIF hundredths.
      const leadIn = p.first[0];
      assert.equal(movie.startTick(leadIn), p.seconds * p.rate);
      assert.equal(movie.startIn(leadIn, p.rate, 1e6), p.seconds * 1e6);
      let gifClock = 0;
      for (let k = 1; k < leadIn; k++) gifClock += movie.gifDelay(k, p.rate);
      assert.equal(gifClock, 100 * p.seconds);

      const shown = [];
      const starts = [];
      for (let i = 0; i <= n; i++) {
        const k = p.first[i];
        starts.push(movie.startIn(k, p.rate, 1e6) - p.seconds * 1e6);
        if (i < n) shown.push((movie.startTick(p.first[i + 1]) - movie.startTick(k)) * p.divisor);
      }
      assert.deepEqual(shown, c.shown);
      assert.deepEqual(starts, c.starts);
      assert.equal(movie.startTick(p.first[n]), movie.totalTicks);

      const delays = [];
      for (let i = 0; i < p.whole; i++) delays.push(movie.gifDelay(p.first[i], p.rate));
      assert.deepEqual(delays, c.delays.slice(0, p.whole));

      // Every frame of the movie is the one shown from its start to its end.
      for (let k = 1; k <= movie.frames; k++) {
        assert.equal(movie.frameAtTick(movie.startTick(k)), k);
        assert.equal(movie.frameAtTick(movie.startTick(k + 1) - 1), k);
      }
    } finally {
      movie.close();
    }
  });
}

test('GIF delays asked again from an earlier frame are the same as in turn', () => {
  const c = cases.find((each) => each.name === 'gif-catch-up');
  const movie = core.open(withSequence(bouncing, c.durations.slice(2).map((d) => [0, d])), 'again.anim');
  try {
    const inTurn = Array.from({ length: movie.frames }, (_, i) => movie.gifDelay(i + 1, c.rate));
    assert.deepEqual(inTurn, c.delays);
    assert.equal(movie.gifDelay(3, c.rate), c.delays[2]);
    assert.equal(movie.gifDelay(movie.frames, c.rate), c.delays[c.delays.length - 1]);
  } finally {
    movie.close();
  }
});
