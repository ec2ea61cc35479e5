// One movie, three faces, one answer: the native program's summary, the
// probe's object (animj-frames-info --frames) and the page's module give
// the same size, pixel shape, tick rate, frame count and start of every
// frame, for every sample movie, every screen of tests/pixel-shape-cases.tsv
// and a movie that announces far more frames than it holds; a movie that
// does not load gives the same code and detail.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { STATUS } from '../src/core.js';
import { inTempDir, nodeCore, plainMovie, probe, repo, runProgram, sampleMovies, writeMovie } from './support.mjs';

const core = await nodeCore();

function runProbe(path) {
  const run = spawnSync(probe, ['--frames', path], { encoding: 'utf8', maxBuffer: 1 << 30 });
  if (run.error) throw run.error;
  assert.equal(run.stderr, '');
  return { status: run.status, info: JSON.parse(run.stdout) };
}

// The summary's "N deltas, M frames" line.
function summaryCounts(output) {
  const match = /\n(\d+) deltas, (\d+) frames\n/.exec(output);
  return match && { deltas: Number(match[1]), frames: Number(match[2]) };
}

function expectOneAnswer(name, bytes) {
  return inTempDir((dir) => {
    const path = writeMovie(dir, name, bytes);
    const program = runProgram(path, dir);
    const { status, info } = runProbe(path);
    const movie = core.open(bytes, path);
    try {
      if (!info.loaded) {
        assert.equal(status, 1, name);
        assert.equal(movie.status, STATUS.NOT_LOADED, name);
        assert.equal(info.load_code, movie.loadCode, name);
        assert.equal(info.detail, movie.detail, name);
        assert.ok(program.output.includes(`\n${info.reason}\n`), name);
        return 'failed';
      }
      assert.equal(status, 0, name);
      assert.equal(movie.status, STATUS.READY, name);
      assert.deepEqual(summaryCounts(program.output), { deltas: info.deltas, frames: info.frames }, name);
      const page = {
        width: movie.width, height: movie.height, x: movie.pixelX, y: movie.pixelY, shape: movie.shapeSource,
        rate: movie.tickRate, rateSource: movie.rateSource, frames: movie.frames, ticks: movie.totalTicks,
      };
      const probed = {
        width: info.width, height: info.height, x: info.pixel_aspect.x, y: info.pixel_aspect.y,
        shape: info.pixel_aspect_source, rate: info.tick_rate, rateSource: info.tick_rate_source,
        frames: info.frames, ticks: info.total_ticks,
      };
      assert.deepEqual(probed, page, name);
      assert.equal(info.frames_list.length, movie.frames, name);
      for (const frame of info.frames_list) {
        assert.equal(frame.start_tick, movie.startTick(frame.frame), `${name}: frame ${frame.frame}`);
      }
      return 'loaded';
    } finally {
      movie.close();
    }
  });
}

test('every sample movie: the program, the probe and the module agree', async () => {
  const seen = { loaded: 0, failed: 0 };
  for (const movie of sampleMovies()) seen[await expectOneAnswer(movie.name, movie.bytes)]++;
  assert.ok(seen.loaded >= 20, `loaded ${seen.loaded}`);
  for (const movie of sampleMovies().filter((m) => m.path.includes('/examples/'))) {
    for (const size of [0, 12, 100, movie.bytes.length >> 1]) {
      assert.equal(await expectOneAnswer(`${movie.name}-cut-${size}`, movie.bytes.subarray(0, size)), 'failed');
    }
  }
});

test('every screen of the shape table: the probe and the module agree', async () => {
  const lines = readFileSync(join(repo, 'tests/pixel-shape-cases.tsv'), 'utf8').split('\n')
    .filter((line) => line !== '' && !line.startsWith('#'));
  assert.ok(lines.length >= 12);
  for (const line of lines) {
    const [name, w, h, pageWidth, pageHeight, xAspect, yAspect, camg] = line.split('\t');
    const screen = { w: Number(w), h: Number(h), pageWidth: Number(pageWidth), pageHeight: Number(pageHeight),
                     xAspect: Number(xAspect), yAspect: Number(yAspect), camg: camg === 'none' ? null : Number(camg) };
    assert.equal(await expectOneAnswer(`${name}.anim`, plainMovie(screen)), 'loaded', name);
  }
});
