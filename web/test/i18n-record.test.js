// Every text the real page hands to translate, recorded in headless Chromium while every
// panel, tab, dialog and menu there is gets opened, must be a key the extractor finds in
// the source: a text that reaches translate any other way would have no translations.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, openPage, pageStarted } from './support/browser.js';
import { makeListing } from './support/library-fixture.js';
import { extractKeys } from '../tools/i18n-keys.js';
import { initialPatch } from '../src/initial-patch.js';
import { recordTranslate } from './support/record-translate.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
async function closeDialogs(page) {
  while (await page.locator('.modal-overlay').count()) {
    await page.keyboard.press('Escape');
    await settle(page);
  }
}

test('every text translated while the page is walked through is an extracted key', async () => {
  const listing = makeListing(40);
  const page = await openPage(env, {
    prepare: recordTranslate,
    backend: { replies: { get_params: initialPatch, list_morpatches: listing, list_user_folders: ['Pads'],
      load_morpatch: JSON.stringify({ patchName: 'x', mods: [] }), list_wavetables: [], soundfont_list: [] } },
  });
  await pageStarted(page);
  await settle(page);
  // The oscillators' wavetable and SoundFont browsers.
  for (const key of ['WT', 'SF']) {
    await page.evaluate((k) => [...document.querySelectorAll('.osc-src-key')].find((b) => b.textContent === k).click(), key);
    await page.locator('.modal-overlay').waitFor();
    await settle(page);
    await closeDialogs(page);
  }
  // Tabs of the panels.
  for (const tab of await page.locator('.tab-key, [role="tab"]').all()) {
    if (await tab.isVisible()) { await tab.click(); await settle(page); }
  }
  // The language menu.
  await page.locator('.lang-btn').click();
  await page.keyboard.press('Escape');
  // Every dialog of the title bar.
  for (const key of ['F1', 'F3', 'F4', 'F10']) {
    await page.keyboard.press(key);
    await settle(page);
    await closeDialogs(page);
  }
  await page.locator('.midi-open').click();
  await settle(page);
  await closeDialogs(page);
  // The patch browser with a row's menu and a folder's menu.
  await page.keyboard.press('F2');
  await page.locator('.pb-root[data-ready]').waitFor();
  const row = page.locator('.pb-list .pb-row').first();
  await row.click();
  await settle(page);
  await row.click({ button: 'right' });
  await settle(page);
  await page.keyboard.press('Escape');
  await settle(page);
  // An own patch's menu, its rename and delete dialogs, and the Users folder's menu (the
  // Escape that closes a menu closes the dialog under it too).
  if (!await page.locator('.pb-root[data-ready]').count()) await page.keyboard.press('F2');
  await page.locator('.pb-root[data-ready]').waitFor();
  await page.locator('.pb-tree-row[data-path="Users"]').click();
  await settle(page);
  const own = page.locator('.pb-list .pb-row').first();
  for (const item of ['Rename…', 'Delete…', 'Move to category…']) {
    await own.click({ button: 'right' });
    await page.locator('.ctx-item', { hasText: item }).click();
    await page.locator('.modal-overlay').nth(1).waitFor();
    await settle(page);
    await page.keyboard.press('Escape');
    await settle(page);
  }
  await page.locator('.pb-tree-row[data-path="Users"]').click({ button: 'right' });
  await settle(page);
  await page.keyboard.press('Escape');
  await settle(page);
  await closeDialogs(page);
  // The save dialog's new folder question.
  await page.keyboard.press('F1');
  await settle(page);
  const newFolder = page.locator('.modal-overlay .btn', { hasText: 'New folder' }).first();
  if (await newFolder.count()) {
    await newFolder.click();
    await settle(page);
  }
  await closeDialogs(page);
  const keys = await page.evaluate(() => [...(globalThis.__keys ?? [])]);
  const extracted = extractKeys();
  const outside = keys.filter((k) => k !== '' && !extracted.has(k));
  assert.ok(keys.length > 100, `only ${keys.length} texts were recorded`);
  assert.deepEqual(outside, [], `texts translated that the extractor does not find:\n${outside.join('\n')}`);
  assert.deepEqual(page.errors, []);
});
