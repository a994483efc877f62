// Zoom steps, their migration and keys, and the window's size and place kept between starts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { snapZoom, ZOOM_STEPS, fitToWorkAreas } from '../src/zoom.js';
import { openBrowser, openPage } from './support/browser.js';

test('the ladder and snapping to it', () => {
  assert.equal(ZOOM_STEPS.length, 56);
  assert.deepEqual([ZOOM_STEPS[0], ZOOM_STEPS[1], ZOOM_STEPS[19], ZOOM_STEPS[55]], [0.25, 0.3, 1.2, 3]);
  const cases = [[0.27, 0.25], [1.23, 1.25], [0.1, 0.25], [5, 3], [1.2, 1.2], [1.174, 1.15], ['1.5', 1.2], [-1, 1.2],
    [0, 1.2], [NaN, 1.2], [Infinity, 1.2], [null, 1.2]];
  for (const [given, want] of cases) assert.equal(snapZoom(given), want, String(given));
});

test('a stored window fitted to the work areas there are now', () => {
  const one = [{ x: 0, y: 0, width: 1920, height: 1050 }];
  const two = [{ x: 0, y: 0, width: 1920, height: 1050 }, { x: 1920, y: 0, width: 1280, height: 1000 }];
  const cases = [
    // [stored, areas, fitted]
    [{ width: 1200, height: 1000, x: 100, y: 20 }, one, { width: 1200, height: 1000, x: 100, y: 20 }],
    // the monitor it was on is gone: brought back onto the one there is
    [{ width: 1200, height: 1000, x: 2500, y: 300 }, one, { width: 1200, height: 1000, x: 720, y: 50 }],
    // mostly on the second monitor: kept there, inside it, and no taller than it
    [{ width: 1200, height: 1100, x: 2100, y: -40 }, two, { width: 1200, height: 1000, x: 2000, y: 0 }],
    // larger than any monitor
    [{ width: 4000, height: 3000, x: -50, y: -50 }, one, { width: 1920, height: 1050, x: 0, y: 0 }],
    // no position: the size alone
    [{ width: 2500, height: 900 }, one, { width: 1920, height: 900 }],
    // nothing known about the monitors: as stored
    [{ width: 1200, height: 1000, x: 5000, y: 5000 }, [], { width: 1200, height: 1000, x: 5000, y: 5000 }],
  ];
  for (const [win, areas, want] of cases) assert.deepEqual(fitToWorkAreas(win, areas), want, JSON.stringify(win));
});

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

const SHELL = {
  'window.setSize': null, 'window.setPosition': null, 'window.maximize': null,
  'window.workAreas': { positionable: true, areas: [{ x: 0, y: 0, width: 1920, height: 1080 }] },
  'window.innerSize': { width: 2400, height: 2000 }, 'window.outerPosition': { x: 200, y: 100 },
  'window.isMaximized': false, 'window.scaleFactor': 2,
};

async function zoomPage({ storage = {}, shell = SHELL, plugin = false } = {}) {
  const page = await openPage(env, { path: '/test/fixtures/kit.html', backend: { storage, shell, plugin } });
  await page.waitForFunction(() => window.kitReady === true);
  await page.evaluate(async () => { window.zoom = await import('/src/zoom.js'); });
  page.rootZoom = () => page.evaluate(() => document.documentElement.style.zoom);
  page.setting = (k) => page.evaluate((key) => JSON.parse(localStorage.getItem(`moravox.${key}`)), k);
  page.shellCalls = async (op) => (await page.log()).filter((e) => e.kind === 'shell' && e.name === op).map((e) => e.args);
  return page;
}

test('start: first run at 120 %, the one-time migration of 100 %, a later 100 % kept', async () => {
  const cases = [
    // [stored settings, zoom applied, zoom stored]
    [{}, '1.2', 1.2],
    [{ 'moravox.zoom': '1' }, '1.2', 1.2],
    [{ 'moravox.zoom': '0.8' }, '1.2', 1.2],
    [{ 'moravox.zoom': '1', 'moravox.zoomDefaultMigrated': 'true' }, '', 1],
    [{ 'moravox.zoom': '0.27', 'moravox.zoomDefaultMigrated': 'true' }, '0.25', 0.27],
    [{ 'moravox.zoom': '"big"', 'moravox.zoomDefaultMigrated': 'true' }, '1.2', '"big"'],
  ];
  for (const [storage, applied, stored] of cases) {
    const page = await zoomPage({ storage });
    await page.evaluate(() => window.zoom.startZoom());
    assert.equal(await page.rootZoom(), applied, JSON.stringify(storage));
    const raw = await page.evaluate(() => localStorage.getItem('moravox.zoom'));
    assert.equal(typeof stored === 'string' ? raw : JSON.parse(raw), stored, JSON.stringify(storage));
    assert.equal(await page.setting('zoomDefaultMigrated'), true);
    await page.context().close();
  }
});

test('steps, ends of the ladder, reset to 120 %, subscribers and the resize announcement', async () => {
  const page = await zoomPage({ storage: { 'moravox.zoom': '2.95', 'moravox.zoomDefaultMigrated': 'true' } });
  const seen = await page.evaluate(async () => {
    const z = window.zoom;
    z.startZoom();
    const got = [];
    let resizes = 0;
    window.addEventListener('resize', () => { resizes += 1; });
    const off = z.onZoomChange((f) => got.push(f));
    await z.zoomIn(); await z.zoomIn(); await z.zoomIn();
    await z.resetZoom();
    off();
    await z.zoomOut();
    for (let i = 0; i < 60; ++i) await z.zoomOut();
    const low = z.currentZoom();
    await new Promise((r) => setTimeout(r, 10));
    return { got, low, resizes };
  });
  assert.deepEqual(seen.got, [3, 3, 3, 1.2]);
  assert.equal(seen.low, 0.25);
  assert.ok(seen.resizes >= 4);
  assert.equal(await page.setting('zoom'), 0.25);
  assert.equal(await page.rootZoom(), '0.25');
  await page.context().close();
});

test('keys and the Ctrl wheel anywhere, even in a field; nothing in plugin mode; the control', async () => {
  const page = await zoomPage({ storage: { 'moravox.zoom': '1', 'moravox.zoomDefaultMigrated': 'true' } });
  await page.evaluate(() => {
    window.zoom.startZoom();
    const input = document.createElement('input');
    document.getElementById('host').append(window.zoom.buildZoomControl(), input);
    input.focus();
  });
  const pct = page.locator('.zoom-pct');
  assert.equal(await pct.textContent(), '100%');
  assert.equal(await page.locator('.tb-zoom').evaluate((el) => el.classList.contains('zoomed')), false);
  assert.equal(await page.locator('.tb-zoom').getAttribute('role'), 'group');
  for (const [key, want] of [['Control+Equal', '105%'], ['Control+Shift+Equal', '110%'], ['Control+NumpadAdd', '115%'],
    ['Control+Minus', '110%'], ['Control+NumpadSubtract', '105%'], ['Control+0', '120%'], ['Control+Numpad0', '120%']]) {
    await page.keyboard.press(key);
    assert.equal(await pct.textContent(), want, key);
  }
  assert.equal(await page.locator('.tb-zoom').evaluate((el) => el.classList.contains('zoomed')), true);
  // Ctrl + wheel up zooms in and the page does not scroll.
  const wheel = await page.evaluate(() => {
    const ev = new WheelEvent('wheel', { deltaY: -100, ctrlKey: true, cancelable: true, bubbles: true });
    document.body.dispatchEvent(ev);
    return ev.defaultPrevented;
  });
  assert.equal(wheel, true);
  assert.equal(await pct.textContent(), '125%');
  await page.locator('.zoom-btn').first().click();
  assert.equal(await pct.textContent(), '120%');
  await page.locator('.zoom-btn').last().click();
  await pct.click();
  assert.equal(await pct.textContent(), '120%');
  assert.equal(await page.locator('.zoom-btn').first().getAttribute('tabindex'), '-1');
  await page.context().close();

  const plugin = await zoomPage({ plugin: true, storage: { 'moravox.zoom': '1', 'moravox.zoomDefaultMigrated': 'true' } });
  await plugin.evaluate(() => { window.zoom.startZoom(); document.getElementById('host').append(window.zoom.buildZoomControl()); });
  await plugin.keyboard.press('Control+Equal');
  assert.equal(await plugin.locator('.zoom-pct').textContent(), '100%');
  await plugin.locator('.zoom-btn').last().click();
  assert.equal(await plugin.locator('.zoom-pct').textContent(), '105%');
  await plugin.context().close();
});

test('window restore: the height migration, small sizes ignored, position only where placeable and clamped', async () => {
  const cases = [
    // [stored windowSize, other settings, shell, setSize, setPosition, maximize calls, migrated flag]
    [{ width: 1200, height: 800 }, {}, SHELL, [{ width: 1200, height: 1000 }], [], 0, true],
    [{ width: 1200, height: 950, x: 10, y: 20, maximized: true }, {}, SHELL,
      [{ width: 1200, height: 950 }], [{ x: 10, y: 20 }], 1, null],
    [{ width: 1200, height: 800 }, { 'moravox.winHeightMigrated': 'true' }, SHELL, [{ width: 1200, height: 800 }], [], 0, true],
    [{ width: 200, height: 1000 }, {}, SHELL, [], [], 0, null],
    [{ width: 1200, height: 200 }, {}, SHELL, [], [], 0, null],
    // off to a monitor that is gone: clamped onto the one there is
    [{ width: 1200.4, height: 1000, x: 3000, y: 900 }, {}, SHELL, [{ width: 1200, height: 1000 }], [{ x: 720, y: 80 }], 0, null],
    // a display server that does not let programs place windows
    [{ width: 1200, height: 1000, x: 10, y: 10 }, {}, { ...SHELL, 'window.workAreas': { positionable: false, areas: [] } },
      [{ width: 1200, height: 1000 }], [], 0, null],
    // a refusing shell leaves the window as it is, without an error
    [{ width: 1200, height: 1000, x: 10, y: 10, maximized: true }, {}, {}, [{ width: 1200, height: 1000 }], [], 0, null],
  ];
  for (const [win, more, shell, sizes, places, maxCalls, migrated] of cases) {
    const page = await zoomPage({ shell, storage: { 'moravox.windowSize': JSON.stringify(win), ...more } });
    await page.evaluate(() => window.zoom.restoreWindowSize());
    const label = JSON.stringify([win, more]);
    assert.deepEqual(await page.shellCalls('window.setSize'), sizes, label);
    assert.deepEqual(await page.shellCalls('window.setPosition'), places, label);
    assert.equal((await page.shellCalls('window.maximize')).length, maxCalls, label);
    assert.equal(await page.setting('winHeightMigrated'), migrated, label);
    assert.equal(page.errors.length, 0, page.errors.join('\n'));
    await page.context().close();
  }
});

test('window watch: a burst of notifications stores once, in logical pixels', async () => {
  const page = await zoomPage();
  await page.evaluate(() => window.zoom.watchWindowSize());
  await page.waitForFunction(() => window.__subscriptions().includes('window-moved'));
  await page.evaluate(async () => {
    for (let i = 0; i < 5; ++i) {
      window.__emit(i % 2 ? 'window-moved' : 'window-resized', null);
      await new Promise((r) => setTimeout(r, 60));
    }
  });
  await page.waitForTimeout(300);
  assert.equal(await page.setting('windowSize'), null); // still inside the 500 ms
  await page.waitForTimeout(400);
  assert.deepEqual(await page.setting('windowSize'), { width: 1200, height: 1000, x: 100, y: 50, maximized: false });
  assert.equal((await page.shellCalls('window.innerSize')).length, 1);
  await page.context().close();
});
