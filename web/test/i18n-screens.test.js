// The window and the Settings dialog in German, Russian, Japanese and Chinese in headless
// Chromium: no title-bar button and no dialog label overflows its box. The screenshots go
// to MORAVOX_SCREENSHOTS (default: a folder in the system's temporary folder) for a look.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openBrowser, openPage, pageStarted } from './support/browser.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

const out = process.env.MORAVOX_SCREENSHOTS || join(tmpdir(), 'moravox-language-screens');

// Elements whose text is cut: wider content than box.
const overflowing = (page, selector) => page.evaluate((sel) => [...document.querySelectorAll(sel)]
  .filter((e) => e.getClientRects().length && e.scrollWidth > e.clientWidth)
  .map((e) => `${e.className}: ${e.textContent} (${e.scrollWidth} > ${e.clientWidth})`), selector);

for (const code of ['de', 'ru', 'ja', 'zh']) {
  test(`${code}: the title bar and the Settings dialog fit their texts`, async () => {
    mkdirSync(out, { recursive: true });
    const page = await openPage(env, { backend: { storage: { 'moravox.lang': JSON.stringify(code) } } });
    await pageStarted(page);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(out, `window-${code}.png`) });
    assert.deepEqual(await overflowing(page, '.titlebar .btn, .titlebar .btn-label, .lang-btn, .pbar-label'), []);
    await page.keyboard.press('F3');
    await page.locator('.modal-overlay').waitFor();
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(out, `settings-${code}.png`) });
    assert.deepEqual(await overflowing(page, '.modal-title, .modal .setting-label, .modal label, .modal .btn, .modal .btn-label'), []);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
}
