// Every text the real page hands to translate, recorded in headless Chromium while every
// panel, tab, dialog and menu there is gets opened, must be a key the extractor finds in
// the source: a text that reaches translate any other way would have no translations.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, openPage, pageStarted } from './support/browser.js';
import { makeListing } from './support/library-fixture.js';
import { extractKeys } from '../tools/i18n-keys.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

// The page's translate, rewritten on its way to the page so that it notes each key.
export async function recordTranslate(page) {
  await page.route('**/src/i18n.js', async (route) => {
    const response = await route.fetch();
    const body = (await response.text()).replace(
      'export function translate(text, params) {\n  const key = String(text);',
      'export function translate(text, params) {\n  const key = String(text);\n  (globalThis.__keys ??= new Set()).add(key);');
    await route.fulfill({ response, body });
  });
}

const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
async function closeDialogs(page) {
  while (await page.locator('.modal-overlay').count()) {
    await page.keyboard.press('Escape');
    await settle(page);
  }
}

// Known gap: texts of label tables and names from the backend still reach translate without
// being declared; the run lists them.
test('every text translated while the page is walked through is an extracted key', { todo: 'label tables not yet declared' }, async () => {
  const listing = makeListing(40);
  const page = await openPage(env, {
    prepare: recordTranslate,
    backend: { replies: { list_morpatches: listing, list_user_folders: ['Pads'],
      load_morpatch: JSON.stringify({ patchName: 'x', mods: [] }) } },
  });
  await pageStarted(page);
  await settle(page);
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
  await closeDialogs(page);
  const keys = await page.evaluate(() => [...(globalThis.__keys ?? [])]);
  const extracted = extractKeys();
  const outside = keys.filter((k) => !extracted.has(k));
  assert.ok(keys.length > 100, `only ${keys.length} texts were recorded`);
  assert.deepEqual(outside, [], `texts translated that the extractor does not find:\n${outside.join('\n')}`);
  assert.deepEqual(page.errors, []);
});
