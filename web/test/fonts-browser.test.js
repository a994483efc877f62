// The generated font-face rules in headless Chromium: the faces load on demand from /fonts/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, openPage } from './support/browser.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

test('faces load when asked for, only the files needed, and a display face changes the text', async () => {
  const page = await openPage(env, { path: '/test/fixtures/fonts.html' });
  const fetched = [];
  page.on('request', (req) => { const m = /\/fonts\/([^/?]+)$/.exec(req.url()); if (m) fetched.push(m[1]); });
  await page.evaluate(() => document.fonts.ready);

  const cases = [
    // [font shorthand, file that must arrive]
    ['400 16px Inter', 'inter-latin-400-normal.woff2'],
    ['italic 300 16px Barlow', 'barlow-latin-300-italic.woff2'],
    ["300 16px 'Nunito Variable'", 'nunito-latin-wght-normal.woff2'],
    ["900 16px 'Nunito Variable'", 'nunito-latin-wght-normal.woff2'],
  ];
  for (const [font, file] of cases) {
    const faces = await page.evaluate(async (f) => (await document.fonts.load(f, 'Moravox'))
      .map((face) => ({ family: face.family, weight: face.weight, style: face.style, status: face.status })), font);
    assert.ok(faces.length >= 1, `${font} matched a face`);
    assert.ok(faces.every((face) => face.status === 'loaded'), `${font}: ${JSON.stringify(faces)}`);
    assert.ok(fetched.includes(file), `${font} fetched ${file} (got ${fetched})`);
  }
  // The variable face is one file for both weights, and no Latin-Extended file was needed.
  assert.equal(fetched.filter((f) => f === 'nunito-latin-wght-normal.woff2').length, 1);
  assert.ok(!fetched.some((f) => f.includes('latin-ext')), String(fetched));

  await page.evaluate(() => document.fonts.load("16px 'Press Start 2P'", 'Moravox'));
  const widths = await page.evaluate(() => ['pixel', 'fallback'].map((id) => document.getElementById(id).getBoundingClientRect().width));
  assert.ok(Math.abs(widths[0] - widths[1]) > 5, `Press Start 2P ${widths[0]} px against the fallback ${widths[1]} px`);
  assert.deepEqual(page.errors, []);
});
