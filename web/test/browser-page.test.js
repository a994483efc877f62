// The patch browser on the real page with the recording fake backend and a listing of 300
// entries, in headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { installAnswers, openBrowser, openPage, pageStarted } from './support/browser.js';
import { makeListing } from './support/library-fixture.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

const LISTING = makeListing(300);
const FOLDERS = ['Pads', 'Pads/Soft', 'Empty', 'Live Set', 'Moravox SQ-80 Volume 01'];
const PATCH = (name) => JSON.stringify({ patchName: name, mods: [] });

// Opens the page, sets function replies (as source text) and opens the browser with F2.
async function started({ storage = {}, replies = {}, functions = {}, viewport, open = true } = {}) {
  const page = await openPage(env, {
    viewport,
    backend: { storage, replies: { list_morpatches: LISTING, list_user_folders: FOLDERS, ...replies } },
  });
  await pageStarted(page);
  await installAnswers(page, { load_morpatch: '(a) => JSON.stringify({ patchName: a.path, mods: [] })', ...functions });
  if (open) await openIt(page);
  return page;
}

async function openIt(page) {
  if (!await page.locator('.pb-root[data-ready]').count()) await page.keyboard.press('F2');
  await page.locator('.pb-root[data-ready]').waitFor();
}

// Every shown row: the list builds rows as it scrolls, so scroll until all are there.
async function rows(page) {
  return page.evaluate(async () => {
    const list = document.querySelector('.pb-list');
    const total = Number.parseInt(document.querySelector('.pb-count').textContent, 10);
    for (let i = 0; i < 100 && list.children.length < total; i++) {
      list.scrollTop = list.scrollHeight;
      list.dispatchEvent(new Event('scroll'));
      await new Promise((r) => requestAnimationFrame(r));
    }
    list.scrollTop = 0;
    return [...list.querySelectorAll('.pb-row')].map((r) => ({
      id: r.dataset.id, cells: [...r.querySelectorAll('.pb-cell')].map((c) => c.textContent) }));
  });
}
const treeRows = (page) => page.evaluate(() => [...document.querySelectorAll('.pb-tree-row')].map((r) => ({
  path: r.dataset.path, text: r.textContent, selected: r.classList.contains('selected') })));
const status = (page) => page.evaluate(() => document.querySelector('.footer .muted')?.textContent ?? '');
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(`moravox.${k}`)), key);
const rowOf = (page, name) => page.locator('.pb-list .pb-row', { has: page.locator('.pb-col-name', { hasText: new RegExp(`^${name}$`) }) });
const tree = (page, path) => page.locator(`.pb-tree-row[data-path="${path}"]`);
const settle = (page) => page.waitForTimeout(80);
const count = (path) => LISTING.filter((e) => (e.owned ? (e.folder ? `Users/${e.folder}` : 'Users') : e.category) === path).length;

test('tree counts, carets and collapsing; favourites move between folders; an empty folder shows 0', async () => {
  const page = await started();
  let t = await treeRows(page);
  assert.deepEqual(t.slice(0, 3).map((r) => r.path), ['All', 'favourites', 'Users']);
  assert.equal(t[0].text, 'All patches (300)');
  assert.ok(t[0].selected);
  assert.equal(t.find((r) => r.path === 'Users/Empty').text, 'Empty (0)');
  const soft = count('Users/Pads/Soft');
  assert.equal(t.find((r) => r.path === 'Users/Pads').text, `▾Pads (${count('Users/Pads') + soft})`);
  assert.equal(t.find((r) => r.path === 'Imported/Old Bank/Leads').text, `Leads (${count('Users/Old Bank/Leads')})`);
  assert.equal(await page.locator('.pb-count').textContent(), '300 patches');

  await tree(page, 'Users/Pads').locator('.pb-caret').click();
  t = await treeRows(page);
  assert.ok(!t.some((r) => r.path === 'Users/Pads/Soft'));
  assert.equal(t.find((r) => r.path === 'Users/Pads').text.slice(0, 1), '▸');
  assert.deepEqual(await stored(page, 'pbCollapsedFolders'), ['Users/Pads']);
  await tree(page, 'Users/Pads').locator('.pb-caret').click();

  // A favourite leaves its folder for Favourites and comes back when unmarked.
  await tree(page, 'Users/Pads/Soft').click();
  assert.equal(await stored(page, 'pbFolder'), 'Users/Pads/Soft');
  const first = (await rows(page))[0];
  assert.equal((await rows(page)).length, soft);
  await page.locator('.pb-list .pb-row').first().locator('.pb-star').click();
  assert.equal((await rows(page)).length, soft - 1);
  assert.deepEqual(await stored(page, 'patchFavorites'), [first.id]);
  t = await treeRows(page);
  assert.equal(t.find((r) => r.path === 'favourites').text, 'Favourites (1)');
  assert.equal(t.find((r) => r.path === 'Users/Pads/Soft').text, `Soft (${soft - 1})`);
  await tree(page, 'favourites').click();
  assert.deepEqual((await rows(page)).map((r) => r.id), [first.id]);
  await page.locator('.pb-list .pb-row').first().locator('.pb-star').click();
  assert.equal((await rows(page)).length, 0);
  assert.equal(await page.locator('.pb-empty').textContent(), 'No patch matches.');
  await tree(page, 'Users/Pads/Soft').click();
  assert.equal((await rows(page)).length, soft);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('chips, search, sorting, "Patch #" and the narrow list', async () => {
  const page = await started();
  const chip = (key) => page.locator(`.pb-chip[data-chip="${key}"]`);
  await chip('supersaw').click();
  await chip('noise').click();
  const want = LISTING.filter((e) => (e.flags & 12) === 12).length;
  assert.equal((await rows(page)).length, want);
  assert.deepEqual(await stored(page, 'pbFilters'), ['supersaw', 'noise']);
  const chips = await page.evaluate(() => [...document.querySelectorAll('.pb-chip')].map((c) =>
    [c.dataset.chip, c.getAttribute('data-help'), c.classList.contains('on'), c.classList.contains('empty')]));
  const bitCount = (bit) => LISTING.filter((e) => e.flags & bit).length;
  assert.deepEqual(chips.find((c) => c[0] === 'noise'), ['noise', `${bitCount(8)} patch(es) use this`, true, false]);
  assert.deepEqual(chips.find((c) => c[0] === 'other'), ['other', '0 patch(es) play this', false, true]);
  await page.locator('.pb-chip-clear').click();
  assert.equal((await rows(page)).length, 300);
  assert.deepEqual(await stored(page, 'pbWaveFilters'), []);

  // Search: name, bank, category or designer, trimmed and in any case.
  const search = async (text) => { await page.fill('.pb-search', text); return rows(page); };
  assert.equal((await search('  IMPORTED ')).length, LISTING.filter((e) => e.name.includes('Imported')).length);
  assert.equal((await search('old bank')).length, LISTING.filter((e) => e.bank === 'Old Bank').length);
  assert.equal((await search('zoë')).length, LISTING.filter((e) => e.designer === 'Zoë').length);
  assert.equal((await search('asm')).length, 2);
  assert.deepEqual((await rows(page)).map((r) => r.cells[1]), ['007', '013']);
  await search('');

  // Name sort follows collation ("Ápex" and "ember" among the A and E names).
  const names = (await rows(page)).map((r) => r.cells[2]);
  assert.deepEqual(names, [...names].sort(new Intl.Collator('en').compare));
  await page.selectOption('.pb-sort', 'bank');
  const banks = await page.evaluate(() => window.__banks = null);
  void banks;
  let r = await rows(page);
  assert.deepEqual(r.slice(0, 2).map((x) => x.cells[1]), ['007', '013']);
  await page.locator('.pb-head .pb-col-label', { hasText: 'Mood' }).click();
  r = await rows(page);
  const moods = r.map((x) => x.cells[5]);
  assert.deepEqual(moods, [...moods].sort(new Intl.Collator('en').compare));
  assert.equal(await page.locator('.pb-head .pb-col-label', { hasText: 'Mood' }).getAttribute('data-help'), 'Sort by Mood');

  // 619 px hides Category, Designer and Mood; 620 px shows them.
  const header = async (w) => {
    await page.evaluate((width) => { const b = document.querySelector('.pb-body'); b.style.flex = 'none'; b.style.width = `${width}px`; }, w);
    await page.waitForTimeout(120);
    return page.evaluate(() => [...document.querySelectorAll('.pb-head .pb-col-label')].map((c) => c.textContent));
  };
  assert.deepEqual(await header(619), ['Patch #', 'Name']);
  assert.equal((await rows(page))[0].cells.length, 4);
  assert.deepEqual(await header(620), ['Patch #', 'Name', 'Category', 'Designer', 'Mood']);
  assert.equal((await rows(page))[0].cells.length, 7);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('three clicks before the first file arrives: only the last is applied; Cancel and Apply', async () => {
  const page = await started({ replies: { get_params: { patchName: 'Start' } } });
  const first = (await rows(page)).slice(0, 3).map((r) => r.id);
  const target = (n) => LISTING.find((e) => e.path === first[n]);
  // The first click's file comes last. The delays leave room for three clicks on a busy
  // machine: every file must still be on its way when the last click lands.
  await page.evaluate((ids) => {
    window.__replies.load_morpatch = (a) => ({ delayMs: a.path === ids[0] ? 3000 : a.path === ids[1] ? 2000 : 1000,
      value: JSON.stringify({ patchName: a.path, mods: [] }) });
  }, first);
  await page.clearLog();
  for (const n of [0, 1, 2]) await rowOf(page, target(n).name).click();
  assert.equal(await page.locator('.pb-selected-line').textContent(), `Selected: ${target(2).name}`);
  await page.waitForTimeout(3300);
  const sets = await page.commands('set_all');
  assert.equal(sets.length, 1);
  assert.equal(sets[0].args.params.patchName, target(2).path);
  assert.equal((await page.commands('load_morpatch')).length, 3);
  assert.deepEqual(await stored(page, 'loadedPatch'), { name: target(2).name, category: target(2).category,
    mood: target(2).mood, owned: false, path: target(2).path });
  assert.equal(await status(page), `Patch: ${target(2).name}`);
  // Floating: no stash.
  assert.equal(await stored(page, 'pbStash'), null);
  // From here on the files arrive at once.
  await page.evaluate(() => {
    const slow = window.__replies.load_morpatch;
    window.__replies.load_morpatch = (a) => ({ ...slow(a), delayMs: 0 });
  });

  // Cancel sends the parameters remembered at opening and restores the record.
  await page.clearLog();
  await page.locator('.pb-cancel').click();
  await settle(page);
  assert.equal((await page.commands('set_all'))[0].args.params.patchName, 'Start');
  assert.equal(await stored(page, 'loadedPatch'), null);
  assert.equal(await page.locator('.pb-root').count(), 0);

  // Apply reads the selected entry again and keeps it.
  await openIt(page);
  await rowOf(page, target(1).name).click();
  await page.waitForTimeout(300);
  await page.clearLog();
  await page.locator('.pb-apply').click();
  await page.waitForTimeout(300);
  assert.deepEqual((await page.commands()).map((c) => c.name).filter((n) => !['audio_status', 'meters', 'audio_scope', 'cls_set', 'cls_play', 'cls_score', 'gen_set', 'gen_play'].includes(n)), ['load_morpatch', 'set_all']);
  assert.equal((await stored(page, 'loadedPatch')).path, target(1).path);
  assert.equal(await page.locator('.pb-root').count(), 0);

  // A bank patch without a file cannot be loaded.
  await openIt(page);
  await page.fill('.pb-search', 'Asm One');
  await page.clearLog();
  await page.locator('.pb-list .pb-row').first().click();
  assert.equal(await status(page), 'Asm One is an ASM bank patch — Hydra conversion is not available yet');
  assert.equal((await page.commands('load_morpatch')).length, 0);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('docked: the stash and Back, the width limits and double click, and state after a reload', async () => {
  const page = await started({ storage: { 'moravox.pbDocked': 'true' }, replies: { get_params: { patchName: 'My Edit' } } });
  assert.ok(await page.locator('aside.pb-dock').isVisible());
  assert.equal(await stored(page, 'pbDockOpen'), true);
  assert.equal(await page.locator('.pb-back').isHidden(), true);
  const [a, bEntry] = (await rows(page)).slice(3, 5).map((r) => LISTING.find((e) => e.path === r.id));
  await rowOf(page, a.name).click();
  await settle(page);
  const stash = await stored(page, 'pbStash');
  assert.equal(stash.label, 'My Edit');
  assert.equal(stash.params.patchName, 'My Edit');
  assert.equal(await page.locator('.pb-back').getAttribute('data-help'), 'Return to My Edit, with your edits');
  // The same patch clicked again: the patch being edited has its name, so no new stash.
  await page.evaluate(() => localStorage.removeItem('moravox.pbStash'));
  await rowOf(page, a.name).click();
  await settle(page);
  assert.equal(await stored(page, 'pbStash'), null);
  await rowOf(page, bEntry.name).click();
  await settle(page);
  assert.equal((await stored(page, 'pbStash')).label, a.name);
  await page.clearLog();
  await page.locator('.pb-back').click();
  await settle(page);
  assert.equal((await page.commands('set_all'))[0].args.params.patchName, a.path);
  assert.equal(await stored(page, 'pbStash'), null);
  assert.equal(await status(page), `Back to ${a.name}`);
  assert.equal((await stored(page, 'loadedPatch')).path, a.path);

  // The grip keeps the width within 300 and 760 px; a double click gives 430.
  const grip = await page.locator('.pb-dock-grip').boundingBox();
  const drag = async (dx) => {
    await page.mouse.move(grip.x + 2, grip.y + 100);
    await page.mouse.down();
    await page.mouse.move(grip.x + 2 + dx, grip.y + 100, { steps: 3 });
    await page.mouse.up();
    return stored(page, 'pbDockWidth');
  };
  assert.equal(await drag(-1000), 760);
  const grip2 = await page.locator('.pb-dock-grip').boundingBox();
  Object.assign(grip, grip2);
  assert.equal(await drag(1000), 300);
  await page.locator('.pb-dock-grip').dblclick();
  assert.equal(await stored(page, 'pbDockWidth'), 430);

  // State survives a reload: folder, chips, collapsed folders, and the dock reopens by itself.
  await tree(page, 'Users/Live Set').click();
  await page.locator('.pb-chip[data-chip="karp"]').click();
  await page.reload();
  await pageStarted(page);
  await page.locator('.pb-root[data-ready]').waitFor();
  assert.ok(await page.locator('aside.pb-dock').isVisible());
  assert.ok((await treeRows(page)).find((r) => r.path === 'Users/Live Set').selected);
  assert.ok(await page.locator('.pb-chip[data-chip="karp"].on').count());
  assert.equal((await rows(page)).length, LISTING.filter((e) => e.owned && e.folder === 'Live Set' && e.flags & 16).length);
  // Escape closes the docked browser and stores it closed.
  await page.locator('.pb-search').focus();
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('aside.pb-dock').count(), 0);
  assert.equal(await stored(page, 'pbDockOpen'), false);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('drag and drop: past 6 px, its label, and the move or copy it sends', async () => {
  const page = await started({ replies: { move_patch: null, copy_patch: null } });
  const owned = LISTING.find((e) => e.owned && e.folder === 'Live Set');
  const factory = LISTING.find((e) => !e.owned && e.category === 'Keys');
  const dragTo = async (entry, path, dx = 0, dy = 0) => {
    const from = await rowOf(page, entry.name).locator('.pb-col-name').boundingBox();
    const to = await tree(page, path).boundingBox();
    await page.mouse.move(from.x + 5, from.y + 5);
    await page.mouse.down();
    await page.mouse.move(from.x + 5 + dx, from.y + 5 + dy);
    const label = await page.evaluate(() => {
      const l = document.querySelector('.pb-drag-label');
      return l ? { text: l.textContent, left: l.style.left, top: l.style.top } : null;
    });
    if (label) await page.mouse.move(to.x + 20, to.y + to.height / 2, { steps: 4 });
    const highlighted = await page.locator('.pb-tree-row.drop-target').count();
    await page.mouse.up();
    await settle(page);
    return { label, highlighted, from };
  };
  await page.fill('.pb-search', owned.name);
  await page.clearLog();
  let r = await dragTo(owned, 'Users/Pads', 5, 5);
  assert.equal(r.label, null);
  assert.equal((await page.commands('move_patch')).length, 0);
  await page.clearLog();
  r = await dragTo(owned, 'Users/Pads', 0, 6);
  assert.equal(r.label.text, owned.name);
  // The label sits 12 px right of and 8 px below the pointer, in the zoomed page's own pixels
  // (the browser measures the zoom from whole-pixel widths, so within a pixel).
  const zoom = await page.evaluate(() => parseFloat(getComputedStyle(document.documentElement).zoom) || 1);
  assert.ok(Math.abs(parseFloat(r.label.left) - ((r.from.x + 5) / zoom + 12)) < 1);
  assert.ok(Math.abs(parseFloat(r.label.top) - ((r.from.y + 11) / zoom + 8)) < 1);
  assert.equal(r.highlighted, 1);
  assert.deepEqual((await page.commands('move_patch')).map((c) => c.args), [{ path: owned.path, name: null, category: 'Pads' }]);
  assert.equal(await status(page), `Moved ${owned.name} to Pads`);
  // No load followed the drag's click.
  assert.equal((await page.commands('load_morpatch')).length, 0);
  // Dropped on the folder its category already names: nothing is sent.
  await page.clearLog();
  await dragTo(owned, 'Users/Live Set', 10, 0);
  assert.equal((await page.commands('move_patch')).length, 0);
  // All patches takes no drop.
  await dragTo(owned, 'All', 10, 0);
  assert.equal((await page.commands('move_patch')).length, 0);
  // A factory patch is copied, with the "(copy)" label.
  await page.fill('.pb-search', factory.name);
  r = await dragTo(factory, 'Users', 8, 8);
  assert.equal(r.label.text, `${factory.name} (copy)`);
  assert.deepEqual((await page.commands('copy_patch')).map((c) => c.args), [{ path: factory.path, category: '', name: null }]);
  assert.equal(await status(page), `Copied ${factory.name} to `);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('rename, move, copy, duplicate and delete: arguments, status texts and confirmations', async () => {
  const page = await started({ replies: { move_patch: null, copy_patch: null, delete_patch: null } });
  const owned = LISTING.find((e) => e.owned && e.folder === 'Pads');
  const factory = LISTING.find((e) => !e.owned && e.category === 'Bells');
  const menu = async (entry) => {
    await page.fill('.pb-search', entry.name);
    await rowOf(page, entry.name).click({ button: 'right' });
    return page.evaluate(() => [...document.querySelectorAll('.ctx-menu .ctx-item')].map((b) =>
      [b.textContent, b.classList.contains('danger'), b.disabled, b.getAttribute('data-help')]));
  };
  assert.deepEqual(await menu(owned), [['Rename…', false, false, null], ['Move to category…', false, false, null],
    ['Duplicate', false, false, null], ['Delete…', true, false, null]]);
  await page.locator('.pb-count').click();
  assert.deepEqual(await menu(factory), [['Copy to my patches…', false, false, null],
    ['Rename…', false, true, 'Factory patches are copied first: Copy to my patches'],
    ['Delete…', false, true, 'Factory patches cannot be deleted']]);
  await page.locator('.ctx-item', { hasText: 'Copy to my patches…' }).click();
  await page.locator('.move-category-choice').selectOption('Lead');
  await page.clearLog();
  await page.locator('.move-confirm').click();
  await settle(page);
  assert.deepEqual((await page.commands('copy_patch')).map((c) => c.args), [{ path: factory.path, category: 'Lead', name: null }]);
  assert.equal(await status(page), `Copied ${factory.name} to Lead`);
  assert.equal((await page.commands('list_morpatches')).length, 1);

  // Rename through F2 on the focused row; the loaded record follows the new name.
  await page.evaluate((e) => localStorage.setItem('moravox.loadedPatch', JSON.stringify(e)), owned);
  await page.fill('.pb-search', owned.name);
  await rowOf(page, owned.name).focus();
  await page.clearLog();
  await page.keyboard.press('F2');
  await page.locator('.modal-overlay').nth(1).waitFor();
  assert.equal(await page.locator('.modal-title').nth(1).textContent(), 'Rename patch');
  assert.equal(await page.locator('.modal-overlay').nth(1).locator('input').inputValue(), owned.name);
  await page.locator('.modal-overlay').nth(1).locator('input').fill('  New Name ');
  await page.keyboard.press('Enter');
  await settle(page);
  assert.deepEqual((await page.commands('move_patch')).map((c) => c.args), [{ path: owned.path, name: 'New Name', category: null }]);
  assert.equal(await status(page), 'Renamed to New Name');

  // Move through the row's ⇄, duplicate through the menu.
  await page.fill('.pb-search', owned.name);
  await page.clearLog();
  await rowOf(page, owned.name).locator('.pb-move').click();
  await page.locator('.move-category-choice').selectOption('Bass');
  await page.locator('.move-confirm').click();
  await settle(page);
  assert.deepEqual((await page.commands('move_patch')).map((c) => c.args), [{ path: owned.path, name: null, category: 'Bass' }]);
  assert.equal(await status(page), `Moved ${owned.name} to Bass`);
  await menu(owned);
  await page.clearLog();
  await page.locator('.ctx-item', { hasText: 'Duplicate' }).click();
  await settle(page);
  assert.deepEqual((await page.commands('copy_patch')).map((c) => c.args), [{ path: owned.path, category: 'Pads', name: null }]);

  // Delete asks first; the Delete key on the row does the same.
  await page.fill('.pb-search', owned.name);
  await rowOf(page, owned.name).focus();
  await page.clearLog();
  await page.keyboard.press('Delete');
  await page.locator('.modal-confirm').waitFor();
  assert.equal(await page.locator('.modal-confirm .modal-title').textContent(), `Delete ${owned.name}?`);
  assert.equal(await page.locator('.modal-confirm .reg-intro').textContent(), 'The file is removed from disk. This cannot be undone.');
  await page.locator('.modal-confirm .primary').click();
  await settle(page);
  assert.deepEqual((await page.commands('delete_patch')).map((c) => c.args), [{ path: owned.path }]);
  assert.equal(await status(page), `Deleted ${owned.name}`);
  // A failure shows its text.
  await page.evaluate(() => { window.__replies.delete_patch = { error: 'disk says no' }; });
  await page.fill('.pb-search', owned.name);
  await rowOf(page, owned.name).locator('.pb-delete').click();
  await page.locator('.modal-confirm .primary').click();
  await settle(page);
  assert.equal(await status(page), 'disk says no');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('folder menus per kind, both folder deletions, new folder and the not-built commands', async () => {
  const page = await started({ replies: { delete_user_folder: 3, delete_all_user_patches: [2, 9],
    create_user_folder: 'Pads/Warm' }, functions: {} });
  const items = async (path) => {
    await tree(page, path).click({ button: 'right' });
    const list = await page.evaluate(() => [...document.querySelectorAll('.ctx-menu > *')].map((b) =>
      (b.classList.contains('ctx-swatches') ? `swatches:${b.children.length}` : `${b.textContent}${b.classList.contains('danger') ? ' !' : ''}`)));
    await page.locator('.pb-count').click();
    return list;
  };
  const common = ['Export as soundbank (.mor)…', 'Import a soundbank (.mor)…'];
  assert.deepEqual(await items('All'), common);
  assert.deepEqual(await items('favourites'), common);
  assert.deepEqual(await items('Bass'), [...common, 'swatches:9']);
  assert.deepEqual(await items('Users'), [...common, 'swatches:9', 'New folder…', 'Delete everything in Users… !',
    'Create the SQ-80 volume (300 patches)…', 'Create the WAVE volume (200 patches)…', 'Create the extra volume (500 patches)…']);
  assert.deepEqual(await items('Users/Pads'), [...common, 'swatches:9', 'New sub-folder…', 'Delete this folder… !']);
  assert.deepEqual(await items('Users/Moravox SQ-80 Volume 01'), [...common, 'swatches:9', 'New sub-folder…',
    'Delete this folder… !', 'Rebuild the SQ-80 volume']);

  // A colour, then the export hook, which opens the export dialog on the folder.
  await tree(page, 'Users/Pads').click({ button: 'right' });
  await page.locator('.ctx-swatch').nth(2).click();
  assert.deepEqual(await stored(page, 'pbFolderColors'), { 'Users/Pads': '#57E39B' });
  assert.equal(await status(page), 'Users/Pads is now Green');
  await tree(page, 'Users/Pads').click({ button: 'right' });
  await page.locator('.ctx-item', { hasText: 'Export as soundbank' }).click();
  await page.locator('.mor-export').waitFor();
  assert.equal(await page.locator('.mor-export .mor-name').inputValue(), 'Pads');
  await page.locator('.mor-export .modal-x').click();

  // Delete this folder: the count of patches in it and below, then the answer's count.
  const inPads = LISTING.filter((e) => e.owned && (e.folder === 'Pads' || e.folder.startsWith('Pads/'))).length;
  await page.clearLog();
  await tree(page, 'Users/Pads').click({ button: 'right' });
  await page.locator('.ctx-item', { hasText: 'Delete this folder…' }).click();
  assert.equal(await page.locator('.modal-confirm .modal-title').textContent(), 'Delete the folder Pads?');
  assert.equal(await page.locator('.modal-confirm .reg-intro').textContent(),
    `The ${inPads} patch(es) in it, and in any folder inside it, are deleted with it. This cannot be undone.`);
  await page.locator('.modal-confirm .primary').click();
  await settle(page);
  assert.deepEqual((await page.commands('delete_user_folder')).map((c) => c.args), [{ folder: 'Pads' }]);
  assert.equal(await status(page), 'Folder Pads deleted, with 3 patch(es)');
  assert.equal(await stored(page, 'pbFolder'), 'Users');
  await tree(page, 'Users/Empty').click({ button: 'right' });
  await page.locator('.ctx-item', { hasText: 'Delete this folder…' }).click();
  assert.equal(await page.locator('.modal-confirm .reg-intro').textContent(), 'The folder is empty.');
  await page.locator('.modal-confirm .modal-x').click();

  // Delete everything in Users.
  const inUsers = LISTING.filter((e) => e.owned).length;
  await tree(page, 'Users').click({ button: 'right' });
  await page.locator('.ctx-item', { hasText: 'Delete everything in Users…' }).click();
  assert.equal(await page.locator('.modal-confirm .modal-title').textContent(), 'Delete everything in Users?');
  assert.equal(await page.locator('.modal-confirm .reg-intro').textContent(),
    `All ${inUsers} patch(es) and every folder under Users are deleted. This cannot be undone.`);
  await page.locator('.modal-confirm .primary').click();
  await settle(page);
  assert.equal(await status(page), 'Users cleared: 9 patch(es) and 2 folder(s) deleted');

  // New sub-folder below a user folder.
  await tree(page, 'Users/Live Set').click();
  await page.clearLog();
  await page.locator('.pb-new-folder').click();
  assert.equal(await page.locator('.modal-title').nth(1).textContent(), 'New sub-folder');
  await page.locator('.modal-overlay').nth(1).locator('input').fill(' Warm ');
  await page.keyboard.press('Enter');
  await settle(page);
  assert.deepEqual((await page.commands('create_user_folder')).map((c) => c.args), [{ name: 'Live Set/Warm' }]);
  assert.equal(await status(page), 'Folder Pads/Warm created');
  assert.equal(await stored(page, 'pbFolder'), 'Users/Pads/Warm');

  // Volume and factory builds are not in this build: an error notice, and the status line.
  await tree(page, 'Users').click({ button: 'right' });
  await page.locator('.ctx-item', { hasText: 'Create the SQ-80 volume' }).click();
  await page.locator('.pb-notice').waitFor();
  assert.equal(await page.locator('.pb-notice .modal-title').textContent(), 'The SQ-80 volume could not be generated');
  assert.equal(await page.locator('.pb-notice .confirm-text').textContent(), 'generate_sq80_volume: not available in this build');
  await page.locator('.pb-notice .primary').click();
  await page.locator('.pb-rebuild').click();
  assert.equal(await page.locator('.modal-confirm .modal-title').textContent(), 'Rebuild the factory patches?');
  await page.locator('.modal-confirm .primary').click();
  await settle(page);
  assert.equal(await status(page), 'generate_factory_bank: not available in this build');
  assert.equal(await page.locator('.pb-rebuild').textContent(), 'Rebuild patches');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('arrow keys move through rows and folders', async () => {
  const page = await started();
  await tree(page, 'Users/Live Set').click();
  const shown = await rows(page);
  await page.locator('.pb-search').focus();
  await page.clearLog();
  await page.keyboard.press('ArrowDown');
  await settle(page);
  assert.equal((await page.commands('load_morpatch'))[0].args.path, shown[0].id);
  // Focus stays in the search field.
  assert.ok(await page.evaluate(() => document.activeElement.classList.contains('pb-search')));
  await page.keyboard.press('ArrowUp');
  await settle(page);
  assert.equal((await page.commands('load_morpatch')).length, 1);
  await rowOf(page, (await page.locator('.pb-list .pb-row').last().locator('.pb-col-name').textContent())).click();
  await settle(page);
  await page.clearLog();
  await page.keyboard.press('ArrowDown');
  assert.equal((await page.commands('load_morpatch')).length, 0);
  await page.keyboard.press('ArrowUp');
  await settle(page);
  assert.equal((await page.commands('load_morpatch'))[0].args.path, shown[shown.length - 2].id);
  assert.ok(await page.evaluate(() => document.activeElement.classList.contains('pb-row')));
  // Enter on the focused row loads it.
  await page.clearLog();
  await page.keyboard.press('Enter');
  await settle(page);
  assert.equal((await page.commands('load_morpatch')).length, 1);
  // Left and Right walk the tree's rows.
  const t = await treeRows(page);
  const at = t.findIndex((r) => r.path === 'Users/Live Set');
  await page.keyboard.press('ArrowRight');
  assert.equal(await stored(page, 'pbFolder'), t[at + 1].path);
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await stored(page, 'pbFolder'), t[at - 1].path);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('export selection, the soundbank hook, the floating width, Dock and Float, double click, reload-and-select', async () => {
  const page = await started();
  // Nothing selected in All patches.
  await page.locator('.pb-export').click();
  assert.equal(await status(page), 'Select patches, or right-click a folder to export it whole');
  await page.evaluate(async () => {
    const m = await import('/src/library.js');
    m.setSoundbankDialogs({ openExport: (x) => { window.__export = x; } });
  });
  const shown = (await rows(page)).slice(0, 2);
  await page.clearLog();
  await page.locator('.pb-list .pb-row').nth(0).click({ modifiers: ['Control'] });
  await page.locator('.pb-list .pb-row').nth(1).click({ modifiers: ['Control'] });
  assert.equal(await status(page), '2 patch(es) selected for export');
  assert.equal(await page.locator('.pb-row.ticked').count(), 2);
  assert.equal((await page.commands('load_morpatch')).length, 0);
  await page.locator('.pb-export').click();
  const factory = shown.every((r) => !LISTING.find((e) => e.path === r.id).owned);
  assert.deepEqual(await page.evaluate(() => window.__export), { name: 'My Soundbank', paths: shown.map((r) => r.id), factory });

  // The floating width: dragged and stored, a double click gives the natural width (0).
  const grip = await page.locator('.pb-wgrip').boundingBox();
  await page.mouse.move(grip.x + 3, grip.y + 50);
  await page.mouse.down();
  await page.mouse.move(grip.x - 5000, grip.y + 50, { steps: 3 });
  await page.mouse.up();
  assert.equal(await stored(page, 'pbModalWidth'), 560);
  await page.locator('.pb-wgrip').dblclick();
  assert.equal(await stored(page, 'pbModalWidth'), 0);

  // Dock, then Float again.
  await page.locator('.pb-dock-button').click();
  await page.locator('aside.pb-dock .pb-root[data-ready]').waitFor();
  assert.deepEqual([await stored(page, 'pbDocked'), await stored(page, 'pbDockOpen')], [true, true]);
  assert.equal(await page.locator('.modal-overlay').count(), 0);
  await page.locator('.pb-float').click();
  await page.locator('.modal .pb-root[data-ready]').waitFor();
  assert.deepEqual([await stored(page, 'pbDocked'), await stored(page, 'pbDockOpen')], [false, false]);
  assert.equal(await page.locator('aside.pb-dock').count(), 0);

  // After an import the browser reads the library again and selects the bank's folder.
  assert.equal(await page.evaluate(async () => (await import('/src/library.js')).reloadAndSelect('Pads')), true);
  assert.equal(await stored(page, 'pbFolder'), 'Users/Pads');
  await page.evaluate(async () => (await import('/src/library.js')).reloadAndSelect('No Such Bank'));
  assert.equal(await stored(page, 'pbFolder'), 'Users/Pads');

  // A double click loads and closes the floating browser.
  const firstId = (await rows(page))[0].id;
  const entry = LISTING.find((e) => e.path === firstId);
  await page.locator('.pb-list .pb-row').first().dblclick();
  await page.waitForFunction(() => !document.querySelector('.pb-root'));
  await settle(page);
  assert.equal(await status(page), `Patch: ${entry.name}`);
  assert.equal((await stored(page, 'loadedPatch')).path, entry.path);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the builds once they answer: factory rebuild, SQ-80 volume and the extra volume from its folder', async () => {
  const page = await started({ replies: {
    generate_factory_bank: { written: 120, banks: 20, errors: ['Pad/7: disk full'] },
    generate_sq80_volume: { written: 300, errors: [] },
    generate_extra_volume: { written: 500, errors: [] },
    list_user_folders: [...FOLDERS, 'Moravox Extra Volume 01'],
  } });
  await page.clearLog();
  await page.locator('.pb-rebuild').click();
  await page.locator('.modal-confirm .primary').click();
  await settle(page);
  assert.equal(await status(page), 'Created 120 patches in 20 categories Pad/7: disk full');
  assert.deepEqual((await page.commands()).map((c) => c.name).filter((n) => /generate|list_/.test(n)),
    ['generate_factory_bank', 'list_morpatches', 'list_user_folders']);
  await tree(page, 'Users').click({ button: 'right' });
  // The extra volume exists already: no "Create" item for it.
  assert.equal(await page.locator('.ctx-item', { hasText: 'Create the extra volume' }).count(), 0);
  await page.locator('.ctx-item', { hasText: 'Create the SQ-80 volume' }).click();
  await settle(page);
  assert.equal(await status(page), 'SQ-80 volume ready: 300 patches');
  assert.equal(await stored(page, 'pbFolder'), 'Users/Moravox SQ-80 Volume 01');
  await tree(page, 'Users/Moravox Extra Volume 01').click({ button: 'right' });
  await page.evaluate(() => { window.__replies.list_morpatches = { error: 'listing failed' }; });
  await page.locator('.ctx-item', { hasText: 'Rebuild this volume' }).click();
  await settle(page);
  assert.equal(await status(page), 'listing failed');
  assert.equal(await page.locator('.pb-empty').textContent(), 'No patch banks found.');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
