// The Save patch and Move to category dialogs, the loaded-patch record and the details
// pane, on the real page with the recording fake backend, in headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { installAnswers, openBrowser, openPage, pageStarted } from './support/browser.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

const XSS = '<img src=x onerror=alert(1)>';

// Replies that depend on the arguments, as source text: the fake backend's options travel
// as JSON.
const ANSWERS = {
  save_patch: '(a) => `/data/patches/Users/${a.folder}/${a.name}.moravox`',
  create_user_folder: '(a) => a.name',
};

async function startedPage({ loaded, params = {}, replies = {}, answers = {} } = {}) {
  const storage = loaded ? { 'moravox.loadedPatch': JSON.stringify(loaded) } : {};
  const page = await openPage(env, {
    backend: { storage, replies: { get_params: params, list_user_folders: ['Pads', 'Pads/Soft', 'Lead'] } },
  });
  await pageStarted(page);
  await installAnswers(page, { ...ANSWERS, ...answers }, replies);
  return page;
}

async function openSave(page) {
  await page.keyboard.press('F1');
  await page.locator('.save-patch').waitFor();
  // The folder answer comes after the dialog opens.
  await page.waitForFunction(() => document.querySelectorAll('.save-folder option').length > 0);
  await page.waitForTimeout(50);
}

const saveState = (page) => page.evaluate(() => ({
  intro: document.querySelector('.save-intro')?.textContent,
  name: document.querySelector('.save-name')?.value,
  folder: document.querySelector('.save-folder')?.value,
  folders: [...document.querySelectorAll('.save-folder option')].map((o) => [o.value, o.textContent]),
  mood: document.querySelector('.save-mood')?.value,
}));

const statusText = (page) => page.evaluate(() => document.querySelector('.footer .muted')?.textContent ?? '');

test('without a loaded patch: "Save your patch", the current name or "My Patch", the first folder', async () => {
  let page = await startedPage({ params: { patchName: 'Glass Keys' } });
  await openSave(page);
  let s = await saveState(page);
  assert.equal(s.intro, 'Save your patch');
  assert.equal(s.name, 'Glass Keys');
  assert.equal(s.folder, 'Pads');
  assert.equal(s.mood, 'Bright');
  // The choices in order without repeats, each shown with " / ".
  assert.deepEqual(s.folders.slice(0, 5), [['Pads', 'Pads'], ['Pads/Soft', 'Pads / Soft'], ['Lead', 'Lead'],
    ['Pad', 'Pad'], ['Ambient', 'Ambient']]);
  assert.equal(s.folders.length, 3 + 19);
  await page.context().close();

  // No name and no user folders: "My Patch" at "Pad"; a failed folder list leaves them out.
  page = await startedPage({ replies: { list_user_folders: { error: 'cannot read' } } });
  await openSave(page);
  s = await saveState(page);
  assert.equal(s.name, 'My Patch');
  assert.equal(s.folder, 'Pad');
  assert.equal(s.folders.length, 20);
  await page.context().close();
});

test('the overwrite lines for an owned and a not-owned record; a renamed sound leaves overwrite mode', async () => {
  const record = { name: 'Soft Pad', category: 'Pads/Soft', mood: 'Dreamy', owned: true, path: '/p/Soft_Pad.moravox' };
  let page = await startedPage({ loaded: record, params: { patchName: 'Soft Pad' } });
  await openSave(page);
  let s = await saveState(page);
  assert.equal(s.intro, 'Save Soft Pad (overwrites your patch)');
  assert.deepEqual([s.name, s.folder, s.mood], ['Soft Pad', 'Pads/Soft', 'Dreamy']);
  assert.deepEqual(s.folders.slice(0, 3).map((f) => f[0]), ['Pads/Soft', 'Pads', 'Lead']);
  await page.context().close();

  page = await startedPage({ loaded: { ...record, owned: false, category: 'Bass', mood: 'Odd' }, params: {} });
  await openSave(page);
  s = await saveState(page);
  assert.equal(s.intro, 'Save Soft Pad as your own copy (factory patches are not changed)');
  assert.deepEqual([s.name, s.folder, s.mood], ['Soft Pad', 'Bass', 'Bright']);
  assert.equal(s.folders[0][0], 'Bass');
  await page.context().close();

  page = await startedPage({ loaded: record, params: { patchName: 'Soft Pad 2' } });
  await openSave(page);
  s = await saveState(page);
  assert.equal(s.intro, 'Save your patch');
  assert.deepEqual([s.name, s.folder], ['Soft Pad 2', 'Pads']);
  await page.context().close();
});

test('"New folder…" makes a top-level folder on Pads and a sub-folder on Pads/Soft; cancel and blank send nothing', async () => {
  const page = await startedPage();
  await openSave(page);
  const prompt = async (answer) => {
    await page.locator('.save-new-folder').click();
    await page.locator('.modal-overlay >> nth=1').waitFor();
    const title = await page.locator('.modal-title').nth(1).textContent();
    if (answer === null) await page.keyboard.press('Escape');
    else {
      await page.locator('.modal-overlay').nth(1).locator('input').fill(answer);
      await page.keyboard.press('Enter');
    }
    await page.waitForFunction(() => document.querySelectorAll('.modal-overlay').length === 1);
    await page.waitForTimeout(50);
    return title;
  };
  await page.selectOption('.save-folder', 'Pads');
  assert.equal(await prompt('  Warm  '), 'New folder');
  assert.deepEqual((await page.commands('create_user_folder')).map((c) => c.args), [{ name: 'Warm' }]);
  assert.equal((await saveState(page)).folder, 'Warm');
  assert.equal(await statusText(page), 'Folder Warm created');

  await page.selectOption('.save-folder', 'Pads/Soft');
  assert.equal(await prompt('Airy'), 'New sub-folder');
  assert.deepEqual((await page.commands('create_user_folder')).map((c) => c.args)[1], { name: 'Pads/Soft/Airy' });
  assert.equal((await saveState(page)).folder, 'Pads/Soft/Airy');
  assert.equal(await statusText(page), 'Folder Pads/Soft/Airy created');

  await prompt(null);
  await prompt('   ');
  assert.equal((await page.commands('create_user_folder')).length, 2);
  await page.context().close();
});

test('Save sends the patch with solo -1, stores the owned record and offers the overwrite line next time', async () => {
  const page = await startedPage({ params: { patchName: 'Brass Hit', solo: 3 } });
  await openSave(page);
  await page.fill('.save-name', '   ');
  await page.locator('.save-confirm').click();
  await page.waitForTimeout(50);
  assert.equal((await page.commands('save_patch')).length, 0);
  assert.equal(await page.locator('.save-patch').count(), 1);

  await page.fill('.save-name', ' Brass Hit ');
  await page.selectOption('.save-folder', 'Lead');
  await page.selectOption('.save-mood', 'Warm');
  await page.locator('.save-name').press('Enter');
  await page.locator('.save-patch').waitFor({ state: 'detached' });
  const [call] = await page.commands('save_patch');
  assert.deepEqual([call.args.name, call.args.folder, call.args.mood], ['Brass Hit', 'Lead', 'Warm']);
  const sent = JSON.parse(call.args.paramsJson);
  assert.equal(sent.solo, -1);
  assert.equal(sent.patchName, 'Brass Hit');
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('moravox.loadedPatch')));
  assert.deepEqual(stored, { name: 'Brass Hit', category: 'Lead', mood: 'Warm', owned: true,
    path: '/data/patches/Users/Lead/Brass Hit.moravox' });
  assert.equal(await statusText(page), 'Saved Brass Hit');
  assert.equal(await page.locator('.pbar-name').textContent(), 'Brass Hit');
  assert.equal(await page.locator('.pbar').evaluate((b) => b.classList.contains('dirty')), false);

  await openSave(page);
  const s = await saveState(page);
  assert.equal(s.intro, 'Save Brass Hit (overwrites your patch)');
  assert.deepEqual([s.folder, s.mood], ['Lead', 'Warm']);
  await page.context().close();
});

test('a failed save keeps the dialog open and shows the error; without a patch the initial one is sent', async () => {
  const page = await startedPage({ replies: { save_patch: { error: 'disk full' } } });
  await openSave(page);
  await page.evaluate(async () => { (await import('/src/patch-sync.js')).setCurrentPatch(null); });
  await page.locator('.save-confirm').click();
  await page.waitForFunction(() => document.querySelector('.footer .muted')?.textContent === 'disk full');
  assert.equal(await page.locator('.save-patch').count(), 1);
  const [call] = await page.commands('save_patch');
  const sent = JSON.parse(call.args.paramsJson);
  const initial = await page.evaluate(async () => (await import('/src/initial-patch.js')).initialPatch);
  assert.deepEqual(sent, { ...initial, solo: -1 });
  assert.equal(await page.evaluate(() => localStorage.getItem('moravox.loadedPatch')), null);
  await page.context().close();
});

test('the Move dialog answers the chosen category, or nothing for Cancel, ✕, Escape and a click beside it', async () => {
  const page = await startedPage();
  const run = (how, start) => page.evaluate(async ({ how, start }) => {
    const { openMoveDialog } = await import('/src/library.js');
    const answer = openMoveDialog(start);
    const box = document.querySelectorAll('.move-category');
    const shown = box[box.length - 1].querySelector('select').value;
    if (how === 'move') {
      box[box.length - 1].querySelector('select').value = 'Organ';
      document.querySelector('.move-confirm').click();
    } else if (how === 'cancel') document.querySelector('.move-cancel').click();
    else if (how === 'x') document.querySelector('.move-category .modal-x').click();
    else if (how === 'escape') window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    else if (how === 'beside') {
      const overlay = document.querySelector('.modal-overlay');
      overlay.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    }
    const value = await answer;
    return { shown, value: value === undefined ? 'nothing' : value, open: document.querySelectorAll('.modal-overlay').length };
  }, { how, start });
  assert.deepEqual(await run('move', 'Keys'), { shown: 'Keys', value: 'Organ', open: 0 });
  assert.deepEqual(await run('cancel', 'Pads'), { shown: 'Pad', value: 'nothing', open: 0 });
  for (const how of ['x', 'escape', 'beside']) {
    assert.deepEqual(await run(how, 'Bass'), { shown: 'Bass', value: 'nothing', open: 0 }, how);
  }
  await page.context().close();
});

test('details: the entry, the bank cover and author once they arrive; a factory bank never asks', async () => {
  const cover = 'data:image/png;base64,iVBORw0KGgo=';
  const page = await startedPage({
    answers: { bank_info: `(a) => ({ name: a.bank, author: 'Ann', description: '', cover: '${cover}' })` } });
  const out = await page.evaluate(async ({ cover }) => {
    const { createDetailsPane } = await import('/src/library/details.js');
    const favs = new Set();
    const pane = createDetailsPane({ isFavourite: (e) => favs.has(e.path),
      toggleFavourite: (e) => (favs.has(e.path) ? favs.delete(e.path) : favs.add(e.path)) });
    document.body.append(pane.el);
    const texts = () => [...pane.el.children].map((c) => c.textContent);
    const empty = texts();
    const user = { path: '/u/a.moravox', name: 'Air', bank: 'Users/My Bank/Sub', designer: '', category: 'Pad', mood: 'Calm', flags: 0 };
    pane.show(user);
    const before = texts();
    await new Promise((r) => setTimeout(r, 50));
    const after = texts();
    const img = pane.el.querySelector('.details-cover img')?.getAttribute('src');
    pane.el.querySelector('.details-fav').click();
    const fav = pane.el.querySelector('.details-fav').textContent;
    pane.setParams(user, { oscs: [{ on: true, level: 1, source: 'saw' }], afilter: { on: false }, fmOn: false, ringOn: false, analogOn: false });
    const rating = [...pane.el.querySelectorAll('.details-rating > *')].map((c) => c.textContent);
    const stars = pane.el.querySelector('.details-stars').title;
    const factory = { path: '/f/b.moravox', name: 'Bass', bank: 'Factory', designer: 'Dee', category: 'Bass', mood: '' };
    pane.show(factory);
    await new Promise((r) => setTimeout(r, 50));
    return { empty, before, after, img, fav, rating, stars, factoryTexts: texts(), cover };
  }, { cover });
  assert.deepEqual(out.empty, ['Click a patch to see its details.']);
  assert.deepEqual(out.before, ['Details', 'No cover', 'Air', 'Soundbank: My Bank/Sub', '', 'Pad · Calm', '☆ Not a favourite']);
  assert.equal(out.after[4], 'by Ann');
  assert.equal(out.img, cover);
  assert.equal(out.fav, '★ Favourite');
  assert.deepEqual(out.rating, ['Complexity', '★☆☆☆☆', 'OscillatorsOSC 1 · Wave · Saw', 'Filtersnone',
    'FM and ring modulationnone', 'Effectsnone', 'Arpeggiator, sequencer and motionnone']);
  assert.equal(out.stars, 'Complexity: 1 of 5');
  assert.deepEqual(out.factoryTexts, ['Details', 'No cover', 'Bass', 'Soundbank: Factory', 'by Dee', 'Bass', '☆ Not a favourite']);
  assert.deepEqual((await page.commands('bank_info')).map((c) => c.args), [{ bank: 'Users/My Bank/Sub' }]);
  await page.context().close();
});

test('a patch named like markup shows as text in the dialogs, the details and the patch bar', async () => {
  const record = { name: XSS, category: XSS, mood: 'Calm', owned: true, path: '/p/x.moravox' };
  const page = await startedPage({ loaded: record, replies: { list_user_folders: [XSS] } });
  await page.evaluate(() => { window.__alerts = 0; window.alert = () => { window.__alerts += 1; }; });
  assert.equal(await page.locator('.pbar-name').textContent(), XSS);
  assert.equal(await page.locator('.pbar-cat').textContent(), XSS);
  await openSave(page);
  const s = await saveState(page);
  assert.equal(s.intro, `Save ${XSS} (overwrites your patch)`);
  assert.equal(s.name, XSS);
  assert.deepEqual(s.folders[0], [XSS, XSS]);
  await page.keyboard.press('Escape');
  await page.evaluate(async (name) => {
    const { createDetailsPane } = await import('/src/library/details.js');
    const pane = createDetailsPane({ bankInfo: async () => ({ author: name, cover: null }) });
    document.body.append(pane.el);
    const entry = { path: '/u/x', name, bank: `Users/${name}`, designer: '', category: name, mood: name };
    pane.show(entry);
    pane.setParams(entry, { seq: { enabled: true, name }, arp: { enabled: true, mode: name } });
    await new Promise((r) => setTimeout(r, 50));
  }, XSS);
  const detailTexts = await page.locator('.patch-details').textContent();
  assert.ok(detailTexts.includes(`by ${XSS}`) && detailTexts.includes(`Sequencer · ${XSS}`));
  await page.waitForTimeout(100);
  assert.equal(await page.locator('img[src="x"]').count(), 0);
  assert.equal(await page.evaluate(() => window.__alerts), 0);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
