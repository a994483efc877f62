// The Controller maps dialog on the real page in headless Chromium, opened from the MIDI box.
// The recording fake backend lists the real program's answer for a fresh data folder (its 83
// factory maps) plus a few user maps, one of them active, and answers the map commands on
// that list as the backend does: a load makes the map active, a rename moves its path, a
// delete drops it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { openBrowser, openPage, pageStarted } from './support/browser.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

const FACTORY = JSON.parse(readFileSync(new URL('./fixtures/midi-maps-list.json', import.meta.url), 'utf8'));
const USERS_DIR = '/home/user/.config/moravox/midilearn/Users';
const XSS = '<img src=x onerror=alert(1)>';
const user = (name, extra = {}) => ({ name, brand: 'Arturia', folder: 'Users', path: `${USERS_DIR}/${name}.mvmidi`,
  owned: true, note: '', mappings: 3, device: [], active: false, ...extra });
const USER_MAPS = [
  user('My Keys', { note: 'The studio keyboard, with a spaceship of pads', mappings: 12 }),
  user('Bench Rig', { brand: '' }),
  user(XSS, { brand: XSS, note: XSS }),
];
const ACTIVE = USER_MAPS[0].path;
const LISTING = [...FACTORY, ...USER_MAPS];
const coll = new Intl.Collator('en');
const byName = (list) => list.map((e) => e.name).sort((a, b) => coll.compare(a, b));
const FACTORY_FOLDERS = [...new Set(FACTORY.map((e) => e.folder))].sort((a, b) => coll.compare(a, b));
const MAPPED = { target: 'dFilterCutoff', label: 'Digital Cutoff', group: 'Filters', kind: 'cc', number: 74,
  channel: null, ccMin: 0, ccMax: 127, mode: 'abs', known: true };

// The map commands on a list kept in window.__maps, as the backend answers them.
function installMapsBackend(page, { maps, active, on }) {
  return page.evaluate(({ maps, active, on, mapped }) => {
    const B = { maps, active, on };
    window.__maps = B;
    const status = () => {
      const m = B.maps.find((x) => x.path === B.active);
      return { on: B.on, armed: null, capture: null, active: m ? m.name : null, path: B.active, owned: m ? m.owned : true,
        dirty: false, mappings: m ? [mapped] : [] };
    };
    Object.assign(window.__replies, {
      midi_learn_status: () => status(),
      list_midi_maps: () => B.maps.map((m) => ({ ...m, active: m.path === B.active })),
      load_midi_map: (a) => {
        if (!B.maps.some((m) => m.path === a.path)) return { error: `${a.path}: No such file or directory (os error 2)` };
        B.active = a.path;
        return status();
      },
      rename_midi_map: (a) => {
        const m = B.maps.find((x) => x.path === a.path);
        if (!m?.owned) return { error: 'factory controller maps cannot be changed — save your own copy first' };
        const name = a.name.trim();
        if (!name) return { error: 'a map needs a name' };
        m.name = name;
        m.path = m.path.replace(/[^/]*$/, `${name}.mvmidi`);
        return m.path;
      },
      delete_midi_map: (a) => {
        if (!B.maps.some((x) => x.path === a.path && x.owned)) return { error: 'factory controller maps cannot be changed — save your own copy first' };
        B.maps = B.maps.filter((x) => x.path !== a.path);
        return null;
      },
    });
  }, { maps, active, on, mapped: MAPPED });
}

// The page with the MIDI box open and the Controller maps dialog over it, its list drawn.
async function started({ storage = {}, maps = LISTING, active = ACTIVE, on = false, open = true } = {}) {
  const page = await openPage(env, { viewport: { width: 1400, height: 1000 }, backend: { storage } });
  await pageStarted(page);
  await installMapsBackend(page, { maps, active, on });
  await page.locator('.midi-open').click();
  await page.locator('.modal-midi .midi-box-maps').waitFor();
  if (open) await openMaps(page);
  return page;
}
async function openMaps(page) {
  await page.locator('.modal-midi .midi-box-maps').click();
  await page.locator('.modal-midimaps .fxp-root[data-ready]').waitFor();
}

const rows = (page) => page.evaluate(() => [...document.querySelectorAll('.modal-midimaps .pb-items .pb-row')].map((r) => ({
  path: r.dataset.path, star: r.querySelector('.pb-star').textContent, on: r.querySelector('.pb-star').classList.contains('on'),
  name: r.querySelector('.pb-name').textContent, tag: r.querySelector('.fxp-uses').textContent,
  title: r.getAttribute('title'), selected: r.classList.contains('selected') })));
const names = async (page) => (await rows(page)).map((r) => r.name);
const folders = (page) => page.evaluate(() => [...document.querySelectorAll('.modal-midimaps .pb-folder')]
  .map((b) => [b.dataset.folder, b.textContent, b.classList.contains('selected')]));
const folder = (page, key) => page.locator(`.modal-midimaps .pb-folder[data-folder="${key}"]`);
const rowOf = (page, path) => page.locator(`.modal-midimaps .pb-row[data-path="${path}"]`);
const count = (page) => page.locator('.modal-midimaps .pb-count').textContent();
const empty = (page) => page.locator('.modal-midimaps .pb-items .pb-empty').textContent();
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(`moravox.${k}`)), key);
const status = (page) => page.locator('.footer .muted').textContent();
const details = (page) => page.locator('.modal-midimaps .fxp-details').evaluate((box) => [...box.children].map((c) => {
  if (c.matches('button')) return `[${c.querySelector('.led').className}] ${c.textContent}${c.disabled ? ' (disabled)' : ''}`;
  return `${c.className}: ${c.textContent}`;
}));
const menu = (page) => page.evaluate(() => [...document.querySelectorAll('.ctx-menu .ctx-item')]
  .map((b) => `${b.textContent}${b.classList.contains('danger') ? ' !' : ''}`));
const menuItem = (page, text) => page.locator('.ctx-menu .ctx-item', { hasText: text });
// The map commands sent, in order, with their arguments (the status poll left out).
const mapCalls = async (page) => (await page.commands()).filter((c) => c.name.includes('midi_map')).map((c) => [c.name, c.args]);

test('the real listing: 83 factory maps in 20 brand folders, every one a full entry', () => {
  assert.equal(FACTORY.length, 83);
  assert.equal(FACTORY_FOLDERS.length, 20);
  for (const e of FACTORY) {
    // The page receives the reply's objects with their keys in no fixed order.
    assert.deepEqual(Object.keys(e).sort(), ['active', 'brand', 'device', 'folder', 'mappings', 'name', 'note', 'owned', 'path']);
    assert.equal(e.owned, false);
    assert.equal(e.active, false);
    assert.ok(e.path.endsWith(`/midilearn/factory/${e.folder}/${e.path.split('/').pop()}`), e.path);
  }
});

test('folders and items: counts, locale order, the stored filter, the search, "All", the empty texts', async () => {
  const page = await started();
  assert.equal(await page.locator('.modal-midimaps .modal-title').textContent(), 'Controller maps');
  assert.ok(await page.locator('.modal.modal-patches.modal-fxpresets.modal-midimaps > .pb-wgrip').count());
  assert.equal(await page.locator('.modal-midimaps .pb-search').getAttribute('placeholder'), 'Search controllers…');
  assert.equal(await page.locator('.modal-midimaps .pb-chip.pb-chip-clear').textContent(), 'All');
  assert.equal(await page.locator('.modal-midimaps .pb-split > .pb-details.fxp-details + .pb-folders + .pb-right > .pb-items').count(), 1);
  // The details' own 8 px gap.
  assert.equal(await page.locator('.modal-midimaps .fxp-details').evaluate((b) => getComputedStyle(b).rowGap), '8px');

  const factoryButtons = FACTORY_FOLDERS.map((f) => [f, `${f} (${FACTORY.filter((e) => e.folder === f).length})`, false]);
  assert.deepEqual(await folders(page), [['favourites', 'Favourites (0)', false], ['Users', 'Users (3)', false], ...factoryButtons]);
  assert.equal(await count(page), `${LISTING.length} controllers`);
  assert.deepEqual(await names(page), byName(LISTING).map((n) => (n === 'My Keys' ? 'My Keys \u25cf' : n)));

  // A folder click narrows and is stored; "All" clears it.
  const brand = FACTORY_FOLDERS[3];
  await folder(page, brand).click();
  assert.equal(await stored(page, 'midiMapFolder'), brand);
  assert.deepEqual((await folders(page)).filter((f) => f[2]).map((f) => f[0]), [brand]);
  const inBrand = FACTORY.filter((e) => e.folder === brand);
  assert.deepEqual(await names(page), byName(inBrand));
  assert.equal(await count(page), `${inBrand.length} of ${LISTING.length}`);
  await folder(page, 'Users').click();
  assert.deepEqual(await names(page), byName(USER_MAPS).map((n) => (n === 'My Keys' ? 'My Keys \u25cf' : n)));

  // The search, after the filter, over name, brand and note, ignoring case and white space.
  const search = page.locator('.modal-midimaps .pb-search');
  for (const [filter, text, want] of [
    ['Users', '  SPACESHIP ', ['My Keys \u25cf']],
    ['', 'spaceship', ['My Keys \u25cf']],
    ['', brand.toLowerCase(), byName(LISTING.filter((e) => [e.name, e.brand, e.note].some((s) => s.toLowerCase().includes(brand.toLowerCase()))))],
    [brand, 'spaceship', []],
  ]) {
    await (filter ? folder(page, filter) : page.locator('.modal-midimaps .pb-chip-clear')).click();
    await search.fill(text);
    assert.deepEqual(await names(page), want, `${filter} / ${text}`);
    const n = want.length;
    assert.equal(await count(page), !filter && n === LISTING.length ? `${n} controllers` : `${n} of ${LISTING.length}`);
  }
  assert.equal(await empty(page), 'No controller matches.');
  assert.equal(await stored(page, 'midiMapFolder'), brand);
  assert.deepEqual(page.errors, []);
  await page.context().close();

  // A stored filter naming a folder that is gone: nothing until "All".
  const gone = await started({ storage: { 'moravox.midiMapFolder': JSON.stringify('Gone Brand') } });
  assert.deepEqual(await names(gone), []);
  assert.equal(await count(gone), `0 of ${LISTING.length}`);
  assert.equal(await empty(gone), 'No controller matches.');
  assert.ok(!(await folders(gone)).some((f) => f[2]));
  await gone.locator('.modal-midimaps .pb-chip-clear').click();
  assert.equal(await stored(gone, 'midiMapFolder'), '');
  assert.equal((await names(gone)).length, LISTING.length);
  await gone.context().close();

  const none = await started({ maps: [], active: null });
  assert.equal(await empty(none), 'No controller maps yet.');
  assert.equal(await count(none), '0 controllers');
  assert.deepEqual(await folders(none), [['favourites', 'Favourites (0)', false], ['Users', 'Users (0)', false]]);
  await none.context().close();
});

test('rows: stars stored without selecting, the active mark, tags, tooltips, menus and keys, names as text', async () => {
  const factory = FACTORY.find((e) => e.note !== '');
  const renamedAway = `${USERS_DIR}/Old Name.mvmidi`;
  const page = await started({ storage: { 'moravox.midiMapFavourites': JSON.stringify([factory.path, renamedAway]) } });
  const all = await rows(page);
  const row = (path) => all.find((r) => r.path === path);
  // The favourite whose file was renamed matches nothing and is not counted.
  assert.equal((await folders(page))[0][1], 'Favourites (1)');
  assert.deepEqual(row(factory.path), { path: factory.path, star: '★', on: true, name: factory.name, tag: factory.folder,
    title: [factory.name, factory.brand, factory.note].join(' — '), selected: false });
  assert.deepEqual(row(ACTIVE), { path: ACTIVE, star: '☆', on: false, name: 'My Keys \u25cf', tag: 'Yours',
    title: 'My Keys — Arturia — The studio keyboard, with a spaceship of pads', selected: false });
  assert.equal(row(`${USERS_DIR}/Bench Rig.mvmidi`).title, 'Bench Rig');
  assert.equal(all.filter((r) => r.name.endsWith(' \u25cf')).length, 1);

  // The star: stored, both counts follow, nothing selected or loaded.
  await page.clearLog();
  await rowOf(page, ACTIVE).locator('.pb-star').click();
  assert.deepEqual(await stored(page, 'midiMapFavourites'), [factory.path, renamedAway, ACTIVE]);
  assert.equal(await rowOf(page, ACTIVE).locator('.pb-star').textContent(), '★');
  assert.equal((await folders(page))[0][1], 'Favourites (2)');
  await folder(page, 'favourites').click();
  assert.deepEqual(await names(page), byName([factory, USER_MAPS[0]]).map((n) => (n === 'My Keys' ? 'My Keys \u25cf' : n)));
  await rowOf(page, factory.path).locator('.pb-star').click();
  assert.deepEqual(await names(page), ['My Keys \u25cf']);
  assert.equal(await count(page), `1 of ${LISTING.length}`);
  assert.deepEqual(await stored(page, 'midiMapFavourites'), [renamedAway, ACTIVE]);
  assert.ok(!(await rows(page)).some((r) => r.selected));
  assert.deepEqual(await details(page), ['muted fxp-detail-muted: Select a controller to see what it maps.']);
  assert.deepEqual(await mapCalls(page), []);
  await page.locator('.modal-midimaps .pb-chip-clear').click();

  // Menus: a factory row has no Rename or Delete; an owned row has both, Delete dangerous.
  for (const [path, want] of [
    [factory.path, ['Use this map', 'Add to favourites']],
    [ACTIVE, ['Use this map', 'Remove from favourites', 'Rename…', 'Delete… !']],
  ]) {
    await rowOf(page, path).click({ button: 'right' });
    assert.deepEqual(await menu(page), want, path);
    await page.keyboard.press('Escape');
    if (!(await page.locator('.modal-midimaps').count())) await openMaps(page);
  }
  // F2 and Delete on a factory row open nothing and send nothing.
  await page.clearLog();
  await rowOf(page, factory.path).focus();
  await page.keyboard.press('F2');
  await page.keyboard.press('Delete');
  assert.equal(await page.locator('.modal-overlay').count(), 2);
  assert.deepEqual(await page.commands('rename_midi_map'), []);
  assert.deepEqual(await page.commands('delete_midi_map'), []);

  // Names, brands and notes from files are text.
  const xss = `${USERS_DIR}/${XSS}.mvmidi`;
  assert.equal(row(xss).name, XSS);
  assert.equal(row(xss).title, [XSS, XSS, XSS].join(' — '));
  await rowOf(page, xss).click();
  assert.deepEqual(await details(page), [`fxp-detail-name: ${XSS}`, `fxp-detail-meta: ${XSS} · 3 controls`,
    `fxp-detail-note: ${XSS}`, '[led amber] Use this map']);
  assert.equal(await page.locator('.modal-midimaps img').count(), 0);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('details and loading: the hint, the lines, "Active", a quiet load from the details and an announced one from the menu', async () => {
  const factory = FACTORY.find((e) => e.note !== '' && e.mappings > 1);
  const page = await started({ on: true });
  assert.deepEqual(await details(page), ['muted fxp-detail-muted: Select a controller to see what it maps.']);
  assert.equal(await page.locator('.midi-bar-map').textContent(), 'Map: My Keys');

  await rowOf(page, ACTIVE).click();
  assert.ok((await rows(page)).find((r) => r.path === ACTIVE).selected);
  assert.deepEqual(await details(page), ['fxp-detail-name: My Keys', 'fxp-detail-meta: Arturia · 12 controls',
    'fxp-detail-note: The studio keyboard, with a spaceship of pads', '[led green] Active (disabled)']);
  await page.locator('.modal-midimaps .pb-search').fill('bench');
  await rowOf(page, `${USERS_DIR}/Bench Rig.mvmidi`).click();
  assert.deepEqual(await details(page), ['fxp-detail-name: Bench Rig', 'fxp-detail-meta: 3 controls', '[led amber] Use this map']);
  await page.locator('.modal-midimaps .pb-search').fill('');

  // "Use this map" in the details: the reply drives the learn status, marks, bar and the MIDI
  // box behind; the list is fetched again and the selection found by its path; no message.
  await rowOf(page, factory.path).click();
  assert.deepEqual(await details(page), [`fxp-detail-name: ${factory.name}`,
    `fxp-detail-meta: ${factory.brand} · ${factory.mappings} controls`, `fxp-detail-note: ${factory.note}`, '[led amber] Use this map']);
  await page.clearLog();
  await page.locator('.modal-midimaps .fxp-details .btn').click();
  await page.waitForFunction((p) => document.querySelector(`.modal-midimaps .pb-row[data-path="${p}"] .pb-name`)
    ?.textContent.endsWith(' \u25cf'), factory.path);
  assert.deepEqual(await mapCalls(page),
    [['load_midi_map', { path: factory.path }], ['list_midi_maps', {}]]);
  assert.ok(!(await status(page)).includes('active map'));
  assert.equal((await rows(page)).filter((r) => r.name.endsWith(' \u25cf')).length, 1);
  assert.ok((await rows(page)).find((r) => r.path === factory.path).selected);
  assert.equal((await details(page)).at(-1), '[led green] Active (disabled)');
  assert.equal(await page.locator('.midi-bar-map').textContent(), `Map: ${factory.name}`);
  assert.equal(await page.locator('[data-learn="dFilterCutoff"]').first()
    .evaluate((e) => e.classList.contains('learn-mapped')), true);
  assert.equal(await page.locator('.modal-midi .midi-box-map').textContent(), factory.name);
  assert.equal(await page.locator('.modal-midi .midi-box-count').textContent(), '1 control assigned');

  // The menu loads the active map again and says so.
  await page.clearLog();
  await rowOf(page, factory.path).click({ button: 'right' });
  await menuItem(page, 'Use this map').click();
  await page.waitForFunction((t) => document.querySelector('.footer .muted').textContent === t,
    `${factory.name} is now the active map`);
  await page.waitForFunction(() => window.__log.some((e) => e.name === 'list_midi_maps'));
  assert.deepEqual((await page.commands('load_midi_map')).map((c) => c.args), [{ path: factory.path }]);

  // A failed load: its text on the status line, the list not fetched, the marks unchanged.
  await page.evaluate(() => { window.__replies.load_midi_map = { error: 'Permission denied (os error 13)' }; });
  await page.clearLog();
  await rowOf(page, ACTIVE).click();
  await page.locator('.modal-midimaps .fxp-details .btn').click();
  await page.waitForFunction(() => document.querySelector('.footer .muted').textContent === 'Permission denied (os error 13)');
  assert.deepEqual(await mapCalls(page), [['load_midi_map', { path: ACTIVE }]]);
  assert.equal(await page.locator('.midi-bar-map').textContent(), `Map: ${factory.name}`);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('rename and delete: the prompt and the confirmation, the name as typed, failures on the status line', async () => {
  const bench = `${USERS_DIR}/Bench Rig.mvmidi`;
  const page = await started();
  await page.clearLog();

  // Rename through F2: the prompt filled with the name; the answer goes as typed; the list
  // is fetched again; a selection on the old path is gone with it.
  await rowOf(page, bench).locator('.pb-star').click();
  assert.equal((await folders(page))[0][1], 'Favourites (1)');
  await rowOf(page, bench).click();
  await page.keyboard.press('F2');
  const top = page.locator('.modal-overlay:last-child');
  assert.equal(await top.locator('.modal-title').textContent(), 'Rename controller map');
  assert.equal(await top.locator('.reg-cap').textContent(), 'Name');
  assert.equal(await top.locator('.primary').textContent(), 'Rename');
  assert.equal(await top.locator('.reg-input').inputValue(), 'Bench Rig');
  await top.locator('.reg-input').fill('  Desk Rig ');
  await top.locator('.reg-input').press('Enter');
  await rowOf(page, `${USERS_DIR}/Desk Rig.mvmidi`).waitFor();
  assert.deepEqual(await mapCalls(page),
    [['rename_midi_map', { path: bench, name: '  Desk Rig ' }], ['list_midi_maps', {}]]);
  assert.equal(await rowOf(page, bench).count(), 0);
  // The favourite stays stored under the old path and no longer counts.
  assert.deepEqual(await stored(page, 'midiMapFavourites'), [bench]);
  assert.equal((await folders(page))[0][1], 'Favourites (0)');
  assert.deepEqual(await details(page), ['muted fxp-detail-muted: Select a controller to see what it maps.']);

  // A cancelled prompt and an empty answer send nothing; a refused name shows the backend's text.
  const desk = `${USERS_DIR}/Desk Rig.mvmidi`;
  await page.clearLog();
  for (const answer of [null, '']) {
    await rowOf(page, desk).click({ button: 'right' });
    await menuItem(page, 'Rename…').click();
    if (answer === null) await top.locator('.modal-foot .btn:not(.primary)').click();
    else { await top.locator('.reg-input').fill(answer); await top.locator('.primary').click(); }
  }
  await rowOf(page, desk).focus();
  await page.keyboard.press('F2');
  await top.locator('.reg-input').fill('   ');
  await top.locator('.primary').click();
  await page.waitForFunction(() => document.querySelector('.footer .muted').textContent === 'a map needs a name');
  assert.deepEqual(await mapCalls(page), [['rename_midi_map', { path: desk, name: '   ' }]]);

  // Delete asks first; only a confirmed deletion is sent; a deleted selection is dropped.
  await rowOf(page, desk).click();
  await page.clearLog();
  await page.keyboard.press('Delete');
  assert.equal(await top.locator('.modal-title').textContent(), 'Delete this controller map?');
  assert.equal(await top.locator('.reg-intro').textContent(), 'Desk Rig will be removed. This cannot be undone.');
  assert.equal(await top.locator('.primary').textContent(), 'Delete');
  await top.locator('.modal-foot .btn:not(.primary)').click();
  assert.equal(await page.locator('.modal-overlay').count(), 2);
  assert.deepEqual(await page.commands('delete_midi_map'), []);
  assert.equal((await details(page))[0], 'fxp-detail-name: Desk Rig');
  await rowOf(page, desk).click({ button: 'right' });
  await menuItem(page, 'Delete…').click();
  await top.locator('.primary').click();
  await page.waitForFunction((p) => !document.querySelector(`.modal-midimaps .pb-row[data-path="${p}"]`), desk);
  assert.deepEqual(await mapCalls(page),
    [['delete_midi_map', { path: desk }], ['list_midi_maps', {}]]);
  assert.deepEqual(await details(page), ['muted fxp-detail-muted: Select a controller to see what it maps.']);
  assert.equal(await count(page), `${LISTING.length - 1} controllers`);

  // Deleting another map keeps the selection; a failed delete and a failed listing change nothing.
  await rowOf(page, ACTIVE).click();
  const xss = `${USERS_DIR}/${XSS}.mvmidi`;
  await rowOf(page, xss).click({ button: 'right' });
  await menuItem(page, 'Delete…').click();
  await top.locator('.primary').click();
  await page.waitForFunction((p) => !document.querySelector(`.modal-midimaps .pb-row[data-path="${p}"]`), xss);
  assert.equal((await details(page))[0], 'fxp-detail-name: My Keys');
  await page.evaluate(() => {
    window.__replies.delete_midi_map = (a) => ({ error: `${a.path}: Permission denied (os error 13)` });
  });
  await rowOf(page, ACTIVE).focus();
  await page.keyboard.press('Delete');
  await top.locator('.primary').click();
  await page.waitForFunction((t) => document.querySelector('.footer .muted').textContent === t,
    `${ACTIVE}: Permission denied (os error 13)`);
  const shown = await rows(page);
  await page.evaluate(() => {
    window.__replies.list_midi_maps = { error: 'listing failed' };
    window.__replies.rename_midi_map = (a) => a.path;
  });
  await page.clearLog();
  await rowOf(page, ACTIVE).focus();
  await page.keyboard.press('F2');
  await top.locator('.primary').click();
  await page.waitForFunction(() => window.__log.some((e) => e.name === 'list_midi_maps'));
  assert.deepEqual(await rows(page), shown);
  assert.equal((await details(page))[0], 'fxp-detail-name: My Keys');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
