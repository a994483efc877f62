// The Settings dialog's SoundFonts row, the Guitar Rig panel's "Load IR…" key and the
// cabinet reload at the page's start, with the recording fake backend in headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, openPage } from './support/browser.js';
import { startedPage, waitStatus, invokes, withAnswers } from './support/sources.js';
import { initialPatch } from '../src/initial-patch.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

const FONTS = [
  { file: 'A.sf2', name: 'A', error: '', presets: [{ name: 'x', bank: 0, program: 0, family: 'Piano' },
    { name: 'y', bank: 0, program: 1, family: 'Piano' }] },
  { file: 'B.sf3', name: 'B', error: '', presets: [{ name: 'z', bank: 0, program: 2, family: 'Organ' }] },
  { file: 'C.sf2', name: 'C', error: 'C.sf2: truncated', presets: [] },
];

async function fixture(replies) {
  const page = await openPage(env, { path: '/test/fixtures/sources.html', backend: { replies } });
  await page.waitForFunction(() => window.sourcesReady === true);
  return page;
}

async function mountRow(page) {
  await page.evaluate(async () => {
    const row = window.sources.row.buildSoundFontsRow();
    document.body.append(row);
    await row.ready;
  });
}

const rowView = (page) => page.evaluate(() => ({
  path: document.querySelector('.sf-folder-path').textContent,
  tip: document.querySelector('.sf-folder-path').dataset.help,
  info: document.querySelector('.sf-folder-info').textContent,
}));

test('SoundFonts row: the folder and what it holds; Folder… sets and refreshes', async () => {
  const page = await fixture({ soundfont_folder: '/home/u/.local/share/moravox/soundfonts', soundfont_list: [] });
  await mountRow(page);
  assert.deepEqual(await rowView(page), { path: '/home/u/.local/share/moravox/soundfonts',
    tip: '/home/u/.local/share/moravox/soundfonts', info: 'No SoundFonts in this folder.' });

  // A cancelled pick changes nothing; a chosen folder is set, then the row reads again.
  await page.evaluate(() => { window.__replies.pick_folder = null; });
  await page.clearLog();
  await page.locator('.sf-folder-key').click();
  await page.waitForTimeout(100);
  assert.deepEqual(await invokes(page, ['pick_folder', 'soundfont_set_folder', 'soundfont_list']),
    [['pick_folder', { start: '/home/u/.local/share/moravox/soundfonts' }]]);
  await page.evaluate((fonts) => {
    Object.assign(window.__replies, { pick_folder: '/media/fonts', soundfont_set_folder: null,
      soundfont_list: fonts, soundfont_folder: '/media/fonts' });
  }, FONTS);
  await page.clearLog();
  await page.locator('.sf-folder-key').click();
  await page.waitForFunction(() => document.querySelector('.sf-folder-info').textContent !== 'No SoundFonts in this folder.');
  assert.deepEqual(await rowView(page), { path: '/media/fonts', tip: '/media/fonts', info: '3 SoundFonts, 3 presets' });
  assert.deepEqual((await invokes(page, ['pick_folder', 'soundfont_set_folder', 'soundfont_folder', 'soundfont_list']))
    .map(([n, a]) => (n === 'soundfont_set_folder' ? [n, a] : n)),
  ['pick_folder', ['soundfont_set_folder', { path: '/media/fonts' }], 'soundfont_folder', 'soundfont_list']);
  // The shared list now holds the fresh read.
  assert.equal(await page.evaluate(() => window.sources.list.keptSoundFontList().length), 3);

  // A refused folder shows its text; a failed folder read shows an empty path.
  await page.evaluate(() => { window.__replies.soundfont_set_folder = { error: 'not a folder' }; });
  await page.locator('.sf-folder-key').click();
  await waitStatus(page, 'not a folder', '.status-line');
  await page.evaluate(() => { window.__replies.soundfont_folder = { error: 'no settings' }; });
  await mountRow(page);
  assert.equal(await page.evaluate(() => document.querySelectorAll('.sf-folder-path')[1].textContent), '');
  await page.context().close();
});

test('SoundFonts row: Build patches reports the count and the first error, and drops the kept patch list', async () => {
  const page = await fixture({ soundfont_folder: '/f', soundfont_list: FONTS,
    soundfont_build: { delayMs: 150, value: { banks: 0, written: 40, errors: ['A.sf2: preset 3 has no playable samples',
      'B.sf3: bad'], mappedPerPatch: 0, outDir: '' } } });
  await mountRow(page);
  await page.locator('.sf-build-key').click();
  await waitStatus(page, 'Building the SoundFont patches…', '.status-line');
  assert.equal(await page.locator('.sf-build-key').isDisabled(), true);
  await waitStatus(page, '40 SoundFont patches in Users / Soundfonts — A.sf2: preset 3 has no playable samples', '.status-line');
  assert.equal(await page.locator('.sf-build-key').isDisabled(), false);
  assert.deepEqual(await page.evaluate(() => window.hookCalls), ['forgetPatchList', 'built 40']);
  assert.equal(await page.locator('.sf-build-key').getAttribute('data-help'),
    'Make a Moravox patch for every preset of every SoundFont, in the patch browser under Users / Soundfonts.');

  // No errors: the count alone; a failure: its text, and the key comes back.
  await page.evaluate(() => { window.__replies.soundfont_build = { banks: 0, written: 1, errors: [], mappedPerPatch: 0, outDir: '' }; });
  await page.locator('.sf-build-key').click();
  await waitStatus(page, '1 SoundFont patches in Users / Soundfonts', '.status-line');
  await page.evaluate(() => { window.__replies.soundfont_build = { error: 'cannot create the bank root' }; });
  await page.locator('.sf-build-key').click();
  await waitStatus(page, 'cannot create the bank root', '.status-line');
  assert.equal(await page.locator('.sf-build-key').isDisabled(), false);
  assert.deepEqual(await page.evaluate(() => window.hookCalls), ['forgetPatchList', 'built 40', 'forgetPatchList', 'built 1']);
  await page.context().close();
});

test('SoundFont list cache: a failed read shows its text and keeps an empty list that later cached reads answer', async () => {
  const page = await fixture({ soundfont_list: { error: 'cannot list' } });
  const got = await page.evaluate(async () => {
    const l = window.sources.list;
    const first = await l.cachedSoundFontList();
    window.__replies.soundfont_list = [{ file: 'a.sf2', name: 'a', presets: [], error: '' }];
    const cached = await l.cachedSoundFontList();
    const fresh = await l.readSoundFontList();
    return [first.length, cached.length, fresh.length,
      window.__log.filter((e) => e.name === 'soundfont_list').length, document.querySelector('.status-line').textContent];
  });
  assert.deepEqual(got, [0, 0, 1, 2, 'cannot list']);
  await page.context().close();
});

test('the Settings dialog holds the SoundFonts row', async () => {
  const page = await startedPage(env, structuredClone(initialPatch), { soundfont_folder: '/f', soundfont_list: FONTS,
    list_audio_devices: ['Default'], list_midi_inputs: [], audio_options: null });
  await page.keyboard.press('F3');
  await page.locator('.settings-dialog .soundfonts-row').waitFor();
  await page.waitForFunction(() => document.querySelector('.sf-folder-info')?.textContent === '3 SoundFonts, 3 presets');
  assert.equal(await page.locator('.soundfonts-row .setting-label').textContent(), 'SoundFonts');
  await page.context().close();
});

// ---- the cabinet impulse response ----------------------------------------------------------

const cabValues = (page) => page.evaluate(() => [...document.querySelectorAll('.fx-mod-amp select')]
  .filter((s) => [...s.options].some((o) => o.value === 'user')).map((s) => s.value));

test('Load IR…: a cancelled pick does nothing; a loaded file is stored, set and shown; a failure says why', async () => {
  const patch = structuredClone(initialPatch);
  patch.fx.ampOn = true;
  const page = await startedPage(env, patch, { pick_ir_file: null });
  const key = page.locator('.fx-mod-amp .load-ir');
  assert.equal(await key.getAttribute('data-help'), 'Load a cabinet impulse response (.wav)');
  assert.equal(await page.evaluate(() => document.querySelector('.fx-mod-amp [data-param="fxAmpCab"]')
    .nextElementSibling?.classList.contains('load-ir')), true, 'beside the cabinet selector');
  await page.clearLog();
  await key.click();
  await page.waitForTimeout(150);
  assert.deepEqual(await invokes(page, ['load_amp_ir', 'set_text_param']), []);
  assert.equal(await page.evaluate(() => localStorage.getItem('moravox.ampIrPath')), null);

  await page.evaluate(() => { window.__replies.pick_ir_file = { error: 'no portal' }; });
  await key.click();
  await page.waitForTimeout(100);
  assert.deepEqual(await invokes(page, ['load_amp_ir']), []);

  await page.evaluate(() => {
    window.__replies.pick_ir_file = '/ir/My "Cab".wav';
    window.__replies.load_amp_ir = 'My "Cab".wav: 48000 Hz, 1 channel, 0.50 s';
  });
  await key.click();
  await waitStatus(page, 'Cabinet loaded: My "Cab".wav: 48000 Hz, 1 channel, 0.50 s');
  assert.deepEqual(await invokes(page, ['load_amp_ir', 'set_text_param']), [
    ['load_amp_ir', { path: '/ir/My "Cab".wav' }],
    ['set_text_param', { name: 'ampIrPath', value: '/ir/My "Cab".wav' }],
    ['set_text_param', { name: 'fxAmpCab', value: 'user' }]]);
  assert.equal(await page.evaluate(() => localStorage.getItem('moravox.ampIrPath')), JSON.stringify('/ir/My "Cab".wav'));
  const values = await cabValues(page);
  assert.ok(values.length >= 1);
  assert.deepEqual(values, values.map(() => 'user'));

  await page.evaluate(() => { window.__replies.load_amp_ir = { error: 'not a WAV file' }; });
  await page.clearLog();
  await key.click();
  await waitStatus(page, 'Cannot load that impulse response: not a WAV file');
  assert.deepEqual(await invokes(page, ['set_text_param']), []);
  await page.context().close();
});

test('page start: a user cabinet with no path in the patch reloads the stored one; other cabinets only keep it', async () => {
  const cases = [
    // [ampCab, ampIrPath in the patch, stored, expected load, stored after]
    ['user', '', '/ir/kept.wav', '/ir/kept.wav', '/ir/kept.wav'],
    ['user', '/ir/patch.wav', '/ir/kept.wav', '/ir/patch.wav', '/ir/patch.wav'],
    ['v30', '/ir/patch.wav', null, null, '/ir/patch.wav'],
    ['user', '', null, null, null],
  ];
  for (const [cab, inPatch, stored, load, after] of cases) {
    const patch = structuredClone(initialPatch);
    patch.fx.ampCab = cab;
    if (inPatch) patch.fx.ampIrPath = inPatch; else delete patch.fx.ampIrPath;
    const storage = stored ? { 'moravox.ampIrPath': JSON.stringify(stored) } : {};
    const page = await startedPage(env, patch, { load_amp_ir: { error: 'gone' } }, storage);
    const loads = (await invokes(page, ['load_amp_ir'])).map(([, a]) => a.path);
    assert.deepEqual(loads, load ? [load] : [], `${cab} ${inPatch} ${stored}`);
    assert.equal(await page.evaluate(() => localStorage.getItem('moravox.ampIrPath')), after && JSON.stringify(after));
    assert.equal(await page.evaluate(() => document.querySelector('.footer .muted').textContent.includes('gone')), false);
    await page.context().close();
  }
});
