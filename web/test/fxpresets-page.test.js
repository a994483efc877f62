// The effect-preset dialog on the real page with the recording fake backend, whose listing
// is the real program's answer for its 200 factory presets plus a few user presets, in
// headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser } from './support/browser.js';
import {
  started as startedIn, openIt, rowOf, FACTORY, U, XSS, USERS, LISTING, coll, rows, folders, folder, stored, status, count,
  menuItems, closeMenu, inFolder, sortedNames,
} from './support/fxpresets-page.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });
const started = (options) => startedIn(env, options);

test('the button in the FX cluster; folder, unit and search filters; chips; "All" and Clear; locale order', async () => {
  const page = await started({ open: false });
  const cluster = page.locator('.final-mix .fx-cluster', { has: page.locator('.fxp-open') });
  assert.equal(await cluster.locator('.fx-cluster-label').textContent(), 'FX');
  const button = cluster.locator('.controls.fxp-open-row .btn.fxp-open');
  assert.equal(await button.textContent(), 'FX Presets');
  assert.equal(await button.locator('.led.amber').count(), 1);
  assert.equal(await button.getAttribute('title'),
    'Browse 200 factory FX chains and your own: reverbs, spaces, guitar rigs, tape, and the strange ones');
  await openIt(page);
  assert.ok(await page.locator('.modal.modal-patches.modal-fxpresets .pb-wgrip').count());
  assert.equal(await page.locator('.modal-title').textContent(), 'FX Presets');
  assert.equal(await count(page), `${LISTING.length} presets`);
  assert.deepEqual((await rows(page)).map((r) => r.name), sortedNames(LISTING));

  await folder(page, 'Reverbs').click();
  assert.equal(await stored(page, 'fxPresetFolder'), 'Reverbs');
  assert.deepEqual((await rows(page)).map((r) => r.name), sortedNames(LISTING.filter((e) => inFolder(e.folder, 'Reverbs'))));
  await folder(page, 'Users/Pads').click();
  assert.deepEqual((await rows(page)).map((r) => r.name), sortedNames(USERS.slice(1)));

  // Units: every chosen one; the marks, counts and tooltips; "All" keeps units and search.
  await page.locator('.pb-chip[data-unit="delay"]').click();
  await page.locator('.pb-chip[data-unit="reverb"]').click();
  assert.deepEqual(await stored(page, 'fxPresetFilters'), ['delay', 'reverb']);
  assert.deepEqual((await rows(page)).map((r) => r.name), ['Dark Pad']);
  await page.fill('.pb-search', 'dark');
  await page.locator('.fxp-all').click();
  assert.equal(await stored(page, 'fxPresetFolder'), '');
  assert.equal(await page.inputValue('.pb-search'), 'dark');
  const both = LISTING.filter((e) => e.uses.includes('delay') && e.uses.includes('reverb')
    && [e.name, e.folder, e.mood, e.note].some((s) => s.toLowerCase().includes('dark')));
  assert.deepEqual((await rows(page)).map((r) => r.name), sortedNames(both));
  const chips = await page.evaluate(() => [...document.querySelectorAll('.pb-chip[data-unit]')].map((c) => [c.dataset.unit,
    c.textContent, c.getAttribute('title'), c.classList.contains('on'), c.getAttribute('aria-pressed'), c.classList.contains('empty')]));
  const uses = (w) => LISTING.filter((e) => e.uses.includes(w)).length;
  assert.equal(chips.length, 15);
  assert.deepEqual(chips.find((c) => c[0] === 'delay'), ['delay', 'Delay', `${uses('delay')} preset(s) use this`, true, 'true', false]);
  assert.deepEqual(chips.find((c) => c[0] === 'rig').slice(0, 4), ['rig', 'Guitar Rig', `${uses('rig')} preset(s) use this`, false]);
  for (const c of chips) assert.equal(c[5], uses(c[0]) === 0, c[0]);

  // Clear keeps folder and search; the search ignores case and finds moods and notes.
  await folder(page, 'Users').click();
  await page.locator('.fxp-clear').click();
  assert.deepEqual(await stored(page, 'fxPresetFilters'), []);
  assert.equal(await stored(page, 'fxPresetFolder'), 'Users');
  assert.deepEqual((await rows(page)).map((r) => r.name), ['Dark Pad']);
  await page.locator('.fxp-all').click();
  await page.fill('.pb-search', 'warm');
  const warm = LISTING.filter((e) => [e.name, e.folder, e.mood, e.note].some((s) => s.toLowerCase().includes('warm')));
  assert.ok(warm.some((e) => e.mood === 'Warm') && warm.some((e) => e.mood !== 'Warm'));
  assert.deepEqual((await rows(page)).map((r) => r.name), sortedNames(warm));
  assert.equal(await count(page), `${warm.length} presets`);
  await page.fill('.pb-search', 'no such preset at all');
  assert.equal(await page.locator('.pb-items .muted.pb-none').textContent(), 'No preset matches.');
  assert.equal(await count(page), '0 presets');
  assert.deepEqual(page.errors, []);
  await page.context().close();

  const empty = await started({ replies: { list_fxpresets: { error: 'listing failed' }, list_fx_folders: { error: 'no' } } });
  assert.equal(await empty.locator('.pb-items .pb-none').textContent(), 'No FX presets yet.');
  assert.equal(await status(empty), 'listing failed');
  await empty.context().close();
});

test('the folder column: counts, the user tree, carets and collapsing, menus, the two narrow layouts', async () => {
  const gone = `${U}/Gone.mvfx`;
  const fav = FACTORY[3].path;
  const page = await started({ storage: { 'moravox.fxPresetFavourites': JSON.stringify([fav, gone]) }, viewport: { width: 1400, height: 900 } });
  const factoryFolders = [...new Set(FACTORY.map((e) => e.folder))].sort((a, b) => coll.compare(a, b));
  const want = [
    ['favourites', 'Favourites (1)', '0', 'Your starred presets', ''],
    ['Users', '▾Users (4)', '0', 'Your own presets', 'pb-parent'],
    ['Users/Empty', 'Empty (0)', '1', 'Users/Empty (0)', 'pb-sub'],
    ['Users/Live', '▾Live (0)', '1', 'Users/Live (0)', 'pb-sub'],
    ['Users/Live/Set', 'Set (0)', '2', 'Users/Live/Set (0)', 'pb-sub'],
    ['Users/Pads', '▾Pads (3)', '1', 'Users/Pads (3)', 'pb-sub'],
    ['Users/Pads/Dark', 'Dark (1)', '2', 'Users/Pads/Dark (1)', 'pb-sub'],
    ...factoryFolders.map((f) => { const n = FACTORY.filter((e) => e.folder === f).length; return [f, `${f} (${n})`, '0', `${f} (${n})`, '']; }),
    [null, '+ New folder', '', 'Create a folder for your own FX presets', 'pb-newfolder'],
  ];
  assert.deepEqual((await folders(page)).map((f) => [f.key, f.text, f.depth, f.title, f.cls]), want);

  await folder(page, 'Users/Pads').locator('.pb-fold-caret').click();
  assert.deepEqual(await stored(page, 'fxPresetCollapsed'), ['Users/Pads']);
  let f = await folders(page);
  assert.equal(f.find((x) => x.key === 'Users/Pads').text, '▸Pads (3)');
  assert.ok(!f.some((x) => x.key === 'Users/Pads/Dark'));
  assert.ok(f.some((x) => x.key === 'Users/Live/Set'));
  assert.equal(await stored(page, 'fxPresetFolder'), null);
  await folder(page, 'Users').locator('.pb-fold-caret').click();
  f = await folders(page);
  assert.deepEqual(f.slice(0, 3).map((x) => x.key), ['favourites', 'Users', factoryFolders[0]]);
  assert.equal(f[1].text, '▸Users (4)');
  await folder(page, 'Users').locator('.pb-fold-caret').click();
  await folder(page, 'favourites').click();
  assert.deepEqual((await rows(page)).map((r) => r.path), [fav]);
  assert.ok((await folder(page, 'favourites').getAttribute('class')).includes('selected'));

  // Menus: none on Favourites or a factory folder.
  for (const key of ['favourites', factoryFolders[0]]) {
    await folder(page, key).click({ button: 'right' });
    assert.equal(await page.locator('.ctx-menu').count(), 0, key);
  }
  await folder(page, 'Users').click({ button: 'right' });
  assert.deepEqual(await menuItems(page), ['New folder…']);
  await closeMenu(page);
  await openIt(page);
  await folder(page, 'Users/Live').click({ button: 'right' });
  assert.deepEqual(await menuItems(page), ['New sub-folder…', 'Rename folder…', 'Delete this folder… !']);
  await closeMenu(page);
  await openIt(page);

  // 760 px and 560 px.
  const columns = () => page.evaluate(() => {
    const split = getComputedStyle(document.querySelector('.pb-split')).gridTemplateColumns.split(' ');
    return { split, folders: getComputedStyle(document.querySelector('.pb-folders')).display,
      details: Math.round(document.querySelector('.pb-details').getBoundingClientRect().width) };
  });
  const setWidth = (w) => page.evaluate((px) => { document.querySelector('.modal-fxpresets').style.width = `${px}px`; }, w);
  await setWidth(760);
  await page.waitForFunction(() => document.querySelector('.modal-fxpresets').classList.contains('fxp-narrow'));
  let c = await columns();
  assert.deepEqual([c.split[0], c.split[1], c.folders], ['180px', '160px', 'flex']);
  await setWidth(560);
  await page.waitForFunction(() => document.querySelector('.modal-fxpresets').classList.contains('fxp-narrowest'));
  c = await columns();
  assert.deepEqual([c.split[0], c.folders], ['150px', 'none']);
  await setWidth(900);
  await page.waitForFunction(() => !document.querySelector('.modal-fxpresets').classList.contains('fxp-narrow'));
  assert.equal((await columns()).folders, 'flex');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('rows: the star without loading, tooltips and units, a factory row\'s menu and keys, names as text', async () => {
  const page = await started();
  await page.clearLog();
  const all = await rows(page);
  const pad = all.find((r) => r.name === 'Pad Verb');
  assert.equal(pad.title, 'Pad Verb — Users/Pads — Warm — soft');
  assert.equal(pad.uses, 'Chorus · Reverb');
  assert.equal(all.find((r) => r.name === 'My Room').title, 'My Room — Users');
  const xss = all.find((r) => r.path.endsWith(`${XSS}.mvfx`));
  assert.equal(xss.name, XSS);
  assert.equal(await page.locator('.pb-items img').count(), 0);

  await (await rowOf(page, 'Pad Verb')).locator('.pb-star').click();
  assert.deepEqual(await stored(page, 'fxPresetFavourites'), [pad.path]);
  assert.equal(await (await rowOf(page, 'Pad Verb')).locator('.pb-star').textContent(), '★');
  assert.ok((await (await rowOf(page, 'Pad Verb')).locator('.pb-star').getAttribute('class')).includes('on'));
  assert.equal((await folders(page))[0].text, 'Favourites (1)');
  assert.equal((await page.commands('load_fxpreset')).length, 0);
  assert.equal((await page.commands('set_all')).length, 0);
  await (await rowOf(page, 'Pad Verb')).locator('.pb-star').click();
  assert.deepEqual(await stored(page, 'fxPresetFavourites'), []);

  const factory = FACTORY.find((e) => e.folder === 'Reverbs');
  await (await rowOf(page, factory.name)).click({ button: 'right' });
  assert.deepEqual(await menuItems(page), ['Apply', 'Add to favourites', 'Save a copy in Users…']);
  await closeMenu(page);
  await openIt(page);
  await (await rowOf(page, 'Pad Verb')).click({ button: 'right' });
  assert.deepEqual(await menuItems(page), ['Apply', 'Add to favourites', 'Save a copy in Users…', 'Rename…', 'Delete… !']);
  await closeMenu(page);
  await openIt(page);
  // F2 and Delete on a factory row: nothing opens, not even the page's own F2 browser.
  await (await rowOf(page, factory.name)).focus();
  await page.keyboard.press('F2');
  await page.keyboard.press('Delete');
  assert.equal(await page.locator('.modal-overlay').count(), 1);
  assert.equal(await page.locator('.patch-browser').count(), 0);
  // Enter applies.
  await page.keyboard.press('Enter');
  await page.waitForFunction((n) => document.querySelector('.footer .muted')?.textContent === `FX preset: ${n}`, factory.name);
  assert.deepEqual((await page.commands('load_fxpreset')).map((c) => c.args), [{ path: factory.path }]);

  // The details of the XSS-named preset: all text.
  await (await rowOf(page, 'src=x')).click();
  await page.waitForFunction(() => document.querySelector('.pb-d-name'));
  assert.equal(await page.locator('.pb-d-name').textContent(), XSS);
  assert.equal(await page.locator('.fxp-note').textContent(), XSS);
  assert.equal(await page.locator('.modal img').count(), 0);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('applying: load then set_all with the effects replaced whole, details and footer, the newest click wins', async () => {
  const page = await started({ open: false });
  const before = await page.evaluate(async () => structuredClone((await import('/src/patch-sync.js')).getCurrentPatch()));
  await openIt(page);
  assert.equal(await page.locator('.pb-details').textContent(), 'Click a preset to hear it. Its effects are listed here.');
  const foot = page.locator('.fxp-foot .fxp-chain');
  const footText = await foot.textContent();
  assert.ok(footText === 'This patch has no effects.' || footText.startsWith('This patch: '), footText);
  await page.clearLog();

  await (await rowOf(page, 'Dark Pad')).click();
  await page.waitForFunction(() => document.querySelector('.footer .muted')?.textContent === 'FX preset: Dark Pad');
  const log = (await page.log()).filter((e) => e.kind === 'invoke').map((e) => e.name);
  assert.deepEqual(log.filter((n) => n === 'load_fxpreset' || n === 'set_all'), ['load_fxpreset', 'set_all']);
  const [{ args }] = await page.commands('set_all');
  const loaded = await page.evaluate(() => JSON.parse(window.__replies.load_fxpreset({ path: window.__listing.find((e) => e.name === 'Dark Pad').path })));
  assert.deepEqual(args.params.fx, loaded.fx);
  assert.deepEqual(args.params.fx.order, ['reverb', 'echo']);
  assert.equal(args.params.fx.drumboxEnabled, true);
  assert.deepEqual(args.params.particle, loaded.particle);
  const { fx: _a, particle: _b, ...rest } = args.params;
  const { fx: _c, particle: _d, ...restBefore } = before;
  assert.deepEqual(rest, restBefore);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.pb-d-list li')].map((l) => l.textContent)),
    ['Delay: 0.35 s, 3 tap(s), 30 %', 'Reverb: hall, 6.0 s, 34 %', 'Vovizozer: 100 %, drift 1.00', 'Particle: 25 % mix, size 0.75']);
  assert.equal(await page.locator('.pb-d-title').textContent(), 'Preset');
  assert.equal(await page.locator('.pb-d-line.muted').textContent(), 'Users/Pads/Dark');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.pb-d-fav')].map((b) => b.textContent)),
    ['☆ Not a favourite', 'Save a copy in Users…', 'Rename…', 'Delete…']);
  assert.equal(await foot.textContent(), 'This patch: Delay: 0.35 s, 3 tap(s), 30 % · Reverb: hall, 6.0 s, 34 % · Vovizozer: 100 %, drift 1.00 · Particle: 25 % mix, size 0.75');
  assert.equal(await foot.getAttribute('title'), 'Delay: 0.35 s, 3 tap(s), 30 %\nReverb: hall, 6.0 s, 34 %\nVovizozer: 100 %, drift 1.00\nParticle: 25 % mix, size 0.75');
  assert.ok((await (await rowOf(page, 'Dark Pad')).getAttribute('class')).includes('selected'));

  // A preset file without a particle member leaves the patch's particle layer alone.
  const particleNow = await page.evaluate(async () => (await import('/src/patch-sync.js')).getCurrentPatch().particle);
  await page.clearLog();
  await (await rowOf(page, 'My Room')).click();
  await page.waitForFunction(() => document.querySelector('.footer .muted')?.textContent === 'FX preset: My Room');
  assert.deepEqual((await page.commands('set_all'))[0].args.params.particle, particleNow);

  // The newest click wins: the first load answers late and changes nothing.
  await page.clearLog();
  await page.evaluate(() => {
    const load = window.__replies.load_fxpreset;
    window.__replies.load_fxpreset = (a) => (a.path.includes('Pad Verb') ? { delayMs: 400, value: load(a) } : load(a));
  });
  await (await rowOf(page, 'Pad Verb')).click();
  await (await rowOf(page, 'Dark Pad')).click();
  await page.waitForFunction(() => window.__log.filter((e) => e.name === 'load_fxpreset').length === 2);
  await page.waitForFunction(() => document.querySelector('.footer .muted')?.textContent === 'FX preset: Dark Pad');
  await page.evaluate(() => new Promise((r) => setTimeout(r, 600)));
  assert.equal((await page.commands('set_all')).length, 1);
  assert.equal(await status(page), 'FX preset: Dark Pad');
  assert.equal(await page.locator('.pb-d-name').textContent(), 'Dark Pad');

  // No patch copy: the details only.
  await page.evaluate(async () => (await import('/src/patch-sync.js')).setCurrentPatch(null));
  await page.clearLog();
  await (await rowOf(page, 'My Room')).click();
  await page.waitForFunction(() => document.querySelector('.pb-d-name')?.textContent === 'My Room');
  assert.equal((await page.commands('set_all')).length, 0);
  assert.equal(await foot.textContent(), 'This patch has no effects.');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('undo: two applies within 450 ms are one step after closing; failed loads and sets change nothing', async () => {
  const page = await started({ open: false });
  // The page's clock stands still but for runFor, so the 450 ms are the test's own.
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 60000);
  const sync = (what) => page.evaluate(async (w) => {
    const m = await import('/src/patch-sync.js');
    if (w === 'patch') return structuredClone(m.getCurrentPatch());
    if (w === 'text') return JSON.stringify(m.getCurrentPatch());
    return m.historyPosition();
  }, what);
  await page.clock.runFor(2000);
  const before = await sync('patch');
  const startAt = await sync('position');
  await page.locator('.final-mix .fxp-open').click();
  await page.clock.runFor(300);
  await page.locator('.fxp-root[data-ready]').waitFor();
  await folder(page, 'Users').click();
  const applied = (name) => page.waitForFunction((n) => document.querySelector('.footer .muted')?.textContent === `FX preset: ${n}`, name);
  await (await rowOf(page, 'Dark Pad')).click();
  await applied('Dark Pad');
  await page.clock.runFor(200);
  await (await rowOf(page, 'My Room')).click();
  await applied('My Room');
  await page.clock.runFor(2000);
  let at = await sync('position');
  assert.equal(at.index, startAt.index + 1);
  assert.equal(at.pending, false);

  // Failures: the patch and the history stay as they were.
  const patchNow = await sync('text');
  await page.evaluate(() => { window.__replies.set_all = { error: 'poisoned lock: another task failed inside' }; });
  await (await rowOf(page, 'Pad Verb')).click();
  await page.waitForFunction(() => document.querySelector('.footer .muted')?.textContent === 'poisoned lock: another task failed inside');
  await page.evaluate(() => { window.__replies.load_fxpreset = { error: 'stream did not contain valid UTF-8' }; });
  await (await rowOf(page, 'Dark Pad')).click();
  await page.waitForFunction(() => document.querySelector('.footer .muted')?.textContent === 'stream did not contain valid UTF-8');
  await page.clock.runFor(2000);
  assert.equal(await sync('text'), patchNow);
  assert.deepEqual(await sync('position'), at);
  assert.ok((await (await rowOf(page, 'Dark Pad')).getAttribute('class')).includes('selected'));
  assert.equal(await page.locator('.pb-d-name').textContent(), 'Pad Verb');

  // Undo does nothing while the dialog is open; after closing, one undo is the patch before.
  await page.evaluate((all) => { window.__replies.set_all = all; }, null);
  await page.evaluate(() => { window.__replies.set_all = (a) => a.params; });
  await page.clearLog();
  await page.keyboard.press('Control+z');
  await page.clock.runFor(100);
  assert.equal((await page.commands('set_all')).length, 0);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.modal-overlay').count(), 0);
  await page.keyboard.press('Control+z');
  await page.clock.runFor(100);
  await page.waitForFunction(() => window.__log.some((e) => e.name === 'set_all'));
  const [undo] = await page.commands('set_all');
  assert.deepEqual(undo.args.params.fx, before.fx);
  assert.deepEqual(undo.args.params.particle, before.particle);
  at = await sync('position');
  assert.equal(at.index, startAt.index);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('the settings are read on opening and written when used', async () => {
  const page = await started({ storage: {
    'moravox.fxPresetFolder': JSON.stringify('Users/Pads'), 'moravox.fxPresetFilters': JSON.stringify(['reverb']),
    'moravox.fxPresetCollapsed': JSON.stringify(['Users/Pads']), 'moravox.fxPresetFavourites': '{broken',
    'moravox.pbModalWidth': '700',
  } });
  assert.deepEqual((await rows(page)).map((r) => r.name), ['Dark Pad', 'Pad Verb']);
  assert.equal(await page.locator('.pb-chip.on').count(), 1);
  assert.equal((await folders(page)).find((f) => f.key === 'Users/Pads').text, '▸Pads (3)');
  assert.equal(await page.evaluate(() => document.querySelector('.modal-fxpresets').style.width), '700px');
  // Nothing was written by opening.
  assert.equal(await page.evaluate(() => localStorage.getItem('moravox.fxPresetFavourites')), '{broken');
  await page.locator('.pb-chip[data-unit="delay"]').click();
  assert.deepEqual(await stored(page, 'fxPresetFilters'), ['reverb', 'delay']);
  await (await rowOf(page, 'Dark Pad')).locator('.pb-star').click();
  assert.deepEqual(await stored(page, 'fxPresetFavourites'), [USERS[2].path]);
  // The width grip: dragged to its least width and stored on release, reset by a double click.
  const grip = await page.locator('.modal-fxpresets .pb-wgrip').boundingBox();
  await page.mouse.move(grip.x + 3, grip.y + 50);
  await page.mouse.down();
  await page.mouse.move(grip.x - 5000, grip.y + 50, { steps: 3 });
  await page.mouse.up();
  assert.equal(await stored(page, 'pbModalWidth'), 560);
  await page.mouse.move(grip.x - 5000, grip.y + 50);
  await page.locator('.modal-fxpresets .pb-wgrip').dblclick();
  assert.equal(await stored(page, 'pbModalWidth'), 0);
  assert.equal(await page.locator('.modal-fxpresets .pb-wgrip').getAttribute('title'), 'Drag to resize (double-click to reset)');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('benchmark: a search keystroke with 5,000 presets redraws within a frame', async () => {
  const many = Array.from({ length: 5000 }, (_, i) => ({ ...FACTORY[i % FACTORY.length], name: `${FACTORY[i % FACTORY.length].name} ${i}`,
    path: `${U}/Bench/${i}.mvfx`, folder: `Users/Bench/${i % 40}`, owned: true }));
  const page = await started({ replies: { list_fxpresets: many } });
  const times = await page.evaluate(() => {
    const search = document.querySelector('.pb-search');
    const out = [];
    for (const text of ['r', 're', 'rev', 'reve', 'r', '', 'a', 'am', 'amp', '', 'w', 'wa', 'war', 'warm', '', 'd', 'de', 'del', '', 'x']) {
      search.value = text;
      const t0 = performance.now();
      search.dispatchEvent(new Event('input'));
      // The layout the redraw causes counts too.
      void document.querySelector('.pb-items').getBoundingClientRect();
      out.push(performance.now() - t0);
    }
    return out.sort((a, b) => a - b);
  });
  const median = times[Math.floor(times.length / 2)];
  console.log(`fx presets: search redraw with 5000 presets: median ${median.toFixed(2)} ms, worst ${times.at(-1).toFixed(2)} ms`);
  assert.ok(median < 16, `median ${median} ms`);
  await page.context().close();
});
