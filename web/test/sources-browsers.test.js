// The wavetable and SoundFont browsers, opened from the oscillator rows of the real page
// with the recording fake backend, in headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from './support/browser.js';
import { startedPage, waitStatus, invokes, withAnswers } from './support/sources.js';
import { initialPatch } from '../src/initial-patch.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

const entries = (from, count, name, note = '') =>
  Array.from({ length: count }, (_, i) => ({ index: from + i, name: `${name} ${from + i}`, note }));

// Two Hydra folders (entry 12 in the second group of the first), one Wave folder of 52,
// nothing from the PPG.
const GROUPS = [
  { origin: 'Hydra', folder: 'Basic', name: 'Classic', entries: entries(0, 6, 'Classic') },
  { origin: 'Hydra', folder: 'Basic', name: 'Vocal', entries: entries(6, 8, 'Vocal', 'formants') },
  { origin: 'Hydra', folder: 'Digital', name: 'Bits', entries: entries(14, 3, 'Bits') },
  { origin: 'Wave', folder: 'Wave', name: 'Wave', entries: entries(100, 52, 'Wave', 'Waldorf') },
];

function patchWith(sources) {
  const p = structuredClone(initialPatch);
  sources.forEach(([source, wtName], i) => Object.assign(p.oscs[i], { source, wtName }));
  return p;
}

// load_wavetable answers the fake patch with that oscillator playing the entry.
const LOAD_WAVETABLE = `(a) => {
  const p = window.__fakePatch;
  p.oscs[a.osc - 1].source = 'wt:' + a.index;
  p.oscs[a.osc - 1].wtName = 'loaded ' + a.index;
  return JSON.parse(JSON.stringify(p));
}`;

async function openWt(page, n) {
  await page.locator('.osc-strip').nth(n - 1).locator('.osc-src-key', { hasText: 'WT' }).click();
  await page.locator('.wt-browser').waitFor();
  await page.waitForFunction(() => document.querySelector('.wt-tree')?.children.length > 0
    || document.querySelector('.wt-none'));
}

const wtView = (page) => page.evaluate(() => ({
  title: document.querySelector('.wt-browser .modal-title')?.textContent,
  folders: [...document.querySelectorAll('.wt-folder-key')].map((k) => [k.textContent, k.closest('.wt-folder').classList.contains('open')]),
  groups: [...document.querySelectorAll('.wt-group-key')].map((k) => [k.textContent, k.classList.contains('marked')]),
  entries: [...document.querySelectorAll('.wt-entry')].map((k) => k.querySelector('.wt-entry-name').textContent),
  notes: [...new Set([...document.querySelectorAll('.wt-entry-note')].map((k) => k.textContent))],
  none: document.querySelector('.wt-none')?.textContent ?? null,
  origin: document.querySelector('.wt-origin.marked')?.dataset.origin,
}));

test('wavetable browser: the noted entry\'s group, the origins, two auditions then Apply', async () => {
  const page = await startedPage(env, patchWith([['wt:12', 'Vocal 12'], ['sine', '']]),
    { list_wavetables: GROUPS });
  await withAnswers(page, { load_wavetable: LOAD_WAVETABLE });
  await openWt(page, 1);
  let v = await wtView(page);
  assert.equal(v.title, 'Wavetables — OSC 1');
  assert.equal(v.origin, 'All');
  assert.deepEqual(v.folders, [['Basic (14)', true], ['Digital (3)', false], ['Wave (52)', false]]);
  assert.equal(await page.locator('.wt-folder-key').last().getAttribute('data-help'), '52 waves');
  assert.deepEqual(v.groups, [['Classic (6)', false], ['Vocal (8)', true]]);
  assert.equal(v.entries.length, 8);
  assert.equal(await page.locator('.wt-entry').first().getAttribute('data-help'), 'Vocal 6 — formants');

  await page.locator('.wt-origin', { hasText: 'Wave' }).click();
  v = await wtView(page);
  assert.deepEqual(v.folders, [['Wave (52)', true]]);
  assert.deepEqual(v.groups, [['Wave (52)', true]]);
  assert.equal(v.entries.length, 52);
  assert.deepEqual(v.notes, ['Waldorf']);

  await page.locator('.wt-origin', { hasText: 'PPG' }).click();
  v = await wtView(page);
  assert.deepEqual(v.folders, []);
  assert.equal(v.none, 'No PPG waves in this build.');

  // A folder key closes its open folder; opening the other chooses its first group.
  await page.locator('.wt-origin', { hasText: 'All' }).click();
  await page.locator('.wt-folder-key', { hasText: 'Digital' }).click();
  v = await wtView(page);
  assert.deepEqual(v.folders, [['Basic (14)', false], ['Digital (3)', true], ['Wave (52)', false]]);
  assert.deepEqual(v.entries, ['Bits 14', 'Bits 15', 'Bits 16']);

  await page.clearLog();
  await page.locator('.wt-entry', { hasText: 'Bits 14' }).click();
  await waitStatus(page, 'OSC 1 → Bits 14 (auditioning)');
  await page.locator('.wt-entry', { hasText: 'Bits 16' }).click();
  await waitStatus(page, 'OSC 1 → Bits 16 (auditioning)');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.wt-entry.marked')].map((e) => e.dataset.index)), ['16']);
  await page.locator('.wt-browser .primary').click();
  await waitStatus(page, 'OSC 1 → Bits 16');
  await page.waitForTimeout(100);
  assert.deepEqual(await invokes(page, ['load_wavetable', 'set_text_param']),
    [['load_wavetable', { osc: 1, index: 14 }], ['load_wavetable', { osc: 1, index: 16 }]]);
  assert.equal(await page.locator('.wt-browser').count(), 0);
  const row = await page.evaluate(() => {
    const strip = document.querySelectorAll('.osc-strip')[0];
    return [strip.querySelector('.osc-wt-label').textContent,
      [...strip.querySelectorAll('.osc-src-key.on')].map((k) => k.textContent),
      document.querySelector('[data-param="osc1Source"] select').value];
  });
  assert.deepEqual(row, ['Bits 16', ['WT'], 'wt:16']);
  assert.deepEqual(page.errors.filter((e) => !e.includes('favicon')), []);
  await page.context().close();
});

test('wavetable browser: "sine" opens the first folder\'s first group; Esc restores and says "Cancelled"', async () => {
  const page = await startedPage(env, patchWith([['saw', ''], ['sine', '']]), { list_wavetables: GROUPS });
  await openWt(page, 2);
  const v = await wtView(page);
  assert.equal(v.title, 'Wavetables — OSC 2');
  assert.deepEqual(v.folders[0], ['Basic (14)', true]);
  assert.deepEqual(v.groups, [['Classic (6)', true], ['Vocal (8)', false]]);
  await page.clearLog();
  await page.keyboard.press('Escape');
  await waitStatus(page, 'Cancelled');
  assert.deepEqual(await invokes(page, ['set_text_param', 'load_wavetable']), [
    ['set_text_param', { name: 'osc2WtName', value: '' }],
    ['set_text_param', { name: 'osc2Source', value: 'sine' }]]);
  // Apply with nothing auditioned closes without the restore; a failed audition shows its
  // text and the dialog stays.
  await openWt(page, 2);
  await page.clearLog();
  await page.locator('.wt-browser .primary').click();
  await page.waitForTimeout(100);
  assert.deepEqual(await invokes(page, ['set_text_param']), []);
  await openWt(page, 2);
  await page.evaluate(() => { window.__replies.load_wavetable = { error: 'wavetable 3 does not exist' }; });
  await page.locator('.wt-entry').first().click();
  await waitStatus(page, 'wavetable 3 does not exist');
  assert.equal(await page.locator('.wt-browser .wt-entry.marked').count(), 0);
  await page.keyboard.press('Escape');
  await waitStatus(page, 'Cancelled');
  // A failing list leaves the dialog open with its error and no groups.
  await page.evaluate(() => { window.__replies.list_wavetables = { error: 'no catalogue' }; });
  await openWt(page, 2);
  await waitStatus(page, 'no catalogue');
  assert.equal((await wtView(page)).none, 'No All waves in this build.');
  await page.context().close();
});

// Two files and a broken one; the second holds the string presets and a drum kit.
const FONTS = [
  { file: 'Keys.sf2', name: 'Keys', error: '', presets: [
    { name: 'Grand', bank: 0, program: 0, family: 'Piano' }] },
  { file: 'Band.sf2', name: 'Band Set', error: '', presets: [
    { name: 'Warm Pad', bank: 0, program: 1, family: 'Pad' },
    { name: 'Strings', bank: 0, program: 48, family: 'Ensemble' },
    { name: 'Slow Str', bank: 0, program: 49, family: 'Ensemble' },
    { name: 'Choir', bank: 0, program: 52, family: 'Ensemble' },
    { name: 'Bright', bank: 0, program: 60, family: 'Strings' },
    { name: 'Drums', bank: 128, program: 5, family: 'Drums' }] },
  { file: 'Bad.sf2', name: 'Bad', error: 'Bad.sf2: not a RIFF file', presets: [] },
];

async function openSf(page, n) {
  await page.locator('.osc-strip').nth(n - 1).locator('.osc-src-key', { hasText: 'SF' }).click();
  await page.locator('.sf-browser').waitFor();
  await page.waitForFunction(() => document.querySelector('.sf-presets, .sf-empty'));
}

const sfView = (page) => page.evaluate(() => ({
  files: [...document.querySelectorAll('.sf-file')].map((f) => [f.textContent, f.classList.contains('marked'), f.classList.contains('faulty')]),
  rows: [...document.querySelector('.sf-presets').children].map((r) => (r.classList.contains('sf-family')
    ? `# ${r.textContent}` : `${r.querySelector('.sf-preset-name').textContent} ${r.querySelector('.sf-preset-number').textContent}${r.classList.contains('marked') ? ' *' : ''}`)),
  focused: document.activeElement?.classList.contains('sf-search'),
}));

test('SoundFont browser: the noted file and preset, the search, 128:005, a try and its restore', async () => {
  const page = await startedPage(env, patchWith([['saw', ''], ['sine', ''], ['sf:Band.sf2|0:49', 'Slow Str']]),
    { soundfont_list: FONTS });
  assert.equal(await page.locator('.osc-strip').nth(3).locator('.osc-src-key', { hasText: 'SF' }).count(), 0,
    'SF only on rows 1 to 3');
  assert.equal(await page.locator('.osc-strip').nth(6).locator('.osc-src-key').count(), 0, 'row 7 has no WT');
  await openSf(page, 3);
  let v = await sfView(page);
  assert.deepEqual(v.files, [['Keys', false, false], ['Band Set', true, false], ['Bad', false, true]]);
  assert.deepEqual(v.rows, ['# Pad', 'Warm Pad 0:001', '# Ensemble', 'Strings 0:048', 'Slow Str 0:049 *', 'Choir 0:052',
    '# Strings', 'Bright 0:060', '# Drums', 'Drums 128:005']);
  assert.ok(v.focused);
  assert.equal(await page.locator('.sf-search').getAttribute('placeholder'), 'Search presets…');

  await page.locator('.sf-search').fill('  STR ');
  v = await sfView(page);
  assert.deepEqual(v.rows, ['# Ensemble', 'Strings 0:048', 'Slow Str 0:049 *', '# Strings', 'Bright 0:060']);
  await page.locator('.sf-search').fill('');

  // Closing without a try sends nothing.
  await page.clearLog();
  await page.keyboard.press('Escape');
  await page.waitForTimeout(100);
  assert.deepEqual(await invokes(page, ['set_text_param']), []);

  // A try, then Cancel puts the noted name and source back.
  await openSf(page, 3);
  await page.clearLog();
  await page.locator('.sf-preset', { hasText: 'Drums' }).click();
  await waitStatus(page, 'Drums');
  assert.equal(await page.locator('.sf-preset.marked').count(), 1);
  assert.equal(await page.locator('.osc-strip').nth(2).locator('.osc-wt-label').textContent(), 'Drums');
  await page.locator('.sf-browser .btn', { hasText: 'Cancel' }).click();
  await waitStatus(page, 'Cancelled');
  assert.deepEqual(await invokes(page, ['set_text_param']), [
    ['set_text_param', { name: 'osc3WtName', value: 'Drums' }],
    ['set_text_param', { name: 'osc3Source', value: 'sf:Band.sf2|128:5' }],
    ['set_text_param', { name: 'osc3WtName', value: 'Slow Str' }],
    ['set_text_param', { name: 'osc3Source', value: 'sf:Band.sf2|0:49' }]]);
  assert.equal(await page.locator('.osc-strip').nth(2).locator('.osc-wt-label').textContent(), 'Slow Str');

  // OK keeps a try; a failed choice shows its text and the dialog stays.
  await openSf(page, 1);
  v = await sfView(page);
  assert.deepEqual(v.files[0], ['Keys', true, false], 'no noted file: the first one');
  await page.locator('.sf-preset', { hasText: 'Grand' }).click();
  await waitStatus(page, 'Grand');
  await page.clearLog();
  await page.locator('.sf-browser .primary').click();
  await page.waitForTimeout(100);
  assert.deepEqual(await invokes(page, ['set_text_param']), []);
  const lit = await page.evaluate(() => [...document.querySelectorAll('.osc-strip')[0].querySelectorAll('.osc-src-key.on')].map((k) => k.textContent));
  assert.deepEqual(lit, ['SF']);
  await page.evaluate(() => { window.__replies.set_text_param = { error: 'preset missing' }; });
  await openSf(page, 2);
  await page.locator('.sf-preset', { hasText: 'Grand' }).click();
  await waitStatus(page, 'preset missing');
  assert.equal(await page.locator('.sf-browser').count(), 1);
  assert.deepEqual(page.errors.filter((e) => !e.includes('favicon')), []);
  await page.context().close();
});

test('SoundFont browser: an empty list shows its text and no footer keys; names are set as text', async () => {
  const page = await startedPage(env, patchWith([['sine', '']]), { soundfont_list: [] });
  await openSf(page, 1);
  assert.equal(await page.locator('.sf-empty').textContent(),
    'No SoundFonts yet. Put .sf2 or .sf3 files in the SoundFonts folder (Settings → SoundFonts).');
  assert.equal(await page.locator('.sf-browser .modal-foot').count(), 0);
  await page.keyboard.press('Escape');
  const XSS = '<img src=x onerror="window.__pwned=1">';
  await page.evaluate((x) => { window.__replies.soundfont_list = [{ file: `${x}.sf2`, name: x, error: '',
    presets: [{ name: x, bank: 0, program: 0, family: x }] }]; }, XSS);
  await openSf(page, 1);
  assert.equal(await page.locator('.sf-file').textContent(), XSS);
  assert.equal(await page.locator('.sf-browser img').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
  await page.context().close();
});
