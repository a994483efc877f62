// The soundbank import dialog, the files dropped on the window and the patch browser's
// soundbank buttons and folder-menu entries, on the real page with the recording fake
// backend, in headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { installAnswers, openBrowser, openPage, pageStarted } from './support/browser.js';
import { makeListing } from './support/library-fixture.js';
import { recordTranslate, strayTexts } from './support/record-translate.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

const XSS = '<img src=x onerror="window.__xss=1">';
const LISTING = makeListing(120);
// A tiny PNG (1 × 1), as an export writes covers.
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==';
const BANK = { path: '/tmp/Night.mor', name: 'Night Pads', description: 'Soft pads\nfor late sets', legal: null,
  count: 12, author: 'Ada', cover: PNG };
const TERMS = 'Use live only.\nNo resale.';

// After an import the listing holds the new bank's folder.
const IMPORTED = [...LISTING, { path: '/data/patches/Users/Night Pads/P1.moravox', name: 'Imported One', category: 'Night Pads',
  mood: '', designer: '', bank: 'Users/Night Pads', slot: 0, folder: 'Night Pads', owned: true, flags: 0 }];

async function started({ bank = BANK, replies = {} } = {}) {
  const page = await openPage(env, {
    backend: { replies: { list_morpatches: LISTING, list_user_folders: ['Pads'], inspect_mor: bank,
      import_mor: { bank: bank.name, owner: '', written: 12, categories: ['Pad'] }, ...replies } },
  });
  await pageStarted(page);
  await page.clearLog();
  return page;
}

const status = (page) => page.evaluate(() => document.querySelector('.footer .muted')?.textContent ?? '');
const calls = async (page, name) => (await page.commands(name)).map((c) => c.args);
const drop = (page, paths) => page.evaluate((p) => window.__emit('file-drop', { paths: p, position: { x: 5, y: 5 } }), paths);
const openImport = (page, path) => page.evaluate(async (p) => {
  const m = await import('/src/library.js');
  await m.openSoundbankImport(p);
}, path);
const summary = (page) => page.evaluate(() => {
  const q = (c) => document.querySelector(`.mor-import ${c}`);
  return {
    title: q('.modal-title')?.textContent,
    name: q('.mor-import-name')?.textContent,
    author: q('.mor-import-author')?.textContent ?? null,
    count: q('.mor-import-count')?.textContent,
    cover: q('.mor-import-cover')?.getAttribute('src') ?? null,
    description: q('.mor-import-description')?.textContent ?? null,
    password: q('.mor-password') && [q('.mor-password').type, q('.mor-password').placeholder, q('.mor-password').autocomplete],
    legal: q('.mor-legal-block') ? [...q('.mor-legal-block').children].map((c) => c.textContent) : null,
  };
});
const importDisabled = (page) => page.locator('.mor-import .mor-go').isDisabled();

test('a file that is not a soundbank gives the message; no file chosen ends quietly; a failed picker is toasted', async () => {
  const page = await started({ replies: { inspect_mor: { error: 'the file does not begin with MORAVOX-BANK' }, pick_mor_file: '/tmp/x.mor' } });
  await openImport(page, null);
  assert.deepEqual(await calls(page, 'inspect_mor'), [{ path: '/tmp/x.mor' }]);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.mor-refused .modal-title, .mor-refused p, .mor-refused button:not(.modal-x)')]
    .map((e) => e.textContent)), ['Not a Moravox soundbank', 'This file cannot be imported: the file does not begin with MORAVOX-BANK', 'OK']);
  await page.locator('.mor-refused .btn').click();
  assert.equal(await page.locator('.modal-overlay').count(), 0);

  for (const [reply, toast] of [[null, ''], [{ error: 'no portal answers here' }, 'no portal answers here']]) {
    await page.evaluate((r) => { window.__replies.pick_mor_file = r; document.querySelector('.footer .muted').textContent = ''; }, reply);
    await page.clearLog();
    await openImport(page, null);
    assert.deepEqual(await calls(page, 'inspect_mor'), []);
    assert.equal(await page.locator('.modal-overlay').count(), 0);
    assert.equal(await status(page), toast);
  }
  await page.context().close();
});

test('the summary lines; a bank without a statement imports once a password is typed; Enter; the browser moves', async () => {
  const page = await started({ replies: { pick_mor_file: null } });
  await page.keyboard.press('F2');
  await page.locator('.pb-root[data-ready]').waitFor();
  await page.locator('.pb-import').click();
  await page.evaluate(() => { window.__replies.pick_mor_file = '/tmp/Night.mor'; });
  assert.equal(await page.locator('.mor-import').count(), 0, 'the picker answered null the first time');
  await page.locator('.pb-import').click();
  await page.locator('.mor-import').waitFor();
  assert.deepEqual(await summary(page), {
    title: 'Import soundbank', name: 'Night Pads', author: 'by Ada', count: '12 patches · will be added to Users › Night Pads',
    cover: PNG, description: 'Soft pads\nfor late sets', password: ['password', 'Password', 'off'], legal: null,
  });
  assert.equal(await importDisabled(page), true);
  await page.locator('.mor-import .mor-password').fill('   ');
  assert.equal(await importDisabled(page), true, 'a blank password is no password');
  await page.locator('.mor-import .mor-password').press('Enter');
  assert.deepEqual(await calls(page, 'import_mor'), []);
  await page.locator('.mor-import .mor-password').fill(' pw ');
  assert.equal(await importDisabled(page), false);

  await page.evaluate((listing) => { window.__replies.list_morpatches = listing; }, IMPORTED);
  await page.locator('.mor-import .mor-password').press('Enter');
  await page.waitForFunction(() => !document.querySelector('.mor-import'));
  assert.deepEqual(await calls(page, 'import_mor'), [{ path: '/tmp/Night.mor', password: ' pw ', approved: null }]);
  await page.waitForFunction(() => document.querySelector('.pb-tree-row.selected')?.dataset.path === 'Users/Night Pads');
  assert.equal(await status(page), 'Imported 12 patches from Night Pads');
  await page.context().close();
});

test('a statement must be approved, a second press withdraws it; approved is the text as inspected; a refusal stays', async () => {
  const page = await started({ bank: { ...BANK, legal: TERMS, author: '', description: '  ', cover: null } });
  await drop(page, ['/tmp/readme.txt', '/tmp/Night.MOR']);
  await page.locator('.mor-import').waitFor();
  assert.deepEqual(await calls(page, 'inspect_mor'), [{ path: '/tmp/Night.MOR' }]);
  const s = await summary(page);
  assert.equal(s.author, null);
  assert.equal(s.description, null);
  assert.equal(s.cover, null);
  assert.deepEqual(s.legal, ['Legal statement', TERMS,
    'This soundbank comes with terms of use. Read them, then click I approve to import it.', 'I approve']);
  const approve = page.locator('.mor-import .mor-approve');
  await page.locator('.mor-import .mor-password').fill('pw');
  const states = [];
  for (let i = 0; i < 3; i++) {
    states.push([await approve.textContent(), await importDisabled(page)]);
    await approve.click();
  }
  assert.deepEqual(states, [['I approve', true], ['✓ Approved', false], ['I approve', true]]);
  assert.equal(await approve.textContent(), '✓ Approved');
  await page.locator('.mor-import .mor-password').fill('');
  assert.equal(await importDisabled(page), true);
  await page.locator('.mor-import .mor-password').fill('wrong');

  await page.evaluate(() => { window.__replies.import_mor = { error: 'wrong password, or the bank is damaged' }; });
  await page.locator('.mor-import .mor-go').click();
  await page.waitForFunction(() => document.querySelector('.mor-import .mor-error')?.hidden === false);
  assert.equal(await page.locator('.mor-import .mor-error').textContent(), 'wrong password, or the bank is damaged');
  assert.deepEqual(await calls(page, 'import_mor'), [{ path: '/tmp/Night.MOR', password: 'wrong', approved: TERMS }]);
  assert.equal(await importDisabled(page), false);
  assert.equal(await page.locator('.busy-overlay').count(), 0);
  await page.context().close();
});

test('a header holding markup is shown as text; covers other than plain JPEG or PNG base64 are not shown', async () => {
  const covers = [
    [PNG, true],
    ['data:image/jpeg;base64,/9j/4AAQSkZJRg==', true],
    ['data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciLz4=', false],
    ['javascript:window.__xss=2', false],
    ['data:image/png;base64,iVBOR" onerror="window.__xss=3', false],
    ['data:image/png;base64,', false],
    ['DATA:image/png;base64,iVBORw0KGgo=', false],
    ['data:text/html;base64,PGI+aGk8L2I+', false],
  ];
  for (const [cover, shown] of covers) {
    const page = await started({ bank: { ...BANK, name: XSS, author: XSS, description: XSS, legal: XSS, cover } });
    await openImport(page, '/tmp/x.mor');
    await page.locator('.mor-import').waitFor();
    const s = await summary(page);
    assert.equal(s.cover, shown ? cover : null, cover);
    if (cover === PNG) {
      assert.equal(s.name, XSS);
      assert.equal(s.author, `by ${XSS}`);
      assert.equal(s.count, `12 patches · will be added to Users › ${XSS}`);
      assert.equal(s.description, XSS);
      assert.equal(s.legal[1], XSS);
      assert.equal(await page.locator('.mor-import img').count(), 1, 'only the cover is a picture');
    }
    assert.equal(await page.evaluate(() => window.__xss ?? null), null);
    await page.context().close();
  }
});

test('the browser\'s buttons and folder menu open the dialogs; a stray drop gives the hint only while the browser is open', async () => {
  const page = await started({ replies: { default_export_dir: '/data/patches/exports' } });
  await drop(page, ['/tmp/notes.txt']);
  assert.ok(!(await status(page)).includes('Drop a .mor'));
  await page.keyboard.press('F2');
  await page.locator('.pb-root[data-ready]').waitFor();
  await drop(page, ['/tmp/notes.txt', '/tmp/cover.png']);
  assert.equal(await status(page), 'Drop a .mor soundbank to import it');
  await drop(page, []);

  // The folder menu: a user folder exported whole, then the import entry.
  const inPads = LISTING.filter((e) => e.owned && (e.folder === 'Pads' || e.folder.startsWith('Pads/')));
  await page.locator('.pb-tree-row[data-path="Users/Pads"]').click({ button: 'right' });
  await page.locator('.ctx-item', { hasText: 'Export as soundbank (.mor)…' }).click();
  await page.locator('.mor-export').waitFor();
  assert.equal(await page.locator('.mor-export .mor-name').inputValue(), 'Pads');
  assert.equal(await page.locator('.mor-export .mor-intro').textContent(),
    `${inPads.length} patches will be packed into one encrypted .mor soundbank.`);
  assert.equal(await page.locator('.mor-export .mor-password').isDisabled(), false, 'owned patches are a user export');
  await page.locator('.mor-export .mor-cancel').click();

  await page.evaluate(() => { window.__replies.pick_mor_file = '/tmp/Night.mor'; });
  await page.locator('.pb-tree-row[data-path="Users/Pads"]').click({ button: 'right' });
  await page.locator('.ctx-item', { hasText: 'Import a soundbank (.mor)…' }).click();
  await page.locator('.mor-import').waitFor();
  assert.deepEqual(await calls(page, 'pick_mor_file'), [{}]);
  await page.locator('.mor-import .mor-cancel').click();

  // A factory category from the bar: the passwords give way to the built-in key.
  await page.locator('.pb-tree-row[data-path="Bass"]').click();
  await page.locator('.pb-export').click();
  await page.locator('.mor-export').waitFor();
  assert.equal(await page.locator('.mor-export .mor-name').inputValue(), 'Bass');
  assert.equal(await page.locator('.mor-export .mor-password').isDisabled(), true);
  assert.deepEqual(page.errors.filter((e) => !e.includes('favicon')), []);
  await page.context().close();
});

test('in German every text of both dialogs goes through the tables, none handed over translated already', async () => {
  const page = await openPage(env, {
    prepare: recordTranslate,
    backend: { storage: { 'moravox.lang': '"de"' }, replies: { default_export_dir: '/data/patches/exports',
      inspect_mor: { ...BANK, legal: TERMS }, pick_image_file: null } },
  });
  await pageStarted(page);
  await page.evaluate(async () => {
    const m = await import('/src/library.js');
    await m.openExportDialog({ name: 'Meine Bank', paths: ['/a.moravox'], factory: true });
  });
  assert.equal(await page.locator('.mor-export .modal-title').textContent(), 'Soundbank exportieren');
  await page.locator('.mor-export .mor-legal-on').check();
  await page.locator('.mor-export .mor-go').click();
  assert.equal(await page.locator('.mor-export .mor-error').textContent(),
    'Schreiben Sie die rechtliche Erklärung oder entfernen Sie den Haken.');
  await page.locator('.mor-export .mor-cancel').click();
  await page.evaluate(async () => {
    const m = await import('/src/library.js');
    await m.openSoundbankImport('/tmp/Night.mor');
  });
  await page.locator('.mor-import .mor-approve').click();
  assert.equal(await page.locator('.mor-import .mor-approve').textContent(), '✓ Zugestimmt');
  assert.deepEqual(await strayTexts(page), []);
  await page.context().close();
});
