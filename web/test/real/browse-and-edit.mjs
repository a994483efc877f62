// Drives the real program under a virtual display through WebKitWebDriver: the patch
// browser opens from the toolbar, a click on a factory patch changes the synthesizer's
// parameters, and its rename, move and delete change the user's files on disk. Then the
// browser is docked, and the Users folder's menu writes the SQ-80 volume and shows its
// folder; with a third argument a screenshot of it is written there. Run by the core tests:
//   node browse-and-edit.mjs PROGRAM DATA_DIR [SCREENSHOT.png]
// Prints one JSON line {"ok":true,...} and exits 0, or prints the failure and exits 1.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { main } from './webdriver.mjs';

// The names of the patch files under a folder, by folder relative to it.
function patchNames(root) {
  const out = {};
  const walk = (dir, rel) => {
    let list = [];
    try { list = readdirSync(dir, { withFileTypes: true }); } catch { return; }
    for (const d of list) {
      if (d.isDirectory()) walk(join(dir, d.name), rel ? `${rel}/${d.name}` : d.name);
      else if (d.name.endsWith('.moravox')) {
        const name = /^name = (.*)$/m.exec(readFileSync(join(dir, d.name), 'utf8'))?.[1] ?? '';
        (out[rel] ??= []).push(name);
      }
    }
  };
  walk(root, '');
  for (const k of Object.keys(out)) out[k].sort();
  return out;
}

const HELPERS = `
  const { invokeCommand } = await import('/src/bridge.js');
  const row = (name) => [...document.querySelectorAll('.pb-list .pb-row')]
    .find((r) => r.querySelector('.pb-col-name')?.textContent === name);
  const status = () => document.querySelector('.footer .muted')?.textContent ?? '';
  const menu = async (name, item) => {
    const r = await wait(() => row(name), name);
    const box = r.getBoundingClientRect();
    r.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 20, clientY: box.top + 5 }));
    const b = await wait(() => [...document.querySelectorAll('.ctx-menu .ctx-item')].find((x) => x.textContent === item), item);
    b.click();
  };`;

await main('node browse-and-edit.mjs PROGRAM DATA_DIR [SCREENSHOT.png]', async (s, dataDir, [shot]) => {
  const users = join(dataDir, 'patches', 'Users');
  const steps = {};
  steps.audition = await s.run(`${HELPERS}
    (await wait(() => document.querySelector('[data-shortcut="F2"]'), 'the Patches button')).click();
    await wait(() => document.querySelector('.pb-root[data-ready]'), 'the browser');
    const before = (await invokeCommand('get_params')).level;
    (await wait(() => row('Pad Real 2'), 'the patch')).click();
    await wait(() => JSON.parse(localStorage.getItem('moravox.loadedPatch'))?.name === 'Pad Real 2',
      () => 'the patch to load, status: ' + status());
    return { before, after: (await invokeCommand('get_params')).level,
      count: document.querySelector('.pb-count').textContent };`);
  // Pad Real 2 has the level 26 (see the test that lays out the data folder).
  steps.audition.ok = steps.audition.after === 26 && steps.audition.before !== 26
    && steps.audition.count === '14 patches';

  steps.rename = await s.run(`${HELPERS}
    await menu('Mine A', 'Rename…');
    const prompt = await wait(() => document.querySelectorAll('.modal-overlay')[1], 'the rename prompt');
    prompt.querySelector('input').value = 'Mine Renamed';
    prompt.querySelector('.primary').click();
    await wait(() => row('Mine Renamed'), 'the renamed row');
    return { status: status() };`);
  steps.rename.disk = patchNames(users);
  steps.rename.ok = JSON.stringify(steps.rename.disk.Live) === JSON.stringify(['Mine B', 'Mine Renamed']);

  steps.move = await s.run(`${HELPERS}
    await menu('Mine Renamed', 'Move to category…');
    const select = await wait(() => document.querySelector('.move-category-choice'), 'the move dialog');
    select.value = 'Lead';
    document.querySelector('.move-confirm').click();
    await wait(() => status() === 'Moved Mine Renamed to Lead', 'the move');
    await new Promise((r) => setTimeout(r, 300));
    return { status: status() };`);
  steps.move.disk = patchNames(users);
  steps.move.ok = JSON.stringify(steps.move.disk.Live) === JSON.stringify(['Mine B'])
    && JSON.stringify(steps.move.disk.Lead) === JSON.stringify(['Mine Renamed']);

  steps.delete = await s.run(`${HELPERS}
    (await wait(() => row('Mine B')?.querySelector('.pb-delete'), 'the delete button')).click();
    (await wait(() => document.querySelector('.modal-confirm .primary'), 'the confirmation')).click();
    await wait(() => status() === 'Deleted Mine B', 'the deletion');
    await new Promise((r) => setTimeout(r, 300));
    return { status: status(), rows: document.querySelector('.pb-count').textContent };`);
  steps.delete.disk = patchNames(users);
  steps.delete.ok = !steps.delete.disk.Live && steps.delete.rows === '13 patches';

  steps.dock = await s.run(`${HELPERS}
    document.querySelector('.pb-dock-button').click();
    await wait(() => document.querySelector('aside.pb-dock .pb-root[data-ready]'), 'the docked browser');
    (await wait(() => row('Keys Real 1'), 'a keys patch')).click();
    await wait(() => JSON.parse(localStorage.getItem('moravox.loadedPatch'))?.name === 'Keys Real 1', 'the patch to load');
    return { docked: localStorage.getItem('moravox.pbDocked'), open: localStorage.getItem('moravox.pbDockOpen') };`);
  steps.dock.ok = steps.dock.docked === 'true' && steps.dock.open === 'true';

  // The Users folder's menu writes the SQ-80 volume and the browser moves to its folder.
  const SQ80 = 'Users/Moravox SQ-80 Volume 01';
  await s.run(`${HELPERS}
    const users = await wait(() => document.querySelector('.pb-tree-row[data-path="Users"]'), 'the Users folder');
    const box = users.getBoundingClientRect();
    users.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 20, clientY: box.top + 5 }));
    (await wait(() => [...document.querySelectorAll('.ctx-menu .ctx-item')]
      .find((x) => x.textContent === 'Create the SQ-80 volume (300 patches)…'), 'the volume item')).click();`);
  // The command builds the SQ-80 tables first: seconds here, a minute or more under the sanitizer.
  for (let i = 0; i < 48; i++) {
    steps.volume = await s.run(`${HELPERS}
      const shown = await wait(() => document.querySelector('.pb-tree-row.selected')?.dataset.path === '${SQ80}'
        && !document.querySelector('.busy-overlay'), 'the volume', 100).catch(() => false);
      return { shown: !!shown, status: status(), folder: localStorage.getItem('moravox.pbFolder'),
        count: document.querySelector('.pb-count')?.textContent };`);
    if (steps.volume.shown) break;
  }
  steps.volume.disk = (patchNames(join(users, 'Moravox SQ-80 Volume 01'))['Analog SQ-80'] ?? []).length;
  steps.volume.ok = steps.volume.shown && steps.volume.status === 'SQ-80 volume ready: 300 patches'
    && steps.volume.folder?.includes(SQ80) && steps.volume.count === '300 patches' && steps.volume.disk === 100;
  if (shot) await s.screenshot(shot);
  return { ok: Object.values(steps).every((x) => x.ok), steps };
});
