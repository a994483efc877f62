// Themes in the real page under headless Chromium with the recording fake backend: the theme
// chosen at the start and stored, Bright / Dark, switching between themes leaving nothing of
// the old one behind, the Skins dialog's Apply and Escape, and the custom themes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, openPage, pageStarted } from './support/browser.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

async function started(storage = {}, prepare = undefined) {
  const page = await openPage(env, { backend: { storage }, prepare });
  await pageStarted(page);
  return page;
}

// What the look is made of right now: the root's inline custom properties, its attribute and
// colour scheme, the extra style text, and the stored choices.
const look = (page) => page.evaluate(() => {
  const root = document.documentElement;
  const vars = {};
  for (let i = 0; i < root.style.length; ++i) {
    const n = root.style[i];
    if (n.startsWith('--')) vars[n] = root.style.getPropertyValue(n);
  }
  const stored = (k) => localStorage.getItem(`moravox.${k}`);
  return {
    vars, theme: root.getAttribute('data-theme'), scheme: root.style.colorScheme,
    extra: [...document.querySelectorAll('style#skin-extra')].map((s) => s.textContent),
    materialExtra: document.querySelectorAll('style#material-extra').length,
    skin: stored('skin'), material: stored('material'), knobStyle: stored('knobStyle'),
    bodyImage: getComputedStyle(document.body).backgroundImage, bodyColour: getComputedStyle(document.body).backgroundColor,
  };
});

const choose = (page, id) => page.evaluate(async (i) => (await import('/src/themes.js')).chooseTheme(i).id, id);

test('the start shows the stored theme and stores what it shows', async () => {
  const cases = [
    // [stored settings, theme shown and stored, data-theme, its bg]
    [{}, 'tolvane', 'dark', '#04091C'],
    [{ 'moravox.skin': '"no-such-theme"' }, 'tolvane', 'dark', '#04091C'],
    [{ 'moravox.skin': 'not json' }, 'tolvane', 'dark', '#04091C'],
    [{ 'moravox.skin': '"daylight"' }, 'daylight', 'light', '#EEF1F5'],
  ];
  for (const [storage, id, scheme, bg] of cases) {
    const page = await started(storage);
    const seen = await look(page);
    assert.equal(seen.skin, JSON.stringify(id), JSON.stringify(storage));
    assert.equal(seen.theme, scheme);
    assert.equal(seen.scheme, scheme);
    assert.equal(seen.vars['--bg'], bg);
    assert.equal(seen.vars['--group-bg'] !== undefined, true);
    assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-skin')), false);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

test('Bright / Dark goes to the bright maker theme from any dark one and back from any light one, storing it', async () => {
  const cases = [
    // [starting theme, how, result]
    ['harbor', 'F5', 'tolvane-light'],
    ['daylight', 'F5', 'tolvane'],
    ['dracula', 'button', 'tolvane-light'],
    ['win11', 'button', 'tolvane'],
  ];
  for (const [from, how, to] of cases) {
    const page = await started({ 'moravox.skin': JSON.stringify(from) });
    if (how === 'F5') await page.keyboard.press('F5');
    else await page.locator('.tb-group-view .btn', { hasText: 'Bright / Dark' }).click();
    const seen = await look(page);
    assert.equal(seen.skin, JSON.stringify(to), `${from} by ${how}`);
    assert.equal(seen.theme, to === 'tolvane' ? 'dark' : 'light');
    await page.context().close();
  }
});

test('a switch leaves nothing of the theme before: no backdrop, no stale variable, one extra style text', async () => {
  const page = await started({ 'moravox.skin': '"moon"' });
  let seen = await look(page);
  assert.match(seen.bodyImage, /data:image\/svg\+xml/);
  assert.equal(seen.extra.length, 1);

  await choose(page, 'harbor');
  seen = await look(page);
  assert.equal(seen.vars['--app-bg'], undefined);
  assert.equal(seen.bodyImage, 'none');
  assert.equal(seen.bodyColour, 'rgb(8, 24, 32)', 'the page is harbor\'s bg');
  assert.deepEqual(seen.extra, []);

  // Between two themes with extra text only the new one stays; a variable only the old one
  // set is gone.
  await choose(page, 'tcblack');
  await choose(page, 'matrix');
  seen = await look(page);
  assert.equal(seen.extra.length, 1);
  assert.match(seen.extra[0], /#00FF41/);
  assert.doesNotMatch(seen.extra[0], /text-shadow: none/);
  await choose(page, 'classic');
  seen = await look(page);
  assert.equal(seen.vars['--accent-soft'], undefined, 'classic sets no accent-soft and matrix\'s is gone');
  assert.equal(seen.vars['--gap'], '4px');
  // The knob glow sizes are not part of a look and survive the switches.
  assert.ok(await page.evaluate(() => document.documentElement.style.getPropertyValue('--glow-blur') !== ''));
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the Skins dialog: glass then original shows and, on Apply, stores original with the theme\'s own plates', async () => {
  const page = await started({ 'moravox.skin': '"nord"' });
  const nord = await look(page);
  await page.keyboard.press('F10');
  const dialog = page.locator('.modal.modal-skins');
  await dialog.waitFor();
  assert.equal(await dialog.locator('.swatch').count(), 89);
  assert.equal(await dialog.locator('.swatch.selected .swatch-name').textContent(), 'Nord');

  await dialog.locator('[data-list="material"] .material-btn[data-id="glass"]').click();
  let seen = await look(page);
  assert.match(seen.vars['--group-bg'], /rgba\(12, 22, 36, 0\.42\)$/, 'the glass plate over its layers');
  assert.equal(seen.material, null, 'a preview stores nothing');
  await dialog.locator('[data-list="material"] .material-btn[data-id="original"]').click();
  seen = await look(page);
  assert.deepEqual(seen.vars, nord.vars, 'original shows the theme\'s own and derived variables');
  assert.equal(seen.materialExtra, 0);
  assert.equal(await dialog.locator('[data-list="material"] .material-btn[data-id="original"]').getAttribute('aria-checked'), 'true');

  await dialog.locator('.btn.primary').click();
  assert.equal(await page.locator('.modal-overlay').count(), 0);
  seen = await look(page);
  assert.deepEqual([seen.skin, seen.material, seen.knobStyle], ['"nord"', '"original"', '"painted"']);
  assert.deepEqual(seen.vars, nord.vars);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the Skins dialog: whatever is picked, Escape, Cancel and the close button bring back the look and store nothing', async () => {
  const page = await started({ 'moravox.skin': '"harbor"' });
  const beforeLook = await look(page);
  for (const how of ['Escape', 'Cancel', 'close']) {
    await page.keyboard.press('F10');
    const dialog = page.locator('.modal.modal-skins');
    await dialog.waitFor();
    await dialog.locator('.swatch[data-theme="moon"]').click();
    await dialog.locator('[data-list="material"] .material-btn[data-id="glass"]').click();
    const preview = await look(page);
    assert.equal(preview.theme, 'dark');
    assert.match(preview.vars['--app-bg'], /data:image\/svg\+xml/, 'the picked theme shows at once');
    assert.match(preview.vars['--group-bg'], /rgba\(12, 22, 36, 0\.42\)$/);
    if (how === 'Escape') await page.keyboard.press('Escape');
    else if (how === 'Cancel') await dialog.locator('.btn', { hasText: 'Cancel' }).click();
    else await dialog.locator('.modal-x').click();
    assert.equal(await page.locator('.modal-overlay').count(), 0, how);
    assert.deepEqual(await look(page), beforeLook, how);
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('custom themes follow the built-in ones: a built-in id is never reached, broken entries are skipped', async () => {
  const custom = [
    { id: 'nord', name: 'Not Nord', dark: false, vars: { bg: '#FF0000' } },
    { id: 'mine', name: 'Mine', vars: { bg: '#123456', panel: '#222222', fg: '#EEEEEE' }, css: '.brand { color: #123456; }' },
    { name: 'no id', vars: { bg: '#00FF00' } },
    { id: 'novars', dark: true },
    'junk',
  ];
  const page = await started({ 'moravox.skin': '"nord"', 'moravox.customSkins': JSON.stringify(custom) });
  assert.equal((await look(page)).vars['--bg'], '#242933');
  assert.equal(await choose(page, 'mine'), 'mine');
  let seen = await look(page);
  assert.equal(seen.vars['--bg'], '#123456');
  assert.equal(seen.vars['--font-ui'], undefined, 'a custom theme gets no base variables');
  assert.equal(seen.vars['--group-bg'], 'rgb(33, 33, 33)', 'a panel darker than the page');
  assert.equal(seen.theme, 'light', 'no dark flag counts as light');
  assert.deepEqual(seen.extra, ['.brand { color: #123456; }']);
  assert.equal(await choose(page, 'novars'), 'tolvane');
  seen = await look(page);
  assert.equal(seen.skin, '"tolvane"');
  assert.equal(await page.locator('.swatch').count(), 0);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
