// The real program under a virtual display, driven through WebKitWebDriver: two user patches
// exported from the patch browser as a .mor soundbank, the written file handed back to the
// page as a dropped file, imported with its password and statement, and found again in the
// browser's new folder and on disk.
//
//   node soundbank-driver.mjs PROGRAM
//
// No desktop portal answers the file pickers here, so the file goes back in as a drop: the
// shell's "file-drop" event is delivered in the page to the frame's own subscription.
// Exits 0 on success, 1 on a failure and 77 (a skip for ctest) only when WebKitWebDriver or
// xvfb-run is missing here.
import { existsSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fail, runCheck, showAtFullSize } from './driver-kit.mjs';

const NAME = 'soundbank-driver';
const FOLDER = 'Driver Export';
const BANK = 'Driver Bank';
const PASSWORD = 'open sesame';
const TERMS = 'Play it anywhere.\nDo not sell the patches on.';
const STATUS = "document.querySelector('.footer .muted')?.textContent";
const q = (text) => JSON.stringify(text);

// Sets a field of the open dialog as typing would.
const setField = (s, selector, value) => s.script(`
  const f = document.querySelector(arguments[0]);
  f.value = arguments[1];
  f.dispatchEvent(new Event('input', { bubbles: true }));`, [selector, value]);

// The frame's subscription to "file-drop": every subscription of the page is asked with a
// payload that throws on any read but marks a read of `paths`, which only the drop handler
// makes, so no handler acts on the probe.
const FIND_DROP = `
  const done = arguments[arguments.length - 1];
  const post = (m) => window.webkit.messageHandlers.moravox.postMessage(m);
  post({ kind: 'listen', event: 'file-drop' }).then((next) => {
    post({ kind: 'unlisten', event: 'file-drop', id: next });
    const found = [];
    for (let id = 1; id < next; id++) {
      let read = false;
      const probe = new Proxy({}, { get(_, key) { if (key === 'paths') read = true; throw new Error('probe'); } });
      try { window.__moravoxEvent('file-drop', id, probe); } catch { /* the probe stops every handler */ }
      if (read) found.push(id);
    }
    done(found);
  }, (e) => done({ error: String(e) }));`;

await runCheck({ name: NAME, prefix: 'moravox-soundbank-' }, async (s, { dir }) => {
  await showAtFullSize(s);
  const data = join(dir, 'data');
  const out = join(dir, 'banks');

  // Two patches of the user's own, in a folder of their own.
  const params = await s.invoke('get_params', {});
  if (params.error) fail(`get_params: ${params.error}`);
  for (const [name, level] of [['Driver Glass', 0.6], ['Driver Velvet', 0.8]]) {
    const saved = await s.invoke('save_patch', { name, folder: FOLDER, mood: 'Bright',
      paramsJson: JSON.stringify({ ...params.value, patchName: name, level }) });
    if (saved.error) fail(`save_patch ${name}: ${saved.error}`);
  }

  // The browser, on that folder; its Export .mor button exports the folder whole.
  await s.script("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'F2', code: 'F2', bubbles: true }));");
  await s.waitFor('the patch browser', "document.querySelector('.pb-root[data-ready]')", 1500);
  await s.waitFor('the folder in the tree', `document.querySelector('.pb-tree-row[data-path=${q(`Users/${FOLDER}`)}]')`);
  await s.script(`document.querySelector('.pb-tree-row[data-path=${q(`Users/${FOLDER}`)}]').click();`);
  await s.script("document.querySelector('.pb-export').click();");
  await s.waitFor('the export dialog', "document.querySelector('.mor-export .mor-name')");
  const intro = await s.script("return document.querySelector('.mor-export .mor-intro').textContent;");
  if (intro !== '2 patches will be packed into one encrypted .mor soundbank.') fail(`the export dialog says ${q(intro)}`);
  await setField(s, '.mor-export .mor-name', BANK);
  await setField(s, '.mor-export .mor-author', 'Driver');
  await setField(s, '.mor-export .mor-password', PASSWORD);
  await setField(s, '.mor-export .mor-confirm', PASSWORD);
  await s.script("const c = document.querySelector('.mor-export .mor-legal-on'); if (!c.checked) c.click();");
  await setField(s, '.mor-export .mor-legal', TERMS);
  await setField(s, '.mor-export .mor-destination', out);
  await s.script("document.querySelector('.mor-export .mor-go').click();");
  await s.waitFor('the export', `!document.querySelector('.mor-export') || (${STATUS} || '').startsWith('Exported to ')`, 600);
  const exported = await s.script(`return ${STATUS};`);
  if (!exported?.startsWith('Exported to ')) {
    const why = await s.script("return document.querySelector('.mor-export .mor-error')?.textContent ?? '';");
    fail(`the export failed: ${why || exported}`);
  }
  const file = exported.slice('Exported to '.length);
  if (!existsSync(file) || !statSync(file).isFile() || !file.startsWith(out)) fail(`no soundbank at ${file}`);

  // Handed back as a dropped file: the import dialog shows what the header says.
  const ids = await s.asyncScript(FIND_DROP);
  if (!Array.isArray(ids) || ids.length !== 1) fail(`the page's drop subscriptions: ${JSON.stringify(ids)}`);
  await s.script("window.__moravoxEvent('file-drop', arguments[0], { paths: [arguments[1]], position: { x: 10, y: 10 } });",
    [ids[0], file]);
  await s.waitFor('the import dialog', "document.querySelector('.mor-import .mor-password')", 300);
  const shown = await s.script(`const t = (c) => document.querySelector('.mor-import ' + c)?.textContent;
    return [t('.mor-import-name'), t('.mor-import-author'), t('.mor-import-count'), t('.mor-legal-text')];`);
  const want = [BANK, 'by Driver', `2 patches · will be added to Users › ${BANK}`, TERMS];
  if (JSON.stringify(shown) !== JSON.stringify(want)) fail(`the import dialog shows ${JSON.stringify(shown)}`);
  await setField(s, '.mor-import .mor-password', PASSWORD);
  if (!await s.script("return document.querySelector('.mor-import .mor-go').disabled;")) fail('Import was enabled before the approval');
  await s.script("document.querySelector('.mor-import .mor-approve').click();");
  await s.script("document.querySelector('.mor-import .mor-go').click();");
  await s.waitFor('the import', `${STATUS} === ${q(`Imported 2 patches from ${BANK}`)} || document.querySelector('.mor-import .mor-error:not([hidden])')`, 600);
  const imported = await s.script(`return ${STATUS};`);
  if (imported !== `Imported 2 patches from ${BANK}`) {
    fail(`the import failed: ${await s.script("return document.querySelector('.mor-import .mor-error')?.textContent;")}`);
  }

  // The browser shows the new folder with the two patches; they are on disk, in the bank's
  // folder or a category folder inside it.
  await s.waitFor('the new folder selected', `document.querySelector('.pb-tree-row.selected')?.dataset.path === ${q(`Users/${BANK}`)}`, 600);
  const names = await s.script("return [...document.querySelectorAll('.pb-list .pb-row .pb-col-name')].map((c) => c.textContent).sort();");
  if (JSON.stringify(names) !== JSON.stringify(['Driver Glass', 'Driver Velvet'])) fail(`the new folder lists ${JSON.stringify(names)}`);
  const folder = join(data, 'patches', 'Users', BANK);
  const files = existsSync(folder) ? readdirSync(folder, { recursive: true }).filter((f) => f.endsWith('.moravox')).sort() : [];
  if (files.length !== 2) fail(`${folder} holds ${JSON.stringify(files)}`);
  console.log(`${NAME}: ${file} (${statSync(file).size} bytes) imported into ${folder}: ${files.join(', ')}`);
});
