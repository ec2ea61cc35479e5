// The ZIP writer checked by unzip, which tests every CRC and unpacks every
// file: small archives, and ones that take the ZIP64 records from the
// start (their threshold lowered, so no 4 GiB need be written); names
// that would leave the folder the archive is unpacked into, refused; and
// the bound a caller splits an archive by.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { createZipWriter, entryNameFault, localHeader, zipClock } from '../src/zip.js';
import { crc32 } from './crc32.mjs';
import { inTempDir } from './support.mjs';

function archive(files, options) {
  const pieces = [];
  const zip = createZipWriter((piece) => pieces.push(piece), options);
  for (const [name, bytes] of files) zip.addFile(name, bytes, crc32(bytes));
  zip.finish();
  return Buffer.concat(pieces);
}

function unzipped(bytes, names) {
  return inTempDir((dir) => {
    writeFileSync(join(dir, 'a.zip'), bytes);
    const check = spawnSync('unzip', ['-tq', join(dir, 'a.zip')], { encoding: 'utf8' });
    assert.equal(check.status, 0, check.stdout + check.stderr);
    const run = spawnSync('unzip', ['-q', join(dir, 'a.zip'), '-d', join(dir, 'out')], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    return names.map((name) => readFileSync(join(dir, 'out', name)));
  });
}

test('crc32 of known strings', () => {
  assert.equal(crc32(new TextEncoder().encode('123456789')), 0xcbf43926);
  assert.equal(crc32(new Uint8Array(0)), 0);
  assert.equal(crc32(new TextEncoder().encode('The quick brown fox jumps over the lazy dog')), 0x414fa339);
});

const files = [
  ['walk.0001.bmp', new Uint8Array(1000).map((_, i) => i * 7)],
  ['walk.0002.bmp', new Uint8Array(13).fill(200)],
  ['été_ansq.txt', new TextEncoder().encode('   1     *     2\n')],
  ['empty', new Uint8Array(0)],
];

for (const [label, options] of [['plain', {}], ['ZIP64 from the second file', { zip64From: 100 }],
                                ['ZIP64 throughout', { zip64From: 0 }]]) {
  test(`an archive unzip unpacks to the same bytes: ${label}`, async () => {
    const got = await unzipped(archive(files, options), files.map(([name]) => name));
    got.forEach((bytes, i) => assert.ok(bytes.equals(Buffer.from(files[i][1])), files[i][0]));
  });
}

test('more than 65 535 entries', async () => {
  const many = Array.from({ length: 70000 }, (_, i) => [`f${i}`, new Uint8Array([i & 255])]);
  const got = await unzipped(archive(many), ['f0', 'f65535', 'f69999']);
  assert.deepEqual(got.map((b) => b[0]), [0, 65535 & 255, 69999 & 255]);
});

// As the save workers make it: the local headers and files written in
// parts, the writer told of each, and its directory the last part.
function archiveInParts(list, options) {
  const encoder = new TextEncoder();
  const clock = zipClock(options.date);
  const parts = list.map(([name, bytes]) => Buffer.concat([localHeader(encoder.encode(name), bytes.length, crc32(bytes), clock),
                                                           bytes]));
  const tail = [];
  const zip = createZipWriter((piece) => tail.push(piece), options);
  for (const [name, bytes] of list) zip.addWritten(name, bytes.length, crc32(bytes));
  zip.finish();
  return { bytes: Buffer.concat([...parts, ...tail]), size: zip.size };
}

const date = new Date(2024, 4, 17, 13, 45, 58);
for (const [label, list, options] of [
  ['plain', files, { date }],
  ['ZIP64 from the second file', files, { date, zip64From: 100 }],
  ['ZIP64 throughout', files, { date, zip64From: 0 }],
  ['more than 65 535 entries', Array.from({ length: 65537 }, (_, i) => [`f${i}`, new Uint8Array([i & 255, 7])]), { date }],
]) {
  test(`an archive made in parts is byte for byte the one written as a stream: ${label}`, () => {
    const streamed = archive(list, options);
    const { bytes, size } = archiveInParts(list, options);
    assert.equal(size, streamed.length);
    assert.ok(bytes.equals(streamed));
  });
}

// Each name's parts, split by '/': none may be empty, '.' or '..'.
const entryNames = [
  ['walk.0001.bmp', true],
  ['...0001.bmp', true],
  ['walk/walk.0001.bmp', true],
  ['.. x/..x.0001.bmp', true],
  ['../...0001.bmp', false],
  ['./..0001.bmp', false],
  ['walk/../x.bmp', false],
  ['walk/./x.bmp', false],
  ['walk/..', false],
  ['/walk.0001.bmp', false],
  ['walk//x.bmp', false],
  ['walk/', false],
  ['', false],
  ['..\\x.bmp', false],
];

test('an entry name with an empty, "." or ".." part, or a backslash, is refused, and nothing of it is written', () => {
  for (const [name, fine] of entryNames) {
    assert.equal(entryNameFault(name) === '', fine, name);
    const pieces = [];
    const zip = createZipWriter((piece) => pieces.push(piece));
    const add = [() => zip.addFile(name, new Uint8Array(3), 0), () => zip.addWritten(name, 3, 0)];
    for (const adding of add) {
      if (fine) adding();
      else assert.throws(adding, /A ZIP entry cannot be written: the name .* (would not stay in its folder|holds a backslash)/, name);
    }
    if (!fine) assert.deepEqual([pieces.length, zip.count, zip.size], [0, 0, 0], name);
  }
});

test('sizeWith is never less than the archive finished with that file, plain or with the ZIP64 records', () => {
  for (const [label, count, options] of [['plain', 40, {}], ['ZIP64 from the 10th file', 40, { zip64From: 300 }],
                                         ['more than 65 535 entries', 65540, {}]]) {
    let size = 0;
    const zip = createZipWriter((piece) => { size += piece.length; }, options);
    let bound = 0;
    for (let i = 0; i < count; i++) {
      const bytes = new Uint8Array(i % 7);
      bound = zip.sizeWith(`é/f${i}`, bytes.length);
      zip.addFile(`é/f${i}`, bytes, crc32(bytes));
    }
    zip.finish();
    assert.ok(size <= bound, `${label}: ${size} bytes, bound ${bound}`);
    assert.ok(bound - size <= 76, `${label}: ${bound - size} bytes more than needed`);
  }
});
