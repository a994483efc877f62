// The effect-preset dialog on the real page with the recording fake backend, whose listing
// is the real program's answer for its 200 factory presets plus a few user presets, in
// headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { openBrowser, openPage, pageStarted } from './support/browser.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

const fixture = (name) => readFileSync(new URL(`./fixtures/${name}`, import.meta.url), 'utf8');
const FACTORY = JSON.parse(fixture('fxpresets-list.json'));
const BASE = fixture('fxpreset-amp-in-a-hall.mvfx');
const U = '/home/user/.config/moravox/fxpresets/Users';
const user = (name, folder, extra = {}) => ({ name, folder, path: `${U}/${folder.slice(6)}${folder === 'Users' ? '' : '/'}${name}.mvfx`,
  owned: true, mood: '', note: '', uses: [], ...extra });
const XSS = '<img src=x onerror=alert(1)>';
const USERS = [
  user('My Room', 'Users', { uses: ['reverb'] }),
  user('Pad Verb', 'Users/Pads', { mood: 'Warm', note: 'soft', uses: ['chorus', 'reverb'] }),
  user('Dark Pad', 'Users/Pads/Dark', { uses: ['delay', 'reverb'] }),
  user(XSS, 'Users/Pads', { note: XSS }),
];
const LISTING = [...FACTORY, ...USERS];
const FOLDERS = ['Empty', 'Live/Set', 'Pads', 'Pads/Dark'];
const coll = new Intl.Collator('en');

// The fake loads a preset whose units are the entry's `uses`; `particle` false leaves the
// member out of the file.
const LOAD = `(a) => {
  const e = window.__listing.find((x) => x.path === a.path);
  if (!e) return { error: a.path + ': No such file or directory (os error 2)' };
  const p = JSON.parse(window.__base);
  p.name = e.name;
  for (const k of Object.keys(p.fx)) if (/On$/.test(k)) p.fx[k] = false;
  const sw = { chorus: 'chorusOn', delay: 'delayOn', reverb: 'reverbOn', rig: 'ampOn', eq: 'eqOn', flanger: 'flangerOn' };
  for (const u of e.uses) if (sw[u]) p.fx[sw[u]] = true;
  p.fx.order = ['reverb', 'echo'];
  p.fx.drumboxEnabled = e.name === 'Dark Pad';
  p.particle = { on: true, mix: 0.25, size: 0.75, density: 0.5, spread: 0.5, pitch: 0.5 };
  if (e.name === 'My Room') delete p.particle;
  return JSON.stringify(p, null, 2);
}`;

async function started({ storage = {}, replies = {}, viewport, open = true } = {}) {
  const page = await openPage(env, {
    viewport, backend: { storage, replies: { list_fxpresets: LISTING, list_fx_folders: FOLDERS, ...replies } },
  });
  await pageStarted(page);
  await page.evaluate(({ listing, base, load }) => {
    window.__listing = listing;
    window.__base = base;
    // eslint-disable-next-line no-eval
    if (!('load_fxpreset' in window.__replies)) window.__replies.load_fxpreset = (0, eval)(load);
  }, { listing: replies.list_fxpresets ?? LISTING, base: BASE, load: LOAD });
  if (open) await openIt(page);
  return page;
}
async function openIt(page) {
  await page.locator('.final-mix .fxp-open').click();
  await page.locator('.fxp-root[data-ready]').waitFor();
}

// Every shown row: rows are built as the list scrolls, so scroll until all are there.
const rows = (page) => page.evaluate(async () => {
  const list = document.querySelector('.pb-items');
  const total = Number.parseInt(document.querySelector('.pb-count').textContent, 10);
  for (let i = 0; i < 100 && list.querySelectorAll('.pb-row').length < total; i++) {
    list.scrollTop = list.scrollHeight;
    list.dispatchEvent(new Event('scroll'));
    await new Promise((r) => requestAnimationFrame(r));
  }
  return [...list.querySelectorAll('.pb-row')].map((r) => ({ path: r.dataset.path, name: r.querySelector('.pb-name').textContent,
    uses: r.querySelector('.fxp-uses').textContent, title: r.getAttribute('title'), selected: r.classList.contains('selected') }));
});
const folders = (page) => page.evaluate(() => [...document.querySelectorAll('.pb-folders .pb-folder')].map((b) => ({
  key: b.dataset.folder ?? null, text: b.textContent, depth: b.style.getPropertyValue('--pb-depth'), title: b.getAttribute('title'),
  cls: [...b.classList].filter((c) => c !== 'pb-folder').join(' ') })));
const folder = (page, key) => page.locator(`.pb-folders .pb-folder[data-folder="${key}"]`);
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(`moravox.${k}`)), key);
const status = (page) => page.evaluate(() => document.querySelector('.footer .muted')?.textContent ?? '');
const count = (page) => page.locator('.pb-count').textContent();
const rowOf = (page, name) => page.locator('.pb-items .pb-row', { has: page.locator('.pb-name', { hasText: name }) }).first();
const menuItems = (page) => page.evaluate(() => [...document.querySelectorAll('.ctx-menu .ctx-item')]
  .map((b) => `${b.textContent}${b.classList.contains('danger') ? ' !' : ''}`));
const closeMenu = (page) => page.keyboard.press('Escape');
const inFolder = (f, k) => f === k || f.startsWith(`${k}/`);
const sortedNames = (list) => list.map((e) => e.name).sort((a, b) => coll.compare(a, b));

test('the button in the FX cluster; folder, unit and search filters; chips; "All" and Clear; locale order', async () => {
  const page = await started({ open: false });
  const cluster = page.locator('.final-mix .fx-cluster', { has: page.locator('.fxp-open') });
  assert.equal(await cluster.locator('.fx-cluster-label').textContent(), 'FX');
  const button = cluster.locator('.controls.fxp-open-row .btn.fxp-open');
  assert.equal(await button.textContent(), 'FX Presets');
  assert.equal(await button.locator('.led.amber').count(), 1);
  assert.equal(await button.getAttribute('title'),
    'Browse 200 factory FX chains and your own: reverbs, spaces, guitar rigs, tape, and the strange ones');
  await openIt(page);
  assert.ok(await page.locator('.modal.modal-patches.modal-fxpresets .pb-wgrip').count());
  assert.equal(await page.locator('.modal-title').textContent(), 'FX Presets');
  assert.equal(await count(page), `${LISTING.length} presets`);
  assert.deepEqual((await rows(page)).map((r) => r.name), sortedNames(LISTING));

  await folder(page, 'Reverbs').click();
  assert.equal(await stored(page, 'fxPresetFolder'), 'Reverbs');
  assert.deepEqual((await rows(page)).map((r) => r.name), sortedNames(LISTING.filter((e) => inFolder(e.folder, 'Reverbs'))));
  await folder(page, 'Users/Pads').click();
  assert.deepEqual((await rows(page)).map((r) => r.name), sortedNames(USERS.slice(1)));

  // Units: every chosen one; the marks, counts and tooltips; "All" keeps units and search.
  await page.locator('.pb-chip[data-unit="delay"]').click();
  await page.locator('.pb-chip[data-unit="reverb"]').click();
  assert.deepEqual(await stored(page, 'fxPresetFilters'), ['delay', 'reverb']);
  assert.deepEqual((await rows(page)).map((r) => r.name), ['Dark Pad']);
  await page.fill('.pb-search', 'dark');
  await page.locator('.fxp-all').click();
  assert.equal(await stored(page, 'fxPresetFolder'), '');
  assert.equal(await page.inputValue('.pb-search'), 'dark');
  const both = LISTING.filter((e) => e.uses.includes('delay') && e.uses.includes('reverb')
    && [e.name, e.folder, e.mood, e.note].some((s) => s.toLowerCase().includes('dark')));
  assert.deepEqual((await rows(page)).map((r) => r.name), sortedNames(both));
  const chips = await page.evaluate(() => [...document.querySelectorAll('.pb-chip[data-unit]')].map((c) => [c.dataset.unit,
    c.textContent, c.getAttribute('title'), c.classList.contains('on'), c.getAttribute('aria-pressed'), c.classList.contains('empty')]));
  const uses = (w) => LISTING.filter((e) => e.uses.includes(w)).length;
  assert.equal(chips.length, 15);
  assert.deepEqual(chips.find((c) => c[0] === 'delay'), ['delay', 'Delay', `${uses('delay')} preset(s) use this`, true, 'true', false]);
  assert.deepEqual(chips.find((c) => c[0] === 'rig').slice(0, 4), ['rig', 'Guitar Rig', `${uses('rig')} preset(s) use this`, false]);
  for (const c of chips) assert.equal(c[5], uses(c[0]) === 0, c[0]);

  // Clear keeps folder and search; the search ignores case and finds moods and notes.
  await folder(page, 'Users').click();
  await page.locator('.fxp-clear').click();
  assert.deepEqual(await stored(page, 'fxPresetFilters'), []);
  assert.equal(await stored(page, 'fxPresetFolder'), 'Users');
  assert.deepEqual((await rows(page)).map((r) => r.name), ['Dark Pad']);
  await page.locator('.fxp-all').click();
  await page.fill('.pb-search', 'warm');
  const warm = LISTING.filter((e) => [e.name, e.folder, e.mood, e.note].some((s) => s.toLowerCase().includes('warm')));
  assert.ok(warm.some((e) => e.mood === 'Warm') && warm.some((e) => e.mood !== 'Warm'));
  assert.deepEqual((await rows(page)).map((r) => r.name), sortedNames(warm));
  assert.equal(await count(page), `${warm.length} presets`);
  await page.fill('.pb-search', 'no such preset at all');
  assert.equal(await page.locator('.pb-items .muted.pb-none').textContent(), 'No preset matches.');
  assert.equal(await count(page), '0 presets');
  assert.deepEqual(page.errors, []);
  await page.context().close();

  const empty = await started({ replies: { list_fxpresets: { error: 'listing failed' }, list_fx_folders: { error: 'no' } } });
  assert.equal(await empty.locator('.pb-items .pb-none').textContent(), 'No FX presets yet.');
  assert.equal(await status(empty), 'listing failed');
  await empty.context().close();
});
