// The whole window at 1280 × 800 in headless Chromium under six themes and three languages:
// a plate's empty spot is the theme's group-bg, the moon's backdrop is the body's background,
// 8-Bit's brand and buttons are in Press Start 2P at 10 px, no title-bar button overflows and
// nothing is written to the console. The screenshots go to MORAVOX_SCREENSHOTS (default: a
// folder in the system's temporary folder) for a look. The last check times one theme switch.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { openBrowser, openPage, pageStarted } from './support/browser.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

const out = process.env.MORAVOX_SCREENSHOTS || join(tmpdir(), 'moravox-theme-screens');
const VIEW = { width: 1280, height: 800 };

// The colour of a 1 × 1 PNG (Chromium writes 8-bit RGB or RGBA; with one pixel every filter
// leaves the bytes as they are).
function pixelOf(png) {
  let at = 8;
  let type = 0;
  const data = [];
  while (at < png.length) {
    const len = png.readUInt32BE(at);
    const kind = png.toString('latin1', at + 4, at + 8);
    if (kind === 'IHDR') type = png[at + 8 + 9];
    if (kind === 'IDAT') data.push(png.subarray(at + 8, at + 8 + len));
    at += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(data));
  assert.ok(type === 2 || type === 6, `colour type ${type}`);
  return [raw[1], raw[2], raw[3]];
}

// A point inside a plate that shows only the plate itself: the element found there is the
// group or a descendant with no background of its own, well away from the plate's edges.
const emptySpot = (page) => page.evaluate(() => {
  for (const group of document.querySelectorAll('#workspace .group')) {
    const r = group.getBoundingClientRect();
    const bottom = Math.min(r.bottom, innerHeight);
    const right = Math.min(r.right, innerWidth);
    for (let y = r.top + 12; y < bottom - 12; y += 5) {
      for (let x = r.left + 12; x < right - 12; x += 5) {
        let el = document.elementFromPoint(x, y);
        if (!el || !group.contains(el)) continue;
        let clear = true;
        for (; el !== group; el = el.parentElement) {
          const s = getComputedStyle(el);
          if (s.backgroundColor !== 'rgba(0, 0, 0, 0)' || s.backgroundImage !== 'none' || s.boxShadow !== 'none'
            || el.textContent.trim() && el.children.length === 0 || ['IMG', 'svg', 'CANVAS', 'INPUT', 'SELECT'].includes(el.tagName)) {
            clear = false; break;
          }
        }
        if (clear && getComputedStyle(group).opacity === '1') return { x: Math.round(x), y: Math.round(y), key: group.dataset.groupKey };
      }
    }
  }
  return null;
});

const overflowing = (page, selector) => page.evaluate((sel) => [...document.querySelectorAll(sel)]
  .filter((e) => e.getClientRects().length && e.scrollWidth > e.clientWidth)
  .map((e) => `${e.className}: ${e.textContent} (${e.scrollWidth} > ${e.clientWidth})`), selector);

const THEME_IDS = ['tolvane', 'tolvane-light', 'classic', 'moon', 'highvis', '8bit'];
const LANGS = ['en', 'de', 'ja'];

for (const lang of LANGS) {
  test(`${lang}: the window under six themes`, async () => {
    mkdirSync(out, { recursive: true });
    for (const id of THEME_IDS) {
      const page = await openPage(env, { viewport: VIEW,
        backend: { storage: { 'moravox.lang': JSON.stringify(lang), 'moravox.skin': JSON.stringify(id) } } });
      await pageStarted(page);
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(out, `theme-${id}-${lang}.png`) });
      const where = `${id} in ${lang}`;

      const groupBg = await page.evaluate(() => document.documentElement.style.getPropertyValue('--group-bg'));
      const spot = await emptySpot(page);
      assert.ok(spot, `${where}: an empty spot on a plate`);
      const seen = pixelOf(await page.screenshot({ clip: { x: spot.x, y: spot.y, width: 1, height: 1 } }));
      assert.equal(`rgb(${seen.join(', ')})`, groupBg, `${where}: the plate ${spot.key} at ${spot.x},${spot.y}`);

      if (id === 'moon') {
        const body = await page.evaluate(() => getComputedStyle(document.body).backgroundImage);
        assert.match(body, /^url\("data:image\/svg\+xml,.*linear-gradient\(/, where);
      }
      if (id === '8bit') {
        const fonts = await page.evaluate(async () => {
          await document.fonts.load("10px 'Press Start 2P'", 'MORAVOX');
          return [...document.querySelectorAll('.brand, .btn')].filter((e) => e.getClientRects().length)
            .map((e) => { const s = getComputedStyle(e); return `${s.fontFamily} ${s.fontSize}`; });
        });
        assert.ok(fonts.length > 10, where);
        assert.deepEqual([...new Set(fonts)], ['"Press Start 2P", monospace 10px'], where);
        assert.ok(await page.evaluate(() => document.fonts.check("10px 'Press Start 2P'", 'MORAVOX')), `${where}: the face is loaded`);
      }
      assert.deepEqual(await overflowing(page, '.titlebar .btn, .titlebar .btn-label, .lang-btn, .pbar-label'), [], where);
      assert.deepEqual(page.errors, [], where);
      await page.context().close();
    }
  });
}

// One switch: the main thread's work from the change of theme to the frame that shows it
// (style recalculation, layout and paint of the whole window), from Chromium's own counters.
// The figure is printed for the one-frame (16 ms) target, not held as a test, since a shared
// machine stretches every figure. What is held: the switch rebuilds nothing of the interface.
test('one theme switch: its cost, and nothing of the interface rebuilt', async () => {
  const page = await openPage(env, { viewport: VIEW });
  await pageStarted(page);
  await page.evaluate(() => document.fonts.ready);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  // The plates, knobs and buttons before the switches; each must still be in place after them.
  await page.evaluate(() => { window.__built = [...document.querySelectorAll('#app .group, #app .knob, #app .btn')]; });
  const sequence = ['harbor', 'moon', 'tolvane-light', '8bit', 'win95', 'tolvane', 'cartoon', 'classic', 'lightning', 'nord'];
  const frame = [];
  const style = [];
  for (let round = 0; round < 2; ++round) {
    for (const id of sequence) {
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))));
      const a = await metrics();
      await page.evaluate(async (i) => {
        (await import('/src/themes.js')).previewTheme(i);
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      }, id);
      const b = await metrics();
      if (round === 0) continue; // the first round warms the caches (backdrop images, fonts)
      frame.push((b.TaskDuration - a.TaskDuration) * 1000);
      style.push(((b.RecalcStyleDuration - a.RecalcStyleDuration) + (b.LayoutDuration - a.LayoutDuration)) * 1000);
    }
  }
  const median = (xs) => [...xs].sort((p, q) => p - q)[Math.floor(xs.length / 2)];
  const worst = (xs) => Math.max(...xs);
  const load = loadavg()[0] / cpus().length;
  const elements = await page.evaluate(() => document.getElementsByTagName('*').length);
  console.log(`theme switch (${elements} elements, load ${load.toFixed(2)} per core): main-thread work median ` +
    `${median(frame).toFixed(1)} ms, worst ${worst(frame).toFixed(1)} ms; style and layout median ` +
    `${median(style).toFixed(1)} ms, worst ${worst(style).toFixed(1)} ms`);
  assert.deepEqual(await page.evaluate(() => {
    const now = [...document.querySelectorAll('#app .group, #app .knob, #app .btn')];
    return [now.length === window.__built.length, now.every((el, i) => el === window.__built[i])];
  }), [true, true], 'the interface is left as it is');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
