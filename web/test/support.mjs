// What the node tests share: the places of the build's outputs, the core
// started under node, the native program's run of a movie.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { startCore } from '../src/core.js';

export const repo = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const moduleDir = process.env.ANIMJ_WEB_MODULE ?? join(repo, 'build/web-module');
export const siteDir = process.env.ANIMJ_WEB_SITE ?? join(repo, 'build/web');
export const program = process.env.ANIMJ_PROGRAM ?? join(repo, 'build/animj-frames');

// Debian's Chromium, headless, with a fresh profile in `profileDir` and
// nothing that reaches outside (the machine has no network).
export async function launchChromium(profileDir) {
  const { default: puppeteer } = await import('puppeteer-core');
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--no-default-browser-check'];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: chromiumPath(), headless: true, userDataDir: profileDir, args });
}

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      if (existsSync(join(dir, name))) return join(dir, name);
    }
  }
  throw new Error('no chromium on PATH (or set CHROMIUM)');
}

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

// A copy of an example movie whose sequence (ANSQ, the movie's last chunk)
// is `entries`, each [delta index, duration]: a movie of entries.length + 2
// frames from a few deltas.
export function withSequence(movieBytes, entries) {
  const bytes = Buffer.from(movieBytes);
  let at = 12;
  let sequenceAt = -1;
  while (at + 8 <= bytes.length) {
    const size = bytes.readUInt32BE(at + 4);
    if (bytes.toString('latin1', at, at + 4) === 'ANSQ') sequenceAt = at;
    at += 8 + size + (size & 1);
  }
  if (sequenceAt < 0) throw new Error('no ANSQ chunk');
  const chunk = Buffer.alloc(8 + 4 * entries.length);
  chunk.write('ANSQ', 0, 'latin1');
  chunk.writeUInt32BE(4 * entries.length, 4);
  entries.forEach(([delta, duration], i) => {
    chunk.writeInt16BE(delta, 8 + 4 * i);
    chunk.writeInt16BE(duration, 10 + 4 * i);
  });
  const movie = Buffer.concat([bytes.subarray(0, sequenceAt), chunk]);
  movie.writeUInt32BE(movie.length - 8, 4);
  return movie;
}

// The BMP's pixels as RGBA rows, top row first, as a canvas holds them.
export function rgbaOfBmp(bmp) {
  const width = bmp.readInt32LE(18);
  const height = bmp.readInt32LE(22);
  const stride = Math.ceil((3 * width) / 4) * 4;
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    const row = bmp.readUInt32LE(10) + (height - 1 - y) * stride;
    for (let x = 0; x < width; x++) {
      rgba[(y * width + x) * 4] = bmp[row + 3 * x + 2];
      rgba[(y * width + x) * 4 + 1] = bmp[row + 3 * x + 1];
      rgba[(y * width + x) * 4 + 2] = bmp[row + 3 * x];
      rgba[(y * width + x) * 4 + 3] = 255;
    }
  }
  return rgba;
}
