// The soundbank export dialog and its cover picture, on the real page with the recording
// fake backend, in headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { installAnswers, openBrowser, openPage, pageStarted } from './support/browser.js';
import { makeListing } from './support/library-fixture.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

const EXPORTS = '/data/patches/exports';
const PATHS = ['/data/patches/Users/Pads/A.moravox', '/data/patches/Users/Pads/B.moravox'];

async function started({ storage = {}, replies = {}, answers = {} } = {}) {
  const stored = Object.fromEntries(Object.entries(storage).map(([k, v]) => [`moravox.${k}`, JSON.stringify(v)]));
  const page = await openPage(env, {
    backend: { storage: stored, replies: { default_export_dir: EXPORTS, list_morpatches: makeListing(120), ...replies } },
  });
  await pageStarted(page);
  await installAnswers(page, {
    export_mor: "(a) => (a.destination || '/data/patches/exports') + '/' + a.name + '.mor'", ...answers,
  }, replies);
  await page.clearLog();
  return page;
}

// Opens the dialog as the browser's hook does; answers once it is shown (or not).
const openExport = (page, request) => page.evaluate(async (r) => {
  const m = await import('/src/library.js');
  await m.openExportDialog(r);
}, request);

const status = (page) => page.evaluate(() => document.querySelector('.footer .muted')?.textContent ?? '');
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(`moravox.${k}`)), key);
const calls = async (page, name) => (await page.commands(name)).map((c) => c.args);
const waitCalls = (page, name, n = 1) => page.waitForFunction(({ name, n }) => window.__log
  .filter((e) => e.kind === 'invoke' && e.name === name).length >= n, { name, n });
const errorLine = (page) => page.evaluate(() => {
  const e = document.querySelector('.mor-export .mor-error');
  return e && !e.hidden ? e.textContent : '';
});
const fill = async (page, values) => {
  for (const [cls, value] of Object.entries(values)) await page.locator(`.mor-export .${cls}`).fill(value);
};
const press = (page) => page.locator('.mor-export .mor-go').click();
const drop = (page, paths) => page.evaluate((p) => window.__emit('file-drop', { paths: p, position: { x: 5, y: 5 } }), paths);

test('an empty folder gives the toast and no dialog; the form from the settings and the default folder', async () => {
  let page = await started();
  await openExport(page, { name: 'Empty', paths: [], factory: false });
  assert.equal(await status(page), 'This folder has no patches to export');
  assert.equal(await page.locator('.modal-overlay').count(), 0);
  assert.deepEqual(await calls(page, 'default_export_dir'), []);
  await page.context().close();

  page = await started({ storage: { morAuthor: 'Ada Studio', morLegalOn: true, morLegalText: 'Keep it <b>fair</b>' } });
  await openExport(page, { name: 'My Soundbank', paths: PATHS, factory: false });
  const form = await page.evaluate(() => {
    const q = (c) => document.querySelector(`.mor-export .${c}`);
    const shown = (c) => !q(c).hidden && q(c).getClientRects().length > 0;
    return {
      title: document.querySelector('.mor-export .modal-title').textContent,
      intro: q('mor-intro').textContent,
      captions: [...document.querySelectorAll('.mor-export .reg-cap')].map((c) => c.textContent),
      name: q('mor-name').value,
      focused: document.activeElement === q('mor-name'),
      selected: q('mor-name').selectionEnd - q('mor-name').selectionStart,
      author: [q('mor-author').value, q('mor-author').placeholder],
      description: [q('mor-description').rows, q('mor-description').placeholder],
      passwords: [q('mor-password'), q('mor-confirm')].map((p) => [p.type, p.placeholder, p.disabled]),
      legal: [q('mor-legal-on').checked, shown('mor-legal'), q('mor-legal').value, q('mor-legal').rows, q('mor-legal').placeholder],
      check: q('mor-check').textContent,
      destination: q('mor-destination').value,
      cover: [q('mor-cover').textContent, q('mor-cover').title, shown('mor-cover-remove')],
      accepts: q('mor-cover').hasAttribute('data-accepts-picture'),
    };
  });
  assert.deepEqual(form, {
    title: 'Export soundbank',
    intro: '2 patches will be packed into one encrypted .mor soundbank.',
    captions: ['Soundbank name', 'Author', 'Description', 'Password', 'Confirm password', 'Destination folder'],
    name: 'My Soundbank',
    focused: true,
    selected: 'My Soundbank'.length,
    author: ['Ada Studio', 'Your name, or your studio’s'],
    description: [3, 'What is in this bank, who it is for…'],
    passwords: [['password', 'Password', false], ['password', 'Password again', false]],
    legal: [true, true, 'Keep it <b>fair</b>', 7, 'Terms of use: licence, what the buyer may and may not do…'],
    check: 'Attach a legal statement (the buyer must approve it to import)',
    destination: EXPORTS,
    cover: ['Cover picture (optional): click or drop',
      'Click to choose a picture, or drop one here. Square, ideally 2048 × 2048; saved at 1024 × 1024', false],
    accepts: true,
  });
  // Unticked, the statement is hidden.
  await page.locator('.mor-export .mor-legal-on').uncheck();
  assert.equal(await page.locator('.mor-export .mor-legal').isVisible(), false);
  await page.context().close();
});

test('the checks in order with their texts, then the exact export_mor arguments and the stored settings', async () => {
  const page = await started({ storage: { morExportDir: '/home/me/Banks' } });
  await openExport(page, { name: 'My Soundbank', paths: PATHS, factory: false });
  assert.equal(await page.locator('.mor-export .mor-destination').inputValue(), '/home/me/Banks');
  // Each row fixes the previous failure and meets the next check.
  const steps = [
    [{ 'mor-name': '   ' }, 'Give the soundbank a name.'],
    [{ 'mor-name': '  Night Pads  ', 'mor-password': '   ' }, 'A password is required: the bank is encrypted with it.'],
    [{ 'mor-password': ' s3cret ', 'mor-confirm': 's3cret' }, 'The two passwords differ.'],
    [{ 'mor-confirm': ' s3cret ' }, null],
  ];
  for (const [values, text] of steps) {
    await fill(page, values);
    if (text === null) {
      await page.locator('.mor-export .mor-legal-on').check();
      await fill(page, { 'mor-legal': ' \n ' });
      await press(page);
      assert.equal(await errorLine(page), 'Write the legal statement, or untick it.');
    } else {
      await press(page);
      assert.equal(await errorLine(page), text);
    }
  }
  assert.deepEqual(await calls(page, 'export_mor'), [], 'nothing is sent while a check fails');
  assert.equal(await stored(page, 'morAuthor'), null);

  await fill(page, { 'mor-legal': '  Use it live only.\n', 'mor-author': '  Ada  ', 'mor-description': '  Soft pads  ',
    'mor-destination': '  /home/me/Out  ' });
  await press(page);
  await page.waitForFunction(() => !document.querySelector('.mor-export'));
  assert.deepEqual(await calls(page, 'export_mor'), [{
    name: 'Night Pads', paths: PATHS, category: null, kind: 'user', password: ' s3cret ', description: 'Soft pads',
    legal: '  Use it live only.\n', destination: '/home/me/Out', author: 'Ada', cover: null,
  }]);
  assert.equal(await status(page), 'Exported to /home/me/Out/Night Pads.mor');
  assert.deepEqual(await Promise.all(['morLegalOn', 'morLegalText', 'morExportDir', 'morAuthor'].map((k) => stored(page, k))),
    [true, '  Use it live only.\n', '/home/me/Out', 'Ada']);
  await page.context().close();
});

test('empty fields go as null; a blank statement is not stored; a factory request sends no password', async () => {
  const page = await started({ storage: { morLegalText: 'Old terms' } });
  await openExport(page, { name: 'Factory Pads', paths: PATHS, factory: true });
  const pw = await page.evaluate(() => [...document.querySelectorAll('.mor-export .mor-password, .mor-export .mor-confirm')]
    .map((p) => [p.disabled, p.value, p.placeholder]));
  assert.deepEqual(pw, [[true, '', 'Factory patches use the built-in key'], [true, '', 'Password again']]);
  // Whatever a script put in the disabled fields is not sent.
  await page.evaluate(() => { for (const p of document.querySelectorAll('.mor-export input[type=password]')) p.value = 'typed'; });
  // A statement emptied and then unticked.
  await page.locator('.mor-export .mor-legal-on').check();
  await fill(page, { 'mor-legal': '   ', 'mor-destination': ' ' });
  await page.locator('.mor-export .mor-legal-on').uncheck();
  await press(page);
  await waitCalls(page, 'export_mor');
  const [args] = await calls(page, 'export_mor');
  assert.deepEqual(args, { name: 'Factory Pads', paths: PATHS, category: null, kind: 'factory', password: null,
    description: null, legal: null, destination: null, author: null, cover: null });
  assert.equal(await stored(page, 'morLegalText'), 'Old terms');
  assert.equal(await stored(page, 'morExportDir'), '');
  assert.equal(await stored(page, 'morLegalOn'), false);
  await page.context().close();
});

test('a failure keeps the dialog with its text and Export enabled again; the busy overlay in between', async () => {
  const page = await started();
  // A refusal that takes a while, so that the overlay shows (the fake answers at once).
  await page.evaluate(() => {
    const handler = window.webkit.messageHandlers.moravox;
    const post = handler.postMessage.bind(handler);
    handler.postMessage = (msg) => {
      if (msg.kind !== 'invoke' || msg.name !== 'export_mor') return post(msg);
      window.__log.push({ kind: 'invoke', name: msg.name, args: msg.args, t: performance.now() });
      return new Promise((_, no) => setTimeout(() => no('/data/A.moravox: No such file or directory (os error 2)'), 500));
    };
  });
  await openExport(page, { name: 'Mine', paths: PATHS, factory: false });
  await fill(page, { 'mor-password': 'pw', 'mor-confirm': 'pw' });
  await press(page);
  assert.equal(await page.locator('.mor-export .mor-go').isDisabled(), true);
  await page.locator('.busy-overlay').waitFor();
  assert.equal(await page.locator('.busy-stage').textContent(), 'Exporting the soundbank');
  assert.equal(await page.locator('.busy-pct').textContent(), '0%');
  await page.waitForFunction(() => !document.querySelector('.busy-overlay'));
  assert.equal(await errorLine(page), '/data/A.moravox: No such file or directory (os error 2)');
  assert.equal(await page.locator('.mor-export .mor-go').isDisabled(), false);
  assert.equal(await page.locator('.mor-export').count(), 1);
  await page.context().close();
});

test('Browse… asks pick_folder from the field, else the default folder, else null, and fills the answer', async () => {
  const cases = [
    { typed: '  /home/me/Banks  ', dir: EXPORTS, start: '/home/me/Banks' },
    { typed: '   ', dir: EXPORTS, start: EXPORTS },
    { typed: '', dir: { error: 'no data folder' }, start: null },
  ];
  for (const c of cases) {
    const page = await started({ replies: { default_export_dir: c.dir, pick_folder: '/picked/here' } });
    await openExport(page, { name: 'Mine', paths: PATHS, factory: false });
    await fill(page, { 'mor-destination': c.typed });
    await page.locator('.mor-export .mor-browse').click();
    await page.waitForFunction(() => document.querySelector('.mor-export .mor-destination').value === '/picked/here');
    assert.deepEqual(await calls(page, 'pick_folder'), [{ start: c.start }], JSON.stringify(c));
    await page.context().close();
  }
});

// A 3000 × 1000 picture: a red left third, a blue right third, and a centre square of four
// coloured quarters. Made in the page as PNG.
const WIDE_PNG = `(() => {
  const c = document.createElement('canvas');
  c.width = 3000; c.height = 1000;
  const g = c.getContext('2d');
  const box = (x, y, w, h, colour) => { g.fillStyle = colour; g.fillRect(x, y, w, h); };
  box(0, 0, 1000, 1000, '#ff0000'); box(2000, 0, 1000, 1000, '#0000ff');
  box(1000, 0, 500, 500, '#00ff00'); box(1500, 0, 500, 500, '#ffff00');
  box(1000, 500, 500, 500, '#ff00ff'); box(1500, 500, 500, 500, '#00ffff');
  return c.toDataURL('image/png');
})()`;

// The cover's size and its pixels at a few points, decoded from the JPEG data URL.
const coverPixels = (page) => page.evaluate(async () => {
  const img = document.querySelector('.mor-export .mor-cover-img');
  if (!img) return null;
  const url = img.src;
  const pic = new Image();
  pic.src = url;
  await pic.decode();
  const c = document.createElement('canvas');
  c.width = pic.naturalWidth; c.height = pic.naturalHeight;
  const g = c.getContext('2d');
  g.drawImage(pic, 0, 0);
  const at = (x, y) => [...g.getImageData(x, y, 1, 1).data.slice(0, 3)];
  return { jpeg: url.startsWith('data:image/jpeg;base64,'), size: [pic.naturalWidth, pic.naturalHeight],
    points: [at(4, 4), at(1019, 4), at(4, 1019), at(1019, 1019), at(256, 256), at(768, 768), at(505, 256), at(520, 256)] };
});
const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) <= 24);

test('cover: a wide picture becomes its centred square at 1024 × 1024; unreadable pictures; Remove', async () => {
  const page = await started({ replies: { pick_image_file: '/pics/wide.png' } });
  await page.evaluate((src) => { window.__replies.read_image = eval(src); }, WIDE_PNG);
  await openExport(page, { name: 'Mine', paths: PATHS, factory: false });
  await page.locator('.mor-export .mor-cover').click();
  await page.locator('.mor-export .mor-cover-img').waitFor();
  assert.deepEqual(await calls(page, 'read_image'), [{ path: '/pics/wide.png' }]);
  const px = await coverPixels(page);
  assert.equal(px.jpeg, true);
  assert.deepEqual(px.size, [1024, 1024]);
  const want = [[0, 255, 0], [255, 255, 0], [255, 0, 255], [0, 255, 255], [0, 255, 0], [0, 255, 255], [0, 255, 0], [255, 255, 0]];
  px.points.forEach((p, i) => assert.ok(near(p, want[i]), `point ${i}: ${p} is not ${want[i]}`));
  assert.equal(await page.locator('.mor-export .mor-cover-remove').isVisible(), true);

  // The prepared cover is what export_mor carries.
  const url = await page.locator('.mor-export .mor-cover-img').getAttribute('src');
  await fill(page, { 'mor-password': 'pw', 'mor-confirm': 'pw' });

  // Pictures that cannot be read keep the cover and say so.
  const unreadable = [
    'data:image/svg+xml;charset=utf-8,' + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="0" height="0"></svg>'),
    'data:image/png;base64,iVBORw0KGgo=',
    { error: '/pics/huge.png: the picture is larger than 40 MB' },
  ];
  for (const reply of unreadable) {
    await page.evaluate((r) => { window.__replies.read_image = r; }, reply);
    await page.evaluate(() => { document.querySelector('.footer .muted').textContent = ''; });
    await drop(page, ['/pics/other.PNG']);
    await page.waitForFunction(() => document.querySelector('.footer .muted').textContent !== '');
    assert.equal(await status(page), typeof reply === 'string' ? 'This picture cannot be read' : reply.error);
    assert.equal(await page.locator('.mor-export .mor-cover-img').getAttribute('src'), url);
  }
  await press(page);
  await waitCalls(page, 'export_mor');
  assert.equal((await calls(page, 'export_mor'))[0].cover, url);
  await page.context().close();

  const again = await started({ replies: { pick_image_file: '/pics/wide.png' } });
  await again.evaluate((src) => { window.__replies.read_image = eval(src); }, WIDE_PNG);
  await openExport(again, { name: 'Mine', paths: PATHS, factory: false });
  await again.locator('.mor-export .mor-cover').click();
  await again.locator('.mor-export .mor-cover-img').waitFor();
  await again.locator('.mor-export .mor-cover-remove').click();
  assert.equal(await again.locator('.mor-export .mor-cover-img').count(), 0);
  assert.equal(await again.locator('.mor-export .mor-cover').textContent(), 'Cover picture (optional): click or drop');
  assert.equal(await again.locator('.mor-export .mor-cover-remove').isVisible(), false);
  await fill(again, { 'mor-password': 'pw', 'mor-confirm': 'pw' });
  await press(again);
  await waitCalls(again, 'export_mor');
  assert.equal((await calls(again, 'export_mor'))[0].cover, null);
  await again.context().close();
});

test('drops: a picture is the cover only while the dialog is open; the highlight; the target gone with the dialog', async () => {
  const page = await started();
  await page.evaluate((src) => { window.__replies.read_image = eval(src); }, WIDE_PNG);
  await page.keyboard.press('F2');
  await page.locator('.pb-root[data-ready]').waitFor();
  // No dialog: a picture is not read, and with the browser open the hint is shown.
  await drop(page, ['/pics/wide.png']);
  assert.equal(await status(page), 'Drop a .mor soundbank to import it');
  assert.deepEqual(await calls(page, 'read_image'), []);

  await openExport(page, { name: 'Mine', paths: PATHS, factory: false });
  const lit = () => page.evaluate(() => document.querySelector('.mor-export .mor-cover').classList.contains('drop-hover'));
  await page.evaluate(() => window.__emit('file-drag-enter', { paths: ['/pics/wide.png'], position: { x: 1, y: 1 } }));
  assert.equal(await lit(), true);
  await page.evaluate(() => window.__emit('file-drag-leave', null));
  assert.equal(await lit(), false);
  await page.evaluate(() => window.__emit('file-drag-enter', { paths: ['/pics/wide.png'], position: { x: 1, y: 1 } }));
  // The first picture of the drop is taken, whatever comes before it.
  await drop(page, ['/tmp/notes.txt', '/tmp/Bank.mor', '/pics/wide.JPEG', '/pics/second.png']);
  await page.locator('.mor-export .mor-cover-img').waitFor();
  assert.deepEqual(await calls(page, 'read_image'), [{ path: '/pics/wide.JPEG' }]);
  assert.equal(await lit(), false);
  assert.deepEqual(await calls(page, 'inspect_mor'), [], 'the picture wins over the soundbank');

  // Once the dialog has gone (and the watch has looked), nothing is a picture target any more.
  const square = await page.evaluateHandle(() => document.querySelector('.mor-export .mor-cover'));
  await page.locator('.mor-export .mor-cancel').click();
  await page.waitForTimeout(650);
  assert.equal(await square.evaluate((s) => s.hasAttribute('data-accepts-picture')), false);
  await page.clearLog();
  await drop(page, ['/pics/wide.png']);
  assert.deepEqual(await calls(page, 'read_image'), []);
  assert.equal(await status(page), 'Drop a .mor soundbank to import it');
  assert.deepEqual(page.errors.filter((e) => !e.includes('favicon')), []);
  await page.context().close();
});
