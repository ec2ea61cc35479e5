// The server of make serve-web: a request it cannot take (an address that
// does not decode, one that climbs out of the site, a request line longer
// than it reads) is answered with an error, and the server answers the next
// request as before.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { test } from 'node:test';

import { serveSite } from '../serve.mjs';
import { inTempDir } from './support.mjs';

// A request as written, on a connection of its own: the status of the
// answer (the server closes the connection after it).
function statusOf(port, requestLine) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1', () => {
      socket.write(`${requestLine}\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`);
    });
    let answer = '';
    socket.setEncoding('latin1');
    socket.on('data', (text) => { answer += text; });
    socket.on('error', reject);
    socket.on('close', () => resolve(Number(/^HTTP\/1\.1 (\d{3})/.exec(answer)?.[1] ?? 0)));
  });
}

const cases = [
  ['an address that does not decode', 'GET /% HTTP/1.1', 400],
  ['a broken escape inside a name', 'GET /index%E0%A4%A.html HTTP/1.1', 400],
  ['a climb out of the site', 'GET /../outside.txt HTTP/1.1', 404],
  ['an escaped climb out of the site', 'GET /%2e%2e/outside.txt HTTP/1.1', 404],
  ['a request line longer than the server reads', `GET /${'a'.repeat(70_000)} HTTP/1.1`, 431],
];

test('each request the server cannot take has its error, and the page is served after it', async () => {
  await inTempDir(async (dir) => {
    const site = join(dir, 'site');
    mkdirSync(site);
    writeFileSync(join(site, 'index.html'), '<!doctype html>\n');
    writeFileSync(join(dir, 'outside.txt'), 'not of the site\n');
    const server = await serveSite(site, 0);
    try {
      const { port } = server.address();
      for (const [what, line, status] of cases) {
        assert.equal(await statusOf(port, line), status, what);
        assert.equal(await statusOf(port, 'GET / HTTP/1.1'), 200, `after ${what}`);
      }
    } finally {
      server.close();
    }
  });
});
