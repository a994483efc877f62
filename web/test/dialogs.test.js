// Dialogs, menus, the busy overlay and About in headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, openPage } from './support/browser.js';

let env;
before(async () => { env = await openBrowser(); });
after(async () => { await env?.close(); });

async function kitPage(options = {}) {
  const page = await openPage(env, { path: '/test/fixtures/kit.html', viewport: { width: 1000, height: 800 }, ...options });
  await page.waitForFunction(() => window.kitReady === true);
  return page;
}

const overlays = (page) => page.locator('.modal-overlay').count();

test('dialogs stack: Escape closes the topmost only; focus goes back to the opener', async () => {
  const page = await kitPage();
  await page.evaluate(() => {
    const b = document.createElement('button');
    b.id = 'opener';
    b.textContent = 'open';
    b.addEventListener('click', () => {
      window.closedList = [];
      const lower = window.kit.dialogs.openDialog('Lower', () => window.closedList.push('lower'));
      const inner = document.createElement('button');
      inner.id = 'inner';
      inner.textContent = 'inner';
      inner.addEventListener('click', () => window.kit.dialogs.openDialog('Upper', () => window.closedList.push('upper')));
      lower.body.append(inner);
    });
    document.getElementById('host').append(b);
  });
  await page.locator('#opener').click();
  await page.locator('#inner').click();
  assert.equal(await overlays(page), 2);
  const ids = await page.evaluate(() => [...document.querySelectorAll('.modal-title')].map((t) => t.id));
  assert.equal(ids.length, 2);
  assert.notEqual(ids[0], ids[1]);
  assert.match(ids[0], /^modal-title-\d+$/);
  assert.equal(await page.locator('.modal').first().getAttribute('aria-labelledby'), ids[0]);
  await page.keyboard.press('Escape');
  assert.equal(await overlays(page), 1);
  assert.deepEqual(await page.evaluate(() => window.closedList), ['upper']);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'inner');
  await page.keyboard.press('Escape');
  assert.equal(await overlays(page), 0);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'opener');
  // A press on the backdrop closes only that dialog; on the box, nothing.
  await page.locator('#opener').click();
  await page.locator('.modal-title').click();
  assert.equal(await overlays(page), 1);
  await page.mouse.click(5, 5);
  assert.equal(await overlays(page), 0);
  await page.context().close();
});

test('Tab stays inside the topmost dialog, skipping hidden and disabled elements', async () => {
  const page = await kitPage();
  await page.evaluate(() => {
    const d = window.kit.dialogs.openDialog('Trap');
    const mk = (id, extra) => { const b = document.createElement('button'); b.id = id; b.textContent = id; extra?.(b); d.body.append(b); };
    mk('first');
    mk('gone', (b) => { b.style.display = 'none'; });
    mk('off', (b) => { b.disabled = true; });
    mk('last');
  });
  // The box's own elements in order: the close button, first, last.
  await page.locator('#last').focus();
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'modal-x');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'last');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'first');
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'last', 'from outside the box: the last one');
  await page.context().close();
});

test('dragging by the title stays in the window; a double press centres the box again', async () => {
  const page = await kitPage();
  await page.evaluate(() => window.kit.dialogs.openDialog('Drag me'));
  const head = await page.locator('.modal-head').boundingBox();
  const start = await page.locator('.modal').boundingBox();
  await page.mouse.move(head.x + 50, head.y + 10);
  await page.mouse.down();
  await page.mouse.move(head.x + 50 + 2000, head.y + 10 + 2000, { steps: 4 });
  await page.mouse.up();
  const box = await page.locator('.modal').boundingBox();
  assert.ok(Math.abs(box.x + box.width - 1000) < 1, `right edge at the window: ${box.x + box.width}`);
  assert.ok(Math.abs(box.y - (800 * 0.9 - 160)) < 1, `top at 90% less 160 px: ${box.y}`);
  const h2 = await page.locator('.modal-head').boundingBox();
  await page.mouse.move(h2.x + 30, h2.y + 10);
  await page.mouse.down(); await page.mouse.up();
  await page.mouse.down(); await page.mouse.up();
  const back = await page.locator('.modal').boundingBox();
  assert.ok(Math.abs(back.x - start.x) < 1 && Math.abs(back.y - start.y) < 1, 'centred again');
  await page.context().close();
});

test('ready-made dialogs answer once, by the way they are closed', async () => {
  const page = await kitPage();
  const run = (fn) => page.evaluate(`window.answer = (${fn})(window.kit.dialogs); undefined`);
  const answer = () => page.evaluate(() => window.answer);
  const cases = [
    ['askText, Escape', (d) => d.askText('Name', 'Folder name', 'Bass', 'Create'), (p) => p.keyboard.press('Escape'), undefined],
    ['askText, empty and the action', (d) => d.askText('Name', 'Folder name', 'Bass', 'Create'), async (p) => {
      assert.equal(await p.evaluate(() => document.activeElement.value), 'Bass');
      assert.equal(await p.evaluate(() => document.activeElement.selectionEnd - document.activeElement.selectionStart), 4);
      await p.keyboard.press('Backspace');
      await p.locator('.modal .primary').click();
    }, ''],
    ['askText, Enter keeps blanks', (d) => d.askText('Name', 'Folder name', '', 'Create'), async (p) => {
      await p.keyboard.type('  Pads ');
      await p.keyboard.press('Enter');
    }, '  Pads '],
    ['confirmDelete, backdrop', (d) => d.confirmDelete('Delete', 'Delete "Bass"?'), (p) => p.mouse.click(3, 3), false],
    ['confirmDelete, action', (d) => d.confirmDelete('Delete', 'Delete "Bass"?'), (p) => p.locator('.modal .primary').click(), true],
    ['confirmAction, focus on the action and Enter', (d) => d.confirmAction('Rebuild', 'Rebuild the bank?', 'Rebuild'),
      (p) => p.keyboard.press('Enter'), true],
    ['confirmAction, close button', (d) => d.confirmAction('Rebuild', 'Rebuild the bank?', 'Rebuild'),
      (p) => p.locator('.modal-x').click(), false],
  ];
  for (const [what, open, close, expected] of cases) {
    await run(open.toString());
    await close(page);
    assert.deepEqual(await answer(), expected, what);
    assert.equal(await overlays(page), 0, what);
  }
  await page.context().close();
});

test('pop-up menu: placement near the corner, commands, swatches, closing', async () => {
  const page = await kitPage();
  await page.evaluate(() => {
    window.ran = [];
    window.kit.dialogs.openMenu(990, 790, [
      { label: 'Rename', run: () => window.ran.push('rename') },
      { label: 'Delete', danger: true, run: () => window.ran.push('delete') },
      { label: 'Locked', disabled: true, run: () => window.ran.push('locked') },
      { label: 'Colour', swatches: [{ value: '', label: 'None' }, { value: '#ff0000', label: 'Red' }],
        swatchCurrent: '#ff0000', onSwatch: (v) => window.ran.push(`swatch ${v}`) },
    ]);
  });
  const box = await page.locator('.ctx-menu').boundingBox();
  assert.ok(Math.abs(box.x + box.width - 996) < 1 && Math.abs(box.y + box.height - 796) < 1, JSON.stringify(box));
  assert.ok(box.width >= 190);
  assert.equal(await page.locator('.ctx-item.danger').count(), 1);
  assert.equal(await page.locator('.ctx-item[disabled]').count(), 1);
  assert.equal(await page.locator('.ctx-swatch.current').count(), 1);
  assert.equal(await page.locator('.ctx-swatch.none').count(), 1);
  await page.locator('.ctx-swatch.none').click();
  assert.equal(await page.locator('.ctx-menu').count(), 0);
  // The menu arms its closing listeners on a zero timeout: one queued after it has run.
  const armed = () => page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
  const reopen = () => page.evaluate(() => window.kit.dialogs.openMenu(10, 10, [{ label: 'Rename', run: () => window.ran.push('rename') }]));
  await reopen();
  await page.locator('.ctx-item').click();
  await reopen();
  await armed();
  await page.mouse.wheel(0, 50);
  await page.waitForFunction(() => !document.querySelector('.ctx-menu'), null, { timeout: 5000 }).catch(() => {});
  assert.equal(await page.locator('.ctx-menu').count(), 0, 'a wheel turn closes it');
  await reopen();
  await armed();
  await page.mouse.click(600, 600);
  assert.equal(await page.locator('.ctx-menu').count(), 0, 'a press outside closes it');
  assert.deepEqual(await page.evaluate(() => window.ran), ['swatch ', 'rename']);
  // Over a dialog, Escape closes both.
  await page.evaluate(() => window.kit.dialogs.openDialog('Browser'));
  await reopen();
  await armed();
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.ctx-menu').count(), 0);
  assert.equal(await overlays(page), 0);
  await page.context().close();
});

test('busy overlay: nothing for short jobs, shown from 200 ms, follows progress reports', async () => {
  const page = await kitPage();
  const shown = () => page.locator('.busy-overlay').count();
  await page.evaluate(() => { window.kit.dialogs.busyOverlay.begin(); setTimeout(() => window.kit.dialogs.busyOverlay.end(), 150); });
  await page.waitForTimeout(350);
  assert.equal(await shown(), 0);
  await page.evaluate(() => { window.t0 = performance.now(); window.kit.dialogs.busyOverlay.begin(); });
  await page.waitForFunction(() => document.querySelector('.busy-overlay'));
  const at = await page.evaluate(() => performance.now() - window.t0);
  assert.ok(at >= 199 && at < 320, `shown at ${at} ms`);
  assert.equal(await page.locator('.busy-pct').textContent(), '0%');
  assert.equal(await page.locator('.busy-words').textContent(), 'PLEASE WAIT');
  await page.evaluate(() => window.kit.dialogs.followProgress());
  await page.waitForFunction(() => window.__subscriptions().includes('patch-progress'));
  await page.evaluate(() => window.__emit('patch-progress', { stage: 'listing', done: 426, total: 1000, percent: 42.6 }));
  assert.equal(await page.locator('.busy-stage').textContent(), 'Reading patches');
  assert.equal(await page.locator('.busy-pct').textContent(), '43%');
  await page.evaluate(() => window.__emit('patch-progress', { stage: 'generating', percent: 140 }));
  assert.equal(await page.locator('.busy-pct').textContent(), '100%');
  assert.equal(await page.locator('.busy-stage').textContent(), 'Rebuilding the extra volume');
  await page.evaluate(() => window.__emit('patch-progress', { stage: 'done', percent: 100 }));
  assert.equal(await shown(), 0);
  // A report while nothing is pending or shown changes nothing on screen.
  await page.evaluate(() => window.__emit('patch-progress', { stage: 'building', percent: 10 }));
  await page.waitForTimeout(300);
  assert.equal(await shown(), 0);
  const stages = await page.evaluate(() => ['building', 'listing', 'importing', 'generating', 'other', undefined]
    .map((s) => window.kit.dialogs.stageText(s)));
  assert.deepEqual(stages, ['Building the factory bank', 'Reading patches', 'Converting Hydra banks',
    'Rebuilding the extra volume', 'Please Wait', 'Please Wait']);
  await page.context().close();
});

test('a progress state found at subscription is shown by the overlay that is up', async () => {
  const page = await kitPage({ backend: { replies: { patch_progress_state: { stage: 'building', done: 1, total: 4, percent: 25 } } } });
  await page.evaluate(() => window.kit.dialogs.busyOverlay.begin(0));
  await page.waitForFunction(() => document.querySelector('.busy-overlay'));
  await page.evaluate(() => window.kit.dialogs.followProgress());
  await page.waitForFunction(() => document.querySelector('.busy-pct').textContent === '25%');
  assert.equal(await page.locator('.busy-stage').textContent(), 'Building the factory bank');
  await page.context().close();
});

test('About shows the version from the shell, or "Version unknown"', async () => {
  for (const [shell, text] of [[{ 'app.version': '0.3.76' }, 'Version 0.3.76'], [{ 'app.version': { error: 'refused' } }, 'Version unknown']]) {
    const page = await kitPage({ backend: { shell } });
    await page.evaluate(() => window.kit.dialogs.openAbout());
    await page.waitForFunction(() => document.querySelector('.about-version')?.textContent);
    assert.equal(await page.locator('.about-version').textContent(), text);
    assert.equal(await page.locator('.modal-title').textContent(), 'About Moravox');
    assert.ok(await page.locator('.modal.modal-about').count());
    await page.locator('.modal .primary').click();
    assert.equal(await overlays(page), 0);
    await page.context().close();
  }
});

test('at the page\'s 120 % zoom a dragged dialog follows the pointer and a menu opens at it', async () => {
  const page = await kitPage();
  await page.evaluate(() => {
    document.documentElement.style.zoom = '1.2';
    window.kit.dialogs.openDialog('Zoomed');
  });
  const box = page.locator('.modal');
  const before = await box.boundingBox();
  const head = await page.locator('.modal-title').boundingBox();
  await page.mouse.move(head.x + 10, head.y + head.height / 2);
  await page.mouse.down();
  await page.mouse.move(head.x + 30, head.y + head.height / 2 + 30, { steps: 3 });
  await page.mouse.move(head.x + 60, head.y + head.height / 2 + 60, { steps: 3 });
  await page.mouse.up();
  const after = await box.boundingBox();
  assert.ok(Math.abs(after.x - before.x - 50) <= 1 && Math.abs(after.y - before.y - 60) <= 1,
    `moved ${after.x - before.x} × ${after.y - before.y}`);
  await page.evaluate(() => window.kit.dialogs.openMenu(300, 200, [{ label: 'One', run() {} }]));
  const menu = await page.locator('.ctx-menu').boundingBox();
  assert.ok(Math.abs(menu.x - 300) <= 1 && Math.abs(menu.y - 200) <= 1, `menu at ${menu.x}, ${menu.y}`);
});
