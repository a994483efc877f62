// The effect-preset dialog's page checks share this: the listing (the real program's answer
// for its 200 factory presets plus a few user presets), a fake `load_fxpreset`, the page
// opened with the dialog, and readers of what the dialog shows.
import { readFileSync } from 'node:fs';
import { openPage, pageStarted } from './browser.js';

const fixture = (name) => readFileSync(new URL(`../fixtures/${name}`, import.meta.url), 'utf8');
export const FACTORY = JSON.parse(fixture('fxpresets-list.json'));
export const BASE = fixture('fxpreset-amp-in-a-hall.mvfx');
export const U = '/home/user/.config/moravox/fxpresets/Users';
export const user = (name, folder, extra = {}) => ({ name, folder, path: `${U}/${folder.slice(6)}${folder === 'Users' ? '' : '/'}${name}.mvfx`,
  owned: true, mood: '', note: '', uses: [], ...extra });
export const XSS = '<img src=x onerror=alert(1)>';
export const USERS = [
  user('My Room', 'Users', { uses: ['reverb'] }),
  user('Pad Verb', 'Users/Pads', { mood: 'Warm', note: 'soft', uses: ['chorus', 'reverb'] }),
  user('Dark Pad', 'Users/Pads/Dark', { uses: ['delay', 'reverb'] }),
  user(XSS, 'Users/Pads', { note: XSS }),
];
export const LISTING = [...FACTORY, ...USERS];
export const FOLDERS = ['Empty', 'Live/Set', 'Pads', 'Pads/Dark'];
export const coll = new Intl.Collator('en');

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

export async function started(env, { storage = {}, replies = {}, viewport, open = true } = {}) {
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
export async function openIt(page) {
  await page.locator('.final-mix .fxp-open').click();
  await page.locator('.fxp-root[data-ready]').waitFor();
}

// Every shown row: rows are built as the list scrolls, so scroll until all are there.
export const rows = (page) => page.evaluate(async () => {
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
export const folders = (page) => page.evaluate(() => [...document.querySelectorAll('.pb-folders .pb-folder')].map((b) => ({
  key: b.dataset.folder ?? null, text: b.textContent, depth: b.style.getPropertyValue('--pb-depth'), title: b.getAttribute('title'),
  cls: [...b.classList].filter((c) => c !== 'pb-folder').join(' ') })));
export const folder = (page, key) => page.locator(`.pb-folders .pb-folder[data-folder="${key}"]`);
export const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(`moravox.${k}`)), key);
export const status = (page) => page.evaluate(() => document.querySelector('.footer .muted')?.textContent ?? '');
export const count = (page) => page.locator('.pb-count').textContent();
// The row of a name, built first when the list has not reached it yet.
export async function rowOf(page, name) {
  await page.evaluate(async (n) => {
    const list = document.querySelector('.pb-items');
    const has = () => [...list.querySelectorAll('.pb-name')].some((x) => x.textContent.includes(n));
    for (let i = 0; i < 100 && !has(); i++) {
      list.scrollTop = list.scrollHeight;
      list.dispatchEvent(new Event('scroll'));
      await new Promise((r) => setTimeout(r, 0));
    }
  }, name);
  return page.locator('.pb-items .pb-row', { has: page.locator('.pb-name', { hasText: name }) }).first();
}
export const menuItems = (page) => page.evaluate(() => [...document.querySelectorAll('.ctx-menu .ctx-item')]
  .map((b) => `${b.textContent}${b.classList.contains('danger') ? ' !' : ''}`));
export const closeMenu = (page) => page.keyboard.press('Escape');
export const inFolder = (f, k) => f === k || f.startsWith(`${k}/`);
export const sortedNames = (list) => list.map((e) => e.name).sort((a, b) => coll.compare(a, b));

