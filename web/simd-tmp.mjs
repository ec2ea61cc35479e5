import { mkdtempSync } from 'node:fs';
import { serveSite } from './serve.mjs';
import { launchChromium, launchFirefox } from './test/support.mjs';
const server = await serveSite('/tmp/simd-site', 0);
for (const engine of ['chromium', 'firefox']) {
  const b = engine === 'firefox' ? await launchFirefox(mkdtempSync('/tmp/ff-'), '/tmp') : await launchChromium(mkdtempSync('/tmp/cr-'));
  const p = await b.newPage();
  await p.goto(`http://127.0.0.1:${server.address().port}/index.html`);
  await p.waitForSelector('body[data-ready="true"]');
  for (let r = 0; r < 2; r++) console.log(engine, JSON.stringify(await p.evaluate(() => window.measure())));
  await b.close();
}
server.close();
