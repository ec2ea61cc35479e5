// What the node tests share: the places of the build's outputs, the core
// started under node, the native program's run of a movie.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { startCore } from '../src/core.js';

export const repo = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const moduleDir = process.env.ANIMJ_WEB_MODULE ?? join(repo, 'build/web-module');
export const siteDir = process.env.ANIMJ_WEB_SITE ?? join(repo, 'build/web');
export const program = process.env.ANIMJ_PROGRAM ?? join(repo, 'build/animj-frames');

export async function nodeCore() {
  const { default: createAnimjModule } = await import(join(moduleDir, 'animj_web.mjs'));
  return startCore(createAnimjModule, readFileSync(join(moduleDir, 'animj_web.wasm')));
}

// The movies the program ships and its fuzz seeds and regressions, each
// { name, path, bytes }.
export function sampleMovies() {
  const movies = [];
  for (const folder of ['examples', 'fuzz/corpus', 'fuzz/regressions']) {
    for (const name of readdirSync(join(repo, folder)).sort()) {
      const path = join(repo, folder, name);
      movies.push({ name, path, bytes: readFileSync(path) });
    }
  }
  return movies;
}

// A fresh folder, removed after `use` returns.
export async function inTempDir(use) {
  const dir = mkdtempSync(join(tmpdir(), 'animj-web-'));
  try {
    return await use(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The native program on `moviePath`, frames to `${dir}/${base}`, the
// conversion confirmed: { status, output, file(name) }.
export function runProgram(moviePath, dir, base = 'out') {
  const run = spawnSync(program, [moviePath, join(dir, base)], { input: 'y\n', encoding: 'latin1' });
  if (run.error) throw run.error;
  return {
    status: run.status,
    output: Buffer.from(run.stdout, 'latin1').toString('utf8'),
    file: (name) => readFileSync(join(dir, name)),
  };
}

export function writeMovie(dir, name, bytes) {
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}
