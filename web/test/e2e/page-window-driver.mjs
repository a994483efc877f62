// The page in the real program's window at the default 120 % zoom, driven with real pointer
// input: selects readable on the GTK-drawn page, undo and redo walking the history against
// the real backend, a dialog following the pointer, a context menu opening at the pointer,
// the keyboard's pressure from the height on the key, the floating patch browser's tree and
// list, the note divisions against the engine's table, the knobs-or-sliders switch kept
// over a reload, and no panel's content sticking out of its panel. Screenshots of the main
// view, the Settings dialog and the floating browser go to the folder named second on the
// command line (the build tree keeps them).
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { fail, reloadPage, runCheck, sleep } from './driver-kit.mjs';

const shots = process.argv[3] ?? null;
if (shots) mkdirSync(shots, { recursive: true });
const problems = [];
const check = (what, ok, detail = '') => { if (!ok) problems.push(`${what}${detail ? `: ${detail}` : ''}`); };

// ---- screenshots: a PNG decoder for the driver's 8-bit RGB(A) pictures ---------------------

function decodePng(buf) {
  let at = 8;
  let width = 0; let height = 0; let channels = 4;
  const data = [];
  while (at < buf.length) {
    const len = buf.readUInt32BE(at);
    const type = buf.toString('ascii', at + 4, at + 8);
    const body = buf.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4);
      channels = { 2: 3, 6: 4 }[body[9]] ?? fail(`PNG colour type ${body[9]}`);
      if (body[8] !== 8) fail('PNG depth');
    } else if (type === 'IDAT') data.push(body);
    at += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const px = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? px[y * stride + x - channels] : 0;
      const b = y > 0 ? px[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? px[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (f === 1) v += a; else if (f === 2) v += b; else if (f === 3) v += (a + b) >> 1;
      else if (f === 4) { const p = a + b - c; const pa = Math.abs(p - a); const pb = Math.abs(p - b); const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c; }
      px[y * stride + x] = v & 255;
    }
  }
  return { width, height, at: (x, y) => { const i = y * stride + x * channels; return [px[i], px[i + 1], px[i + 2]]; } };
}

const luminance = ([r, g, b]) => {
  const lin = (v) => { const s = v / 255; return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
};
const contrast = (a, b) => { const [l1, l2] = [luminance(a), luminance(b)].sort((x, y) => y - x); return (l1 + 0.05) / (l2 + 0.05); };

// The contrast of a box's text with its background: the background is the most frequent
// colour inside it, the text the pixel that stands out most from it.
function textContrast(png, r) {
  const counts = new Map();
  const pixels = [];
  for (let y = Math.ceil(r.top) + 2; y < Math.floor(r.bottom) - 2; y++) {
    for (let x = Math.ceil(r.left) + 2; x < Math.floor(r.right) - 22; x++) {
      const c = png.at(x, y);
      pixels.push(c);
      const k = c.join(',');
      counts.set(k, (counts.get(k) ?? 0) + 1);
    }
  }
  if (!pixels.length) return 0;
  const bg = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0].split(',').map(Number);
  return Math.max(...pixels.map((c) => contrast(c, bg)));
}

// ---- the page through the driver ------------------------------------------------------------

// A point or a rectangle of an element in window pixels (the driver's unit), through the
// page's own conversion, after scrolling it into view.
const rectOf = (s, selector) => s.asyncScript(`
  const done = arguments[arguments.length - 1];
  import('/src/page-coords.js').then(({ rectInPage, pageZoom }) => {
    const el = document.querySelector(arguments[0]);
    if (!el) return done(null);
    el.scrollIntoView({ block: 'center', inline: 'nearest' });
    const r = rectInPage(el); const z = pageZoom();
    done({ left: r.left * z, top: r.top * z, right: r.right * z, bottom: r.bottom * z, width: r.width * z, height: r.height * z });
  });`, [selector]);

async function pointer(s, steps) {
  await s.call('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps }] });
  await s.call('DELETE', '/actions');
}
const clickAt = (s, x, y, button = 0) => pointer(s, [{ type: 'pointerMove', origin: 'viewport', x: Math.round(x), y: Math.round(y) },
  { type: 'pointerDown', button }, { type: 'pause', duration: 40 }, { type: 'pointerUp', button }]);
const dragBy = (s, x, y, dx, dy) => pointer(s, [
  { type: 'pointerMove', origin: 'viewport', x: Math.round(x), y: Math.round(y) }, { type: 'pointerDown', button: 0 },
  { type: 'pause', duration: 50 },
  ...[0.25, 0.5, 0.75, 1].map((f) => ({ type: 'pointerMove', origin: 'viewport', duration: 40,
    x: Math.round(x + dx * f), y: Math.round(y + dy * f) })),
  { type: 'pause', duration: 50 }, { type: 'pointerUp', button: 0 }]);
const clickOn = async (s, selector) => {
  const r = await rectOf(s, selector);
  if (!r) fail(`no ${selector}`);
  await clickAt(s, r.left + r.width / 2, r.top + r.height / 2);
};

async function waitUntil(what, test, tries = 150) {
  for (let i = 0; i < tries; i++) {
    if (await test()) return true;
    await sleep(100);
  }
  fail(`timed out waiting for ${what}`);
}

const shot = async (s, name) => {
  const file = join(shots ?? '/tmp', `${name}.png`);
  await s.screenshot(file);
  return decodePng(readFileSync(file));
};

const cutoff = async (s) => (await s.invoke('get_params', {})).value?.dfilter?.cutoff;
const closeTo = (a, b) => typeof a === 'number' && Math.abs(Math.fround(a) - Math.fround(b)) < 1e-3;

// ---- the checks ---------------------------------------------------------------------------------

async function undoRedo(s) {
  const start = await cutoff(s);
  check('the filter starts open', closeTo(start, 128), String(start));
  const history = () => s.asyncScript(`const done = arguments[arguments.length - 1];
    import('/src/patch-sync.js').then((m) => done(m.historyPosition()));`);
  for (const [i, want] of [[1, 121.6], [2, 115.2]]) {
    // Ten pixels down on a 0..128 knob take 6.4 off.
    const k = await rectOf(s, '[data-learn="dFilterCutoff"] .knob');
    await dragBy(s, k.left + k.width / 2, k.top + k.height / 2, 0, 10);
    await waitUntil(`the cutoff at ${want}`, async () => closeTo(await cutoff(s), want));
    await waitUntil('the history step', async () => { const h = await history(); return h.length === i + 1 && !h.pending; }, 100);
  }
  const walk = [];
  for (const [button, want] of [['Undo', 121.6], ['Undo', 128], ['Redo', 121.6], ['Redo', 115.2]]) {
    const nth = button === 'Undo' ? 1 : 2;
    await clickOn(s, `.tb-group-edit .tb-history:nth-of-type(${nth})`);
    try {
      await waitUntil(`${button} to ${want}`, async () => closeTo(await cutoff(s), want), 40);
      walk.push(want);
    } catch {
      walk.push(await cutoff(s));
    }
  }
  check('undo, undo, redo, redo walk the history', walk.every((v, i) => closeTo(v, [121.6, 128, 121.6, 115.2][i])), walk.join(' → '));
}

async function selectsReadable(s, where) {
  const boxes = await s.script(`
    return [...document.querySelectorAll(arguments[0])].filter((e) => e.getClientRects().length && e.offsetWidth > 40)
      .slice(0, 6).map((e) => { e.dataset.probe = String(Math.random()).slice(2); return '[data-probe="' + e.dataset.probe + '"]'; });`,
  [where === 'main' ? '#workspace select' : '.modal-overlay select']);
  check(`selects in the ${where} view`, boxes.length > 0);
  for (const sel of boxes) {
    const r = await rectOf(s, sel);
    const img = await shot(s, `select-${where}`);
    const c = textContrast(img, r);
    check(`a select in the ${where} view reads at ${c.toFixed(2)}:1`, c >= 4.5);
  }
}

async function dialogDrag(s) {
  const before = await rectOf(s, '.modal-overlay:last-of-type .modal');
  const head = await rectOf(s, '.modal-overlay:last-of-type .modal-title');
  await dragBy(s, head.left + 10, head.top + head.height / 2, 100, 60);
  const after = await rectOf(s, '.modal-overlay:last-of-type .modal');
  const dx = after.left - before.left;
  const dy = after.top - before.top;
  check('a dialog moves by the pointer\'s distance', Math.abs(dx - 100) <= 2 && Math.abs(dy - 60) <= 2, `moved ${dx.toFixed(1)} × ${dy.toFixed(1)}`);
}

async function contextMenu(s) {
  const row = await rectOf(s, '.modal-overlay .pb-tree-row[data-path="Users"]') ?? await rectOf(s, '.modal-overlay .pb-tree-row');
  if (!row) { check('the floating browser has a folder row', false); return; }
  const x = row.left + 30;
  const y = row.top + row.height / 2;
  await clickAt(s, x, y, 2);
  const opened = await waitUntil('a context menu', async () => !!(await s.script("return document.querySelector('.ctx-menu');")), 30)
    .catch(() => false);
  check('a right-click on a folder opens its menu', opened);
  if (!opened) return;
  const m = await rectOf(s, '.ctx-menu');
  check('the context menu opens at the pointer', Math.abs(m.left - x) <= 2 && Math.abs(m.top - y) <= 2,
    `pointer ${x.toFixed(0)},${y.toFixed(0)} menu ${m.left.toFixed(0)},${m.top.toFixed(0)}`);
  await s.script("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
}

async function keyboardPressure(s) {
  const r = await rectOf(s, '.piano .key.white[data-note="60"]');
  const out = [];
  for (const f of [0.4, 0.8]) {
    await pointer(s, [{ type: 'pointerMove', origin: 'viewport', x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height * f) },
      { type: 'pointerDown', button: 0 }, { type: 'pause', duration: 60 }]);
    out.push(await s.asyncScript(`const done = arguments[arguments.length - 1];
      import('/src/frame.js').then((m) => done(m.frame.keyboard.pressure.get(60) ?? 0));`));
    await pointer(s, [{ type: 'pointerUp', button: 0 }]);
  }
  check('the keyboard\'s pressure follows the height on the key', Math.abs(out[0] - 0.4) < 0.06 && Math.abs(out[1] - 0.8) < 0.06,
    out.map((v) => v.toFixed(2)).join(', '));
}

async function divisions(s) {
  const engine = readFileSync(new URL('../../../engine/src/dsp/dsp_common.cpp', import.meta.url), 'utf8');
  const beats = /kSyncBeats\s*=\s*\{([^}]*)\}/.exec(engine)[1].split(',').map((t) => t.trim()).filter(Boolean)
    .map((t) => { const [n, d] = t.split('/').map(Number); return d === undefined ? n : n / d; });
  const named = (label) => {
    const bars = /^(\d+) bars$/.exec(label);
    if (bars) return Number(bars[1]) * 4;
    const m = /^1\/(\d+)([T.]?)$/.exec(label);
    if (!m) return NaN;
    const plain = 4 / Number(m[1]);
    return m[2] === 'T' ? plain * 2 / 3 : m[2] === '.' ? plain * 1.5 : plain;
  };
  for (const param of ['lfo1Div', 'fxDelayDiv']) {
    const shown = await s.script(`const s = document.querySelector('[data-learn="${param}"]');
      return s ? { value: s.value, options: [...s.options].map((o) => [Number(o.value), o.textContent]) } : null;`);
    if (!shown) { check(`the ${param} list`, false, 'not found'); continue; }
    const wrong = shown.options.filter(([i, label]) => !(Math.abs(named(label) - beats[i]) < 1e-9));
    check(`the ${param} list names the engine's lengths`, wrong.length === 0 && shown.options.length === 24,
      wrong.map(([i, l]) => `${i}=${l}`).join(' '));
    if (param === 'lfo1Div') check('the LFO shows its eighth by default', shown.value === '10' &&
      shown.options.find(([i]) => i === 10)?.[1] === '1/8');
  }
}

async function browserHeights(s) {
  for (const part of ['.pb-tree', '.pb-list']) {
    const r = await rectOf(s, `.modal-overlay ${part}`);
    check(`the floating browser's ${part} is taller than 100 px`, !!r && r.height > 100, r ? `${r.height.toFixed(0)} px` : 'missing');
  }
}

async function noOverflow(s) {
  const over = await s.script(`
    const out = [];
    for (const g of document.querySelectorAll('#workspace .group:not(.folded)')) {
      const gr = g.getBoundingClientRect();
      for (const c of g.querySelectorAll('.group-body > *, .fx-cluster')) {
        const r = c.getBoundingClientRect();
        if (c.getClientRects().length && r.right > gr.right + 1) { out.push(g.dataset.groupKey + ' ' + c.className); break; }
      }
    }
    return out;`);
  check('no panel\'s content sticks out of its panel', over.length === 0, over.join(', '));
}

async function knobsOrSliders(s, reload) {
  const count = () => s.script(`const g = document.querySelector('#workspace .group[data-group-key="mixer"]');
    return { knobs: g.querySelectorAll('.knob').length, sliders: g.querySelectorAll('.ctl.lever').length,
      toggle: !!g.querySelector(':scope > h3 .ctl-key') };`);
  const before = await count();
  check('the mixer carries the knobs-or-sliders switch', before.toggle);
  if (!before.toggle) return;
  await clickOn(s, '#workspace .group[data-group-key="mixer"] > h3 .ctl-key');
  await waitUntil('the mixer in sliders', async () => (await count()).knobs === 0, 50).catch(() => {});
  const sliders = await count();
  check('the switch turns every knob of the panel into a slider', sliders.knobs === 0 && sliders.sliders === before.knobs,
    JSON.stringify(sliders));
  await reload();
  const kept = await count();
  check('the sliders are kept over a restart of the page', kept.knobs === 0 && kept.sliders === before.knobs, JSON.stringify(kept));
  await clickOn(s, '#workspace .group[data-group-key="mixer"] > h3 .ctl-key');
  await waitUntil('the mixer in knobs', async () => (await count()).sliders === 0, 50).catch(() => {});
  check('and back to knobs', (await count()).knobs === before.knobs);
}

await runCheck({ name: 'page-window', prefix: 'moravox-page-window-' }, async (s) => {
  const keys = "document.querySelectorAll('.piano .key[data-note]').length";
  const mounted = async () => {
    await s.waitFor('the page', keys, 400);
    await s.waitFor('the bottom row', "document.querySelector('.bottom-row .group')", 200);
  };
  await mounted();
  const zoom = await s.script('return getComputedStyle(document.documentElement).zoom;');
  if (zoom !== '1.2') fail(`the page runs at zoom ${zoom}, not the default 120 %`);
  const painted = await s.asyncScript(`const done = arguments[arguments.length - 1];
    window.webkit.messageHandlers.moravox.postMessage({ kind: 'shell', op: 'app.painted', args: {} }).then(done, () => done(null));`);
  console.log(`page-window: first paint with built panels ${painted === null ? 'unknown' : `${Math.round(painted)} ms`} after the start`);
  await sleep(300);
  const main = await shot(s, 'main-view');
  const kb = await rectOf(s, '.keyboard-wrap');
  check('the on-screen keyboard is in reach without scrolling', kb.top < main.height - 40, `top at ${kb.top.toFixed(0)}`);
  await s.script("document.getElementById('workspace').scrollTop = 0;");

  await selectsReadable(s, 'main');
  await noOverflow(s);
  await divisions(s);
  await undoRedo(s);
  await keyboardPressure(s);

  await clickOn(s, '.tb-group-setup .btn');
  await waitUntil('the Settings dialog', async () => !!(await s.script("return document.querySelector('.modal-overlay');")), 50);
  await sleep(300);
  await shot(s, 'settings-dialog');
  await selectsReadable(s, 'Settings');
  await dialogDrag(s);
  await s.script("document.querySelector('.modal-overlay .modal-x').click();");

  await clickOn(s, '.tb-group-patch .btn');
  await waitUntil('the floating browser', async () => !!(await s.script("return document.querySelector('.modal-overlay .pb-tree-row');")), 100);
  await sleep(500);
  await shot(s, 'floating-browser');
  await browserHeights(s);
  await contextMenu(s);
  await s.script("document.querySelector('.modal-overlay .modal-x')?.click();");

  await knobsOrSliders(s, async () => {
    await reloadPage(s, 'the page', keys);
    await mounted();
  });
  if (problems.length) fail(`\n  ${problems.join('\n  ')}`);
});
