// Saving and organising in the effect-preset dialog on the real page, against a recording
// fake backend that keeps its own store (the listing changes with every save, rename and
// delete), in headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from './support/browser.js';
import { started as startedIn, rowOf, FACTORY, U, XSS, folder, stored } from './support/fxpresets-page.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

// The store's commands over window.__listing and window.__folders.
const STORE = {
  list_fxpresets: '() => window.__listing',
  list_fx_folders: '() => window.__folders',
  save_fxpreset: `(a) => {
    const path = '${U}/' + a.folder + '/' + a.name + '.mvfx';
    window.__listing = window.__listing.filter((e) => e.path !== path);
    window.__listing.push({ name: a.name, folder: 'Users/' + a.folder, path, owned: true, mood: a.mood, note: a.note, uses: [] });
    return path;
  }`,
  rename_fxpreset: `(a) => {
    const e = window.__listing.find((x) => x.path === a.path);
    e.name = a.name;
    e.path = a.path.slice(0, a.path.lastIndexOf('/') + 1) + a.name + '.mvfx';
    return e.path;
  }`,
  delete_fxpreset: `(a) => { window.__listing = window.__listing.filter((x) => x.path !== a.path); return null; }`,
  create_fx_folder: `(a) => { window.__folders.push(a.name); return a.name; }`,
  rename_fx_folder: `(a) => { const at = a.folder.lastIndexOf('/'); return (at < 0 ? '' : a.folder.slice(0, at + 1)) + a.name; }`,
  delete_fx_folder: `(a) => {
    const inside = (e) => e.owned && (e.folder === 'Users/' + a.folder || e.folder.startsWith('Users/' + a.folder + '/'));
    const n = window.__listing.filter(inside).length;
    window.__listing = window.__listing.filter((e) => !inside(e));
    return n;
  }`,
  rebuild_factory_fx: `() => ({ delayMs: 600, value: { banks: 14, written: 200, errors: [], mappedPerPatch: 0, outDir: '/x' } })`,
};

async function started(options = {}) {
  const page = await startedIn(env, { ...options, open: false });
  await page.evaluate((store) => {
    window.__folders = ['Empty', 'Live', 'Pads', 'Pads/Dark'];
    // eslint-disable-next-line no-eval
    for (const [name, src] of Object.entries(store)) window.__replies[name] = (0, eval)(`(${src})`);
  }, STORE);
  await page.locator('.final-mix .fxp-open').click();
  await page.locator('.fxp-root[data-ready]').waitFor();
  return page;
}

// The top-most dialog: its title, caption or message, field and buttons.
const top = (page) => page.evaluate(() => {
  const all = document.querySelectorAll('.modal-overlay');
  const o = all[all.length - 1];
  return {
    title: o.querySelector('.modal-title').textContent,
    caption: o.querySelector('.reg-cap')?.textContent ?? null,
    initial: o.querySelector('.reg-input')?.value ?? null,
    message: o.querySelector('.reg-intro')?.textContent ?? null,
    buttons: [...o.querySelectorAll('.modal-foot .btn')].map((b) => b.textContent),
    fxp: !!o.querySelector('.fxp-root'),
  };
});
const waitTop = (page) => page.waitForFunction(() => {
  const all = document.querySelectorAll('.modal-overlay');
  return all.length > 1;
});
async function answer(page, text) {
  await waitTop(page);
  const seen = await top(page);
  const o = page.locator('.modal-overlay').last();
  if (text !== undefined) await o.locator('.reg-input').fill(text);
  await o.locator('.modal-foot .primary').click();
  return seen;
}
async function cancel(page) {
  await waitTop(page);
  const seen = await top(page);
  await page.locator('.modal-overlay').last().locator('.modal-foot .btn:not(.primary)').click();
  return seen;
}
const sent = async (page, name) => (await page.commands(name)).map((c) => c.args);
const statusIs = (page, text) => page.waitForFunction((t) => document.querySelector('.footer .muted')?.textContent === t, text);
const patchNow = (page) => page.evaluate(async () => (await import('/src/patch-sync.js')).getCurrentPatch());
const selectedPath = (page) => page.evaluate(() => document.querySelector('.pb-items .pb-row.selected')?.dataset.path ?? null);

test('saving the chain: the prompts, the sent preset, the new entry selected but not loaded', async () => {
  const page = await started();
  const patch = await patchNow(page);
  await folder(page, 'Users/Pads/Dark').click();
  await page.clearLog();
  await page.locator('.fxp-save').click();
  assert.deepEqual(await answer(page, '  Big Hall  '), { title: 'Save the FX preset', caption: 'Name', initial: '', message: null,
    buttons: ['Cancel', 'Save'], fxp: false });
  const where = await answer(page, '  Pads  ');
  assert.deepEqual([where.title, where.caption, where.initial, where.buttons], ['Where', 'Folder inside Users', 'Pads/Dark', ['Cancel', 'Save']]);
  await statusIs(page, 'Saved Big Hall');
  const [args] = await sent(page, 'save_fxpreset');
  assert.deepEqual({ ...args, json: undefined }, { name: 'Big Hall', folder: 'Pads', mood: '', note: '', json: undefined });
  assert.deepEqual(JSON.parse(args.json), { format: 'moravox-fxpreset', version: 1, name: '', category: '', mood: '', note: '',
    fx: patch.fx, particle: patch.particle });
  assert.equal((await sent(page, 'load_fxpreset')).length, 0);
  await folder(page, 'Users/Pads').click();
  assert.equal(await selectedPath(page), `${U}/Pads/Big Hall.mvfx`);
  assert.equal(await page.locator('.pb-details').textContent(), 'Click a preset to hear it. Its effects are listed here.');

  // Another folder key starts the field at "My Presets"; a blank folder saves there too.
  await folder(page, 'Reverbs').click();
  await page.clearLog();
  await page.locator('.fxp-save').click();
  await answer(page, 'Plain');
  assert.equal((await answer(page, '   ')).initial, 'My Presets');
  await statusIs(page, 'Saved Plain');
  assert.equal((await sent(page, 'save_fxpreset'))[0].folder, 'My Presets');

  // Cancel, or a blank name, sends nothing.
  await page.clearLog();
  await page.locator('.fxp-save').click();
  await cancel(page);
  await page.locator('.fxp-save').click();
  await answer(page, '   ');
  await page.locator('.fxp-save').click();
  await answer(page, 'Name');
  await cancel(page);
  assert.equal(await page.locator('.modal-overlay').count(), 1);
  assert.equal((await sent(page, 'save_fxpreset')).length, 0);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('saving a copy: the initial name and folder, the entry\'s mood and note, the loaded file', async () => {
  const page = await started();
  const factory = FACTORY.find((e) => e.folder === 'Delays');
  const cases = [
    [factory.name, factory, 'My Presets', ''],
    ['My Room', { name: 'My Room', mood: '', note: '' }, '', ''],
    ['Pad Verb', { name: 'Pad Verb', mood: 'Warm', note: 'soft' }, 'Pads', 'Pads'],
  ];
  for (const [name, entry, initialFolder, typed] of cases) {
    await page.clearLog();
    await (await rowOf(page, name)).click({ button: 'right' });
    await page.locator('.ctx-menu .ctx-item', { hasText: 'Save a copy in Users…' }).click();
    const first = await answer(page);
    assert.deepEqual([first.title, first.initial], ['Save the FX preset', `${name} copy`]);
    assert.equal((await answer(page, typed)).initial, initialFolder, name);
    await statusIs(page, `Saved ${name} copy`);
    const [args] = await sent(page, 'save_fxpreset');
    const [load] = await sent(page, 'load_fxpreset');
    const text = await page.evaluate((a) => window.__replies.load_fxpreset(a), load);
    assert.deepEqual(args.folder, typed || 'My Presets');
    assert.deepEqual([args.name, args.mood, args.note], [`${name} copy`, entry.mood, entry.note]);
    assert.deepEqual(JSON.parse(args.json), JSON.parse(text));
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('renaming and deleting a user preset: unchanged names send nothing, the star goes, the selection clears', async () => {
  const padPath = `${U}/Pads/Pad Verb.mvfx`;
  const page = await started({ storage: { 'moravox.fxPresetFavourites': JSON.stringify([padPath]) } });
  await (await rowOf(page, 'Pad Verb')).click();
  await statusIs(page, 'FX preset: Pad Verb');
  await page.clearLog();
  await page.locator('.fxp-d-rename').click();
  const seen = await answer(page);
  assert.deepEqual([seen.title, seen.caption, seen.initial, seen.buttons], ['Rename the preset', 'Name', 'Pad Verb', ['Cancel', 'Rename']]);
  await page.locator('.fxp-d-rename').click();
  await answer(page, '   ');
  assert.equal((await sent(page, 'rename_fxpreset')).length, 0);
  await (await rowOf(page, 'Pad Verb')).focus();
  await page.keyboard.press('F2');
  await answer(page, ' Pad Hall ');
  await statusIs(page, 'Renamed to Pad Hall');
  assert.deepEqual(await sent(page, 'rename_fxpreset'), [{ path: padPath, name: 'Pad Hall' }]);
  assert.equal(await selectedPath(page), `${U}/Pads/Pad Hall.mvfx`);
  assert.equal(await (await rowOf(page, 'Pad Hall')).locator('.pb-star').textContent(), '☆');
  assert.equal(await page.locator('.pb-folder[data-folder="favourites"]').textContent(), 'Favourites (0)');

  // Deleting the selected preset with the Delete key.
  await page.clearLog();
  await (await rowOf(page, 'Pad Hall')).focus();
  await page.keyboard.press('Delete');
  await waitTop(page);
  const ask = await top(page);
  assert.deepEqual([ask.title, ask.message, ask.buttons], ['Delete Pad Hall?', 'The preset file is deleted. This cannot be undone.', ['Cancel', 'Delete']]);
  await page.locator('.modal-overlay').last().locator('.modal-foot .primary').click();
  await statusIs(page, 'Pad Hall deleted');
  assert.deepEqual(await sent(page, 'delete_fxpreset'), [{ path: `${U}/Pads/Pad Hall.mvfx` }]);
  assert.equal(await page.locator('.pb-details').textContent(), 'Click a preset to hear it. Its effects are listed here.');
  assert.equal(await selectedPath(page), null);
  // Cancelled: nothing sent.
  await page.clearLog();
  await (await rowOf(page, 'Dark Pad')).click({ button: 'right' });
  await page.locator('.ctx-menu .ctx-item.danger').click();
  await cancel(page);
  assert.equal((await sent(page, 'delete_fxpreset')).length, 0);
  assert.ok(await (await rowOf(page, XSS)).count());
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('folders: new, sub-folder, rename and delete, with the selection following the answers', async () => {
  const page = await started();
  // The new-folder button inside the selected user folder, and inside Users otherwise.
  await folder(page, 'Users/Pads').click();
  await page.clearLog();
  await page.locator('.pb-newfolder').click();
  const sub = await answer(page, ' Bright ');
  assert.deepEqual([sub.title, sub.caption, sub.initial, sub.buttons], ['New sub-folder', 'Name', '', ['Cancel', 'Create']]);
  await statusIs(page, 'Folder Pads/Bright created');
  assert.deepEqual(await sent(page, 'create_fx_folder'), [{ name: 'Pads/Bright' }]);
  assert.equal(await stored(page, 'fxPresetFolder'), 'Users/Pads/Bright');
  assert.ok((await folder(page, 'Users/Pads/Bright').getAttribute('class')).includes('selected'));
  await folder(page, 'Reverbs').click();
  await page.clearLog();
  await page.locator('.pb-newfolder').click();
  assert.equal((await answer(page, 'Top')).title, 'New folder');
  await statusIs(page, 'Folder Top created');
  await folder(page, 'Users').click({ button: 'right' });
  await page.locator('.ctx-menu .ctx-item', { hasText: 'New folder…' }).click();
  await answer(page, ' ');
  assert.deepEqual(await sent(page, 'create_fx_folder'), [{ name: 'Top' }]);

  // Rename: the last segment, unchanged sends nothing.
  await page.clearLog();
  await folder(page, 'Users/Pads/Dark').click({ button: 'right' });
  await page.locator('.ctx-menu .ctx-item', { hasText: 'Rename folder…' }).click();
  const ren = await answer(page);
  assert.deepEqual([ren.title, ren.initial, ren.buttons], ['Rename the folder', 'Dark', ['Cancel', 'Rename']]);
  await folder(page, 'Users/Pads/Dark').click({ button: 'right' });
  await page.locator('.ctx-menu .ctx-item', { hasText: 'Rename folder…' }).click();
  await answer(page, ' Night ');
  await statusIs(page, 'Folder renamed to Pads/Night');
  assert.deepEqual(await sent(page, 'rename_fx_folder'), [{ folder: 'Pads/Dark', name: 'Night' }]);
  assert.equal(await stored(page, 'fxPresetFolder'), 'Users/Pads/Night');

  // Delete: the count below it, the selection inside it back to Users, both reports.
  await page.evaluate(() => { window.__folders = ['Empty', 'Live', 'Pads', 'Pads/Dark']; });
  await folder(page, 'Users/Pads/Dark').click();
  await page.clearLog();
  await folder(page, 'Users/Pads').click({ button: 'right' });
  await page.locator('.ctx-menu .ctx-item.danger', { hasText: 'Delete this folder…' }).click();
  await waitTop(page);
  const del = await top(page);
  assert.deepEqual([del.title, del.message, del.buttons], ['Delete the folder Pads?',
    'The 3 preset(s) in it, and in any folder inside it, are deleted with it. This cannot be undone.', ['Cancel', 'Delete']]);
  await page.locator('.modal-overlay').last().locator('.modal-foot .primary').click();
  await statusIs(page, 'Folder Pads deleted, with 3 preset(s)');
  assert.deepEqual(await sent(page, 'delete_fx_folder'), [{ folder: 'Pads' }]);
  assert.equal(await stored(page, 'fxPresetFolder'), 'Users');
  await folder(page, 'Users/Live').click();
  await folder(page, 'Users/Empty').click({ button: 'right' });
  await page.locator('.ctx-menu .ctx-item.danger').click();
  await waitTop(page);
  assert.equal((await top(page)).message, 'The folder is empty.');
  await page.locator('.modal-overlay').last().locator('.modal-foot .primary').click();
  await statusIs(page, 'Folder Empty deleted');
  assert.equal(await stored(page, 'fxPresetFolder'), 'Users/Live');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('rebuild: the confirmation, the button and the overlay while it runs, the report, and after a failure', async () => {
  const page = await started();
  const button = page.locator('.fxp-root .pb-import');
  await button.click();
  await waitTop(page);
  const ask = await top(page);
  assert.deepEqual([ask.title, ask.message, ask.buttons], ['Rebuild the factory FX presets?',
    'This resets every factory FX preset to its original settings. Your own presets in Users are not affected.', ['Cancel', 'Yes, rebuild']]);
  await page.clearLog();
  await page.locator('.modal-overlay').last().locator('.modal-foot .primary').click();
  assert.ok(await button.isDisabled());
  await page.locator('.busy-overlay').waitFor();
  assert.equal(await page.locator('.busy-stage').textContent(), 'Rebuilding the factory FX presets');
  await statusIs(page, '200 factory FX presets ready');
  await page.waitForFunction(() => !document.querySelector('.fxp-root .pb-import').disabled);
  assert.equal(await page.locator('.busy-overlay').count(), 0);
  assert.ok((await sent(page, 'list_fxpresets')).length >= 1);

  await page.evaluate(() => { window.__replies.rebuild_factory_fx = { error: '/x/factory: Permission denied (os error 13)' }; });
  await button.click();
  await answer(page);
  await statusIs(page, '/x/factory: Permission denied (os error 13)');
  assert.ok(!(await button.isDisabled()));
  assert.equal(await page.locator('.busy-overlay').count(), 0);
  await page.clearLog();
  await button.click();
  await cancel(page);
  assert.equal((await sent(page, 'rebuild_factory_fx')).length, 0);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('failures: each on its channel under its title, the lists unchanged', async () => {
  const page = await started();
  const fail = (name, text) => page.evaluate(([n, t]) => { window.__replies[n] = { error: t }; }, [name, text]);
  const notice = async () => { await waitTop(page); const t = await top(page); await page.locator('.modal-overlay').last().locator('.modal-foot .primary').click(); return [t.title, t.message]; };
  await fail('save_fxpreset', 'too long');
  await fail('create_fx_folder', 'folder exists');
  await fail('rename_fxpreset', 'too many presets with that name');
  await fail('delete_fxpreset', 'gone: No such file or directory (os error 2)');
  await fail('rename_fx_folder', 'a folder of that name exists');
  await fail('delete_fx_folder', 'Pads: Directory not empty (os error 39)');
  await page.clearLog();

  await page.locator('.fxp-save').click();
  await answer(page, 'X');
  await answer(page, '');
  await statusIs(page, 'too long');
  await page.locator('.pb-newfolder').click();
  await answer(page, 'New');
  await statusIs(page, 'folder exists');

  await (await rowOf(page, 'Pad Verb')).focus();
  await page.keyboard.press('F2');
  await answer(page, 'Other');
  assert.deepEqual(await notice(), ['Could not rename the preset', 'too many presets with that name']);
  await (await rowOf(page, 'Pad Verb')).focus();
  await page.keyboard.press('Delete');
  await answer(page);
  assert.deepEqual(await notice(), ['Could not delete the preset', 'gone: No such file or directory (os error 2)']);
  await folder(page, 'Users/Pads').click({ button: 'right' });
  await page.locator('.ctx-menu .ctx-item', { hasText: 'Rename folder…' }).click();
  await answer(page, 'Q');
  assert.deepEqual(await notice(), ['Could not rename the folder', 'a folder of that name exists']);
  await folder(page, 'Users/Pads').click({ button: 'right' });
  await page.locator('.ctx-menu .ctx-item.danger').click();
  await answer(page);
  assert.deepEqual(await notice(), ['Could not delete Pads', 'Pads: Directory not empty (os error 39)']);
  assert.equal(await page.locator('.modal-overlay').count(), 1);
  // Nothing was listed again.
  assert.equal((await page.commands('list_fxpresets')).length, 0);
  assert.ok(await (await rowOf(page, 'Pad Verb')).count());
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
