// The panel layout: merging stored arrangements, packing columns, dragging, folds and
// resets. The pure parts under node, the rest in headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  mergeLayout, packColumns, GROUP_WIDTHS, TOP_DEFAULT_LAYOUT, BOTTOM_DEFAULT_LAYOUT,
} from '../src/layout.js';
import { openBrowser, openPage } from './support/browser.js';

const TOP_KEYS = ['osc', 'fm', 'ring', 'mixer', 'spectrum', 'analog', 'vcf', 'vca', 'mod'];

test('merging stored layouts with the default and the keys present', () => {
  const cases = [
    // [stored, present, expected]
    [[['mod'], ['osc', 'fm']], TOP_KEYS, [['mod'], ['osc', 'fm', 'ring'], ['mixer', 'spectrum', 'analog'], ['vcf', 'vca']]],
    ['not an array', TOP_KEYS, TOP_DEFAULT_LAYOUT],
    [[], TOP_KEYS, TOP_DEFAULT_LAYOUT],
    [{ osc: 1 }, TOP_KEYS, TOP_DEFAULT_LAYOUT],
    // gone keys, repeats (first place wins), non-strings, entries that are not arrays, empty columns
    [[['gone', 'vca', 'vca'], 'x', [7, null], ['vca', 'osc']], TOP_KEYS,
      [['vca', 'vcf'], ['fm', 'ring'], ['mixer', 'spectrum', 'analog'], ['osc'], ['mod']]],
    // a key no default column names gets a column of its own at the end
    [[], ['fm', 'extra', 'osc'], [['osc'], ['fm'], ['extra']]],
    // only some groups present
    [[], ['mod', 'ring'], [['ring'], ['mod']]],
  ];
  for (const [stored, present, expected] of cases) {
    assert.deepEqual(mergeLayout(stored, TOP_DEFAULT_LAYOUT, present), expected, JSON.stringify(stored));
  }
  const bottomKeys = BOTTOM_DEFAULT_LAYOUT.flat();
  assert.deepEqual(mergeLayout([], BOTTOM_DEFAULT_LAYOUT, bottomKeys), BOTTOM_DEFAULT_LAYOUT);
});

// The top panel's default columns as the packer sees them, each with a fixed height.
function topColumns(heights = [300, 200, 400, 250, 350]) {
  return TOP_DEFAULT_LAYOUT.map((keys, i) => ({
    basis0: Math.max(...keys.map((k) => GROUP_WIDTHS[k][0])),
    min: Math.max(...keys.map((k) => GROUP_WIDTHS[k][1])),
    h: heights[i],
  }));
}

function pack(columns, W, g = 10) {
  const rects = [];
  const { height } = packColumns(columns, W, g, (i, r) => { rects.push({ ...r }); return columns[i].h; });
  return { rects, height };
}

test('packing the default top panel at 980, 2,000 and 3,000 pixels', () => {
  const at980 = pack(topColumns(), 980);
  assert.deepEqual(at980.rects.map((r) => [r.left, r.top, r.width]), [
    [0, 0, 480], // osc
    [490, 0, 260], // fm, ring
    [0, 310, 380], // wraps below osc: 220 left is under its least width 340
    [390, 310, 260], // below the lower of osc (300) and fm/ring (200)
    [660, 210, 290], // below fm/ring only
  ]);
  assert.equal(at980.height, Math.max(310 + 400, 310 + 250, 210 + 350));
  assert.deepEqual(pack(topColumns(), 2000).rects.map((r) => r.width), [538, 318, 438, 318, 348]);
  assert.deepEqual(pack(topColumns(), 3000).rects.map((r) => r.width), [560, 340, 460, 340, 370]);
});

test('packing edge cases: too wide, shrinking to end a row, small slack, style sheet minimum', () => {
  // A column wider than the container is drawn at the container's width.
  assert.equal(pack([{ basis0: 620, min: 520, h: 10 }], 500).rects[0].width, 500);
  // The rest of a row narrower than the wanted width but not than the least: the column shrinks.
  assert.deepEqual(pack([{ basis0: 300, min: 250, h: 10 }, { basis0: 300, min: 250, h: 10 }], 570).rects
    .map((r) => [r.left, r.width]), [[0, 300], [310, 260]]);
  // ...narrower than the least width: it starts a new row at the left edge.
  assert.deepEqual(pack([{ basis0: 300, min: 250, h: 10 }, { basis0: 300, min: 270, h: 10 }], 570).rects
    .map((r) => [r.left, r.top]), [[0, 0], [0, 20]]);
  // Five columns fitting with a slack under 24 pixels each keep their widths.
  const five = Array.from({ length: 5 }, () => ({ basis0: 200, min: 150, h: 10 }));
  assert.deepEqual(pack(five, 5 * 200 + 4 * 10 + 5 * 23).rects.map((r) => r.width), [200, 200, 200, 200, 200]);
  assert.deepEqual(pack(five, 5 * 200 + 4 * 10 + 5 * 24).rects.map((r) => r.width), [224, 224, 224, 224, 224]);
  // A style sheet minimum (the Final Mixer's 340) wins over a smaller basis.
  assert.equal(pack([{ basis0: 300, min: 250, cssMin: 340, h: 10 }, { basis0: 100, min: 100, h: 1 }], 2000)
    .rects[0].width >= 340, true);
});

// ---- in the browser ----------------------------------------------------------------------

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

// A page with both containers holding plain groups of the given keys, registered as the
// frame registers them.
async function layoutPage({ storage = {}, width = 1400 } = {}) {
  const page = await openPage(env, { path: '/test/fixtures/kit.html', viewport: { width, height: 1000 }, backend: { storage } });
  await page.waitForFunction(() => window.kitReady === true);
  await page.evaluate(async () => {
    const layout = await import('/src/layout.js');
    window.layout = layout;
    const ws = document.createElement('div');
    ws.id = 'workspace';
    ws.style.cssText = 'height: 900px; overflow-y: auto;';
    const top = document.createElement('div');
    top.className = 'panel';
    const bottom = document.createElement('div');
    bottom.className = 'bottom-row';
    ws.append(top, bottom);
    document.getElementById('host').append(ws);
    const make = (keys, heights) => keys.map((k) => {
      const { el, body } = layout.buildGroup(k, k.toUpperCase());
      body.style.height = `${heights[k] ?? 80}px`;
      layout.makeFoldable(el, k);
      return [k, el];
    });
    window.containers = { top, bottom };
    window.build = () => {
      layout.registerLayout(top, make(['osc', 'fm', 'ring', 'mixer', 'spectrum', 'analog', 'vcf', 'vca', 'mod'],
        { osc: 200, mixer: 60, spectrum: 60, analog: 60 }), layout.TOP_DEFAULT_LAYOUT, 'panelLayout');
      layout.registerLayout(bottom, make(['arp', 'seq', 'chorus', 'flanger', 'final'], {}),
        [['arp', 'seq'], ['chorus', 'flanger'], ['final']], 'bottomLayout2');
    };
    window.build();
    window.arrangement = (c) => [...window.containers[c].querySelectorAll(':scope > .panel-col')]
      .map((col) => [...col.querySelectorAll(':scope > .group')].map((g) => g.dataset.groupKey));
  });
  page.arrangement = (c = 'top') => page.evaluate((name) => window.arrangement(name), c);
  page.stored = (key) => page.evaluate((k) => JSON.parse(localStorage.getItem(`moravox.${k}`)), key);
  return page;
}

const handleOf = (page, key) => page.locator(`.group[data-group-key="${key}"] > .group-handle`);
const boxOf = async (page, key) => page.locator(`.group[data-group-key="${key}"]`).boundingBox();

async function drag(page, key, to, { steps = 6 } = {}) {
  const h = await handleOf(page, key).boundingBox();
  await page.mouse.move(h.x + h.width / 2, h.y + h.height / 2);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps });
  await page.mouse.up();
  await page.waitForTimeout(50);
}

test('columns are placed, the container takes the packed height, a stored layout comes back', async () => {
  const page = await layoutPage({ storage: { 'moravox.panelLayout': JSON.stringify([['mod'], ['osc', 'fm']]) } });
  assert.deepEqual(await page.arrangement(), [['mod'], ['osc', 'fm', 'ring'], ['mixer', 'spectrum', 'analog'], ['vcf', 'vca']]);
  const cols = await page.evaluate(() => [...window.containers.top.children].map((c) =>
    ({ basis0: c.dataset.basis0, min: c.dataset.min, left: c.style.left, width: c.style.width })));
  assert.deepEqual(cols.map((c) => [c.basis0, c.min]), [['290', '240'], ['480', '470'], ['380', '340'], ['260', '220']]);
  const heights = await page.evaluate(() => {
    const c = window.containers.top;
    const bottoms = [...c.children].map((col) => col.offsetTop + col.offsetHeight);
    return { container: c.offsetHeight, bottom: Math.ceil(Math.max(...bottoms)) };
  });
  assert.equal(heights.container, heights.bottom);
  await page.context().close();
});

test('dragging: threshold, own place, other columns, new columns, never across containers', async () => {
  const page = await layoutPage();
  const start = await page.arrangement();
  // A press and release without 4 pixels of movement changes nothing.
  const h = await handleOf(page, 'fm').boundingBox();
  await page.mouse.move(h.x + 10, h.y + 5);
  await page.mouse.down();
  await page.mouse.move(h.x + 13, h.y + 7);
  await page.mouse.up();
  assert.deepEqual(await page.arrangement(), start);
  assert.equal(await page.stored('panelLayout'), null);
  await page.waitForTimeout(400); // not a double press

  // Released over its own place: nothing.
  const fm = await boxOf(page, 'fm');
  await drag(page, 'fm', { x: fm.x + fm.width / 2, y: fm.y + fm.height / 2 + 10 });
  assert.deepEqual(await page.arrangement(), start);
  await page.waitForTimeout(400);

  // "below" the group just above it changes nothing either.
  const ringBefore = await page.arrangement();
  const fmBox = await boxOf(page, 'fm');
  await drag(page, 'ring', { x: fmBox.x + fmBox.width / 2, y: fmBox.y + fmBox.height * 0.75 });
  assert.deepEqual(await page.arrangement(), ringBefore);
  await page.waitForTimeout(400);

  // Into the middle of another group's lower half: below it, in its column; stored.
  const vcf = await boxOf(page, 'vcf');
  await drag(page, 'fm', { x: vcf.x + vcf.width / 2, y: vcf.y + vcf.height * 0.75 });
  assert.deepEqual(await page.arrangement(), [['osc'], ['ring'], ['mixer', 'spectrum', 'analog'], ['vcf', 'fm', 'vca'], ['mod']]);
  assert.deepEqual(await page.stored('panelLayout'), await page.arrangement());
  await page.waitForTimeout(400);

  // The left edge band of a group: one of several groups becomes a column of its own.
  const osc = await boxOf(page, 'osc');
  await drag(page, 'fm', { x: osc.x + 5, y: osc.y + osc.height / 2 });
  assert.deepEqual(await page.arrangement(), [['fm'], ['osc'], ['ring'], ['mixer', 'spectrum', 'analog'], ['vcf', 'vca'], ['mod']]);
  await page.waitForTimeout(400);

  // The only group of a column moves with its column.
  const cols = () => page.evaluate(() => [...window.containers.top.children]);
  const modCol = await page.evaluate(() => { window.modCol = document.querySelector('[data-group-key="mod"]').parentElement; return true; });
  assert.ok(modCol);
  const ring = await boxOf(page, 'ring');
  await drag(page, 'mod', { x: ring.x + ring.width - 4, y: ring.y + ring.height / 2 });
  assert.deepEqual(await page.arrangement(), [['fm'], ['osc'], ['ring'], ['mod'], ['mixer', 'spectrum', 'analog'], ['vcf', 'vca']]);
  assert.equal(await page.evaluate(() => document.querySelector('[data-group-key="mod"]').parentElement === window.modCol), true);
  assert.ok(cols);
  await page.waitForTimeout(400);

  // Dropped on a group of the other container: it stays in its own, nothing from the bottom row moves.
  const bottomBefore = await page.arrangement('bottom');
  const arp = await boxOf(page, 'arp');
  await drag(page, 'vca', { x: arp.x + arp.width / 2, y: arp.y + arp.height * 0.75 });
  assert.deepEqual(await page.arrangement('bottom'), bottomBefore);
  assert.ok((await page.arrangement()).flat().includes('vca'));
  assert.equal(await page.evaluate(() => document.querySelectorAll('.drop-mark').length), 0);
  assert.equal(await page.evaluate(() => document.body.classList.contains('panel-dragging')), false);
  await page.context().close();
});

test('a double press resets its container and keeps folds; UI Reset resets both, unfolds and scrolls up', async () => {
  const page = await layoutPage({ storage: {
    'moravox.panelLayout': JSON.stringify([['mod', 'osc']]),
    'moravox.bottomLayout2': JSON.stringify([['final', 'arp']]),
    'moravox.fold:fm': 'true',
  } });
  assert.equal(await page.evaluate(() => document.querySelector('[data-group-key="fm"]').classList.contains('folded')), true);
  const h = await handleOf(page, 'mod').boundingBox();
  await page.mouse.click(h.x + 10, h.y + 5);
  await page.mouse.click(h.x + 12, h.y + 6);
  assert.deepEqual(await page.arrangement(), TOP_DEFAULT_LAYOUT);
  assert.deepEqual(await page.stored('panelLayout'), []);
  assert.deepEqual((await page.arrangement('bottom'))[0], ['final', 'arp', 'seq']);
  assert.equal(await page.evaluate(() => document.querySelector('[data-group-key="fm"]').classList.contains('folded')), true);

  // Enter on a handle does the same for the bottom row.
  await handleOf(page, 'arp').focus();
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.arrangement('bottom'), [['arp', 'seq'], ['chorus', 'flanger'], ['final']]);

  await page.evaluate(() => { window.containers.top.querySelector('[data-group-key="osc"]').parentElement.after(
    window.containers.top.querySelector('[data-group-key="vca"]').parentElement); });
  await page.evaluate(() => localStorage.setItem('moravox.panelLayout', JSON.stringify([['vca']])));
  await page.evaluate(() => { const ws = document.getElementById('workspace'); const tall = document.createElement('div'); tall.style.height = '3000px'; ws.append(tall); ws.scrollTop = 500; });
  await page.evaluate(() => window.layout.resetAllLayouts());
  assert.deepEqual(await page.arrangement(), TOP_DEFAULT_LAYOUT);
  assert.deepEqual(await page.stored('panelLayout'), []);
  assert.equal(await page.stored('fold:fm'), false);
  assert.equal(await page.evaluate(() => document.querySelectorAll('.group.folded').length), 0);
  assert.equal(await page.evaluate(() => document.getElementById('workspace').scrollTop), 0);
  await page.context().close();
});

test('folds: the button, the stored state, starting folded, and a fold re-packing the column below', async () => {
  const page = await layoutPage({ width: 1000 });
  const fold = page.locator('[data-group-key="osc"] .group-fold');
  assert.equal(await fold.textContent(), '\u25be');
  assert.equal(await fold.getAttribute('title'), 'Close this section');
  assert.equal(await fold.getAttribute('aria-expanded'), 'true');
  assert.equal(await page.stored('fold:osc'), false); // written back at creation
  // At 1000 px the mixer column wraps below osc; folding osc moves it up in the next frame.
  const topOf = () => page.evaluate(() => document.querySelector('[data-group-key="mixer"]').parentElement.offsetTop);
  const before = await topOf();
  await fold.click();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.ok(await topOf() < before, `${await topOf()} < ${before}`);
  assert.equal(await fold.textContent(), '\u25b8');
  assert.equal(await fold.getAttribute('title'), 'Open this section');
  assert.equal(await page.stored('fold:osc'), true);
  // Rebuilt with fresh elements, the fold and the arrangement come back.
  await page.evaluate(() => window.build());
  assert.equal(await page.evaluate(() => document.querySelector('[data-group-key="osc"]').classList.contains('folded')), true);
  // An owner's start-folded group does not store; a group without a title gets a setter that does nothing.
  const quiet = await page.evaluate(() => {
    const { el } = window.layout.buildGroup('x', 'X');
    const set = window.layout.makeFoldable(el, 'x', true);
    const bare = document.createElement('section');
    const none = window.layout.makeFoldable(bare, 'bare');
    none(true);
    return { folded: el.classList.contains('folded'), stored: localStorage.getItem('moravox.fold:x'),
      bare: bare.classList.contains('folded'), setter: typeof set };
  });
  assert.deepEqual(quiet, { folded: true, stored: null, bare: false, setter: 'function' });
  await page.context().close();
});

test('a hidden container is left unpacked until it has a width', async () => {
  const page = await layoutPage();
  const result = await page.evaluate(async () => {
    const c = window.containers.bottom;
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    c.style.display = 'none';
    await frame(); // its size watcher sees it hidden
    window.layout.packContainer(c);
    const hiddenHeight = c.style.height;
    c.querySelector('.panel-col').style.left = '777px';
    window.layout.packContainer(c);
    const left = c.querySelector('.panel-col').style.left;
    c.style.display = '';
    return { hiddenHeight, left };
  });
  assert.equal(result.left, '777px');
  // Shown again, its size watcher packs it in a coming frame.
  await page.waitForFunction(() => window.containers.bottom.querySelector('.panel-col').style.left === '0px');
  await page.context().close();
});
