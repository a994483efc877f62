// What the user does to patches and folders in the browser: the row's clicks and keys, the
// context menus, rename, move, copy, duplicate and delete, the user folders and volumes,
// dragging a patch onto a folder, and the browser's own keys.
import { invokeCommand, showStatus } from '../bridge.js';
import { translate, textKeys } from '../i18n.js';
import {
  openDialog, openMenu, closeMenu, confirmDelete, confirmAction, askText, busyOverlay,
} from '../dialogs.js';
import { buildLampButton } from '../controls.js';
import { loadedPatch, updateLoadedPatch } from '../library/loaded-patch.js';
import { openMoveDialog } from '../library/move-dialog.js';
import { el } from '../library/dom.js';
import { userFolderPath, folderExport, FOLDER_COLORS, inFolder, lastName } from './model.js';
import { rowAt, markSelectedRow } from './view.js';

const DRAG_START = 6;
const LABEL_DX = 12;
const LABEL_DY = 8;
const SQ80 = 'Users/Moravox SQ-80 Volume 01';
const WAVE = 'Users/Moravox WAVE Volume 01';
const EXTRA_NAME = 'Moravox Extra Volume 01';
const EXTRA = `Users/${EXTRA_NAME}`;

const errText = (err) => (err instanceof Error ? err.message : String(err));

// The soundbank export and import dialogs arrive later; until then they say so.
const notYet = () => showStatus(translate('Soundbank packs are not available yet'));
export const soundbank = { openExport: notYet, openImport: notYet };
export function setSoundbankDialogs(next) {
  Object.assign(soundbank, next || {});
}

// title: an English key with params; text: the backend's error, shown as it is.
function errorNotice(title, params, text) {
  return new Promise((resolve) => {
    const d = openDialog(title, () => resolve(), params);
    d.box.classList.add('modal-confirm', 'pb-notice');
    d.body.append(el('p', 'confirm-text', text));
    const ok = buildLampButton('OK', 'cyan', 'primary');
    ok.addEventListener('click', () => { d.dismiss(); resolve(); });
    const foot = el('div', 'modal-foot reg-foot');
    foot.append(ok);
    d.body.append(foot);
    ok.focus();
  });
}

const firstError = (report) => (Array.isArray(report?.errors) && report.errors.length ? String(report.errors[0]) : '');
const written = (report) => Number(report?.written) || 0;

export function installActions(b) {
  // ---- patches --------------------------------------------------------------------------
  b.rename = async (e) => {
    if (!e.owned || !e.path) return;
    const answer = await askText('Rename patch', 'Name', e.name, 'Rename');
    const name = typeof answer === 'string' ? answer.trim() : '';
    if (!name || name === e.name) return;
    try {
      await invokeCommand('move_patch', { path: e.path, name, category: null });
      const rec = loadedPatch();
      if (rec && rec.owned && rec.name === e.name && rec.category === e.category) updateLoadedPatch({ name, path: null });
      showStatus(translate('Renamed to {name}', { name }));
      await b.reload();
    } catch (err) { showStatus(errText(err)); }
  };

  const copyInto = async (e, category, shown) => {
    await invokeCommand('copy_patch', { path: e.path, category, name: null });
    showStatus(translate('Copied {name} to {c}', { name: e.name, c: shown }));
  };
  const moveInto = async (e, category, shown) => {
    await invokeCommand('move_patch', { path: e.path, name: null, category });
    const rec = loadedPatch();
    if (rec && rec.path === e.path) updateLoadedPatch({ category, path: null });
    showStatus(translate('Moved {name} to {c}', { name: e.name, c: shown }));
  };

  b.moveOrCopy = async (e) => {
    if (!e.path) return;
    const chosen = await openMoveDialog(e.category);
    if (chosen === undefined) return;
    try {
      if (e.owned) await moveInto(e, userFolderPath(chosen), chosen);
      else await copyInto(e, userFolderPath(chosen), chosen);
      await b.reload();
    } catch (err) { showStatus(errText(err)); }
  };

  b.duplicate = async (e) => {
    try {
      await copyInto(e, userFolderPath(e.category), e.category);
      await b.reload();
    } catch (err) { showStatus(errText(err)); }
  };

  b.deletePatch = async (e) => {
    if (!e.owned || !e.path) return;
    const yes = await confirmDelete('Delete {name}?', 'The file is removed from disk. This cannot be undone.',
      'Delete', { name: e.name });
    if (!yes) return;
    try {
      await invokeCommand('delete_patch', { path: e.path });
      showStatus(translate('Deleted {name}', { name: e.name }));
      await b.reload();
    } catch (err) { showStatus(errText(err)); }
  };

  b.dropOn = async (e, folderPath) => {
    const target = userFolderPath(folderPath);
    try {
      if (e.owned) {
        if (e.category !== target) await moveInto(e, target, target);
      } else {
        await copyInto(e, target, target);
      }
    } catch (err) { showStatus(errText(err)); }
    await b.reload();
  };

  b.rowMenu = (e, x, y) => {
    if (!e.path) return;
    const items = e.owned ? [
      { label: 'Rename…', run: () => b.rename(e) },
      { label: 'Move to category…', run: () => b.moveOrCopy(e) },
      { label: 'Duplicate', run: () => b.duplicate(e) },
      { label: 'Delete…', danger: true, run: () => b.deletePatch(e) },
    ] : [
      { label: 'Copy to my patches…', run: () => b.moveOrCopy(e) },
      { label: 'Rename…', disabled: true, hint: 'Factory patches are copied first: Copy to my patches' },
      { label: 'Delete…', disabled: true, hint: 'Factory patches cannot be deleted' },
    ];
    openMenu(x, y, items);
  };

  b.toggleExport = (e, row) => {
    const key = e.path || e.id;
    if (b.exportSet.has(key)) b.exportSet.delete(key); else b.exportSet.add(key);
    row.classList.toggle('ticked', b.exportSet.has(key));
    showStatus(translate('{n} patch(es) selected for export', { n: b.exportSet.size }));
  };

  b.wireRow = (row, e) => {
    row.addEventListener('click', (ev) => {
      if (b.justDragged) { b.justDragged = false; return; }
      if (ev.ctrlKey || ev.metaKey) { b.toggleExport(e, row); return; }
      b.audition(e);
    });
    row.addEventListener('dblclick', async (ev) => {
      if (ev.ctrlKey || ev.metaKey || ev.target.closest('button')) return;
      const ok = await b.audition(e);
      if (!b.docked) b.close();
      if (ok) showStatus(translate('Patch: {name}', { name: e.name }));
    });
    row.addEventListener('contextmenu', (ev) => { ev.preventDefault(); b.rowMenu(e, ev.clientX, ev.clientY); });
    row.addEventListener('keydown', (ev) => {
      if (ev.target !== row) return;
      if (ev.key === 'Enter') { ev.preventDefault(); ev.stopPropagation(); b.audition(e); }
      else if (ev.key === 'F2' && e.owned) { ev.preventDefault(); ev.stopPropagation(); b.rename(e); }
      else if (ev.key === 'Delete' && e.owned) { ev.preventDefault(); ev.stopPropagation(); b.deletePatch(e); }
    });
    row.addEventListener('pointerdown', (ev) => startDrag(b, e, row, ev));
  };

  // ---- folders ---------------------------------------------------------------------------
  b.newFolder = async (parent) => {
    const answer = await askText(parent === 'Users' ? 'New folder' : 'New sub-folder', 'Name', '', 'Create');
    const name = typeof answer === 'string' ? answer.trim() : '';
    if (!name) return;
    const sent = parent === 'Users' ? name : `${userFolderPath(parent)}/${name}`;
    try {
      const created = await invokeCommand('create_user_folder', { name: sent });
      const path = typeof created === 'string' && created ? created : sent;
      b.view.folder = `Users/${path}`;
      b.store.setFolder(b.view.folder);
      await b.reload();
      showStatus(translate('Folder {name} created', { name: path }));
    } catch (err) { showStatus(errText(err)); }
  };

  b.deleteFolder = async (folder) => {
    const name = userFolderPath(folder);
    const n = b.entries.filter((e) => inFolder(e.display, folder)).length;
    if (!await confirmDelete('Delete the folder {name}?', n > 0
      ? 'The {n} patch(es) in it, and in any folder inside it, are deleted with it. This cannot be undone.'
      : 'The folder is empty.', 'Delete', { name, n })) return;
    try {
      const deleted = Number(await invokeCommand('delete_user_folder', { folder: name })) || 0;
      const selectedInside = inFolder(b.view.folder, folder);
      if (selectedInside) { b.view.folder = 'Users'; b.store.setFolder('Users'); }
      if (!await b.reload()) throw new Error(b.lastError);
      showStatus(deleted > 0 ? translate('Folder {name} deleted, with {n} patch(es)', { name, n: deleted })
        : translate('Folder {name} deleted', { name }));
    } catch (err) {
      await errorNotice(textKeys('Could not delete {name}'), { name }, errText(err));
    }
  };

  b.clearUsers = async () => {
    const n = b.entries.filter((e) => e.display.startsWith('Users')).length;
    if (!await confirmDelete('Delete everything in Users?',
      'All {n} patch(es) and every folder under Users are deleted. This cannot be undone.', 'Delete', { n })) return;
    busyOverlay.begin(200);
    busyOverlay.set(translate('Clearing Users'), 0);
    try {
      const answer = await invokeCommand('delete_all_user_patches');
      b.view.folder = 'Users';
      b.store.setFolder('Users');
      await b.reload();
      // The answer is [folders removed, patch files removed].
      const [folders, patches] = Array.isArray(answer) ? answer : [];
      showStatus(translate('Users cleared: {n} patch(es) and {f} folder(s) deleted',
        { n: Number(patches) || 0, f: Number(folders) || 0 }));
    } catch (err) {
      busyOverlay.end();
      await errorNotice(textKeys('Users could not be fully cleared'), undefined, errText(err));
      await b.reload();
    }
    busyOverlay.end();
  };

  const generate = async ({ stage, command, ready, folder, failTitle }) => {
    busyOverlay.begin(200);
    busyOverlay.set(translate(stage), 0);
    try {
      const report = await invokeCommand(command);
      const first = firstError(report);
      showStatus(translate(ready, { n: written(report) }) + (first ? ` ${first}` : ''));
      await b.reload();
      b.view.folder = folder;
      b.store.setFolder(folder);
      await b.reload();
    } catch (err) {
      busyOverlay.end();
      await errorNotice(failTitle, undefined, errText(err));
    }
    busyOverlay.end();
  };
  b.sq80 = () => generate({ ...textKeys({ stage: 'Generating the SQ-80 volume', ready: 'SQ-80 volume ready: {n} patches',
    failTitle: 'The SQ-80 volume could not be generated' }), command: 'generate_sq80_volume', folder: SQ80 });
  b.wave = () => generate({ ...textKeys({ stage: 'Generating the WAVE volume', ready: 'WAVE volume ready: {n} patches',
    failTitle: 'The WAVE volume could not be generated' }), command: 'generate_wave_volume', folder: WAVE });
  b.extra = async (fromUsers) => {
    busyOverlay.begin(200);
    busyOverlay.set(translate('Rebuilding the extra volume'), 0);
    try {
      const report = await invokeCommand('generate_extra_volume');
      const first = firstError(report);
      showStatus(translate('{name} rebuilt: {n} patches', { name: EXTRA_NAME, n: written(report) }) + (first ? ` ${first}` : ''));
      if (!await b.reload({ report: !fromUsers }) && !fromUsers) throw new Error(b.lastError);
    } catch (err) {
      busyOverlay.end();
      if (fromUsers) await errorNotice(textKeys('The extra volume could not be built'), undefined, errText(err));
      else showStatus(errText(err));
    }
    busyOverlay.end();
  };

  b.rebuildFactory = async () => {
    const yes = await confirmAction('Rebuild the factory patches?',
      'This resets every factory patch to its original value. All changes you have made to factory patches will be lost. Your own patches in Users are not affected.',
      'Yes, reset the factory');
    if (!yes) return;
    const button = b.parts.rebuild;
    const label = button.textContent;
    button.disabled = true;
    button.textContent = translate('Rebuilding…');
    busyOverlay.begin(200);
    busyOverlay.set(translate('Building the factory bank'), 0);
    try {
      const report = await invokeCommand('generate_factory_bank');
      const first = firstError(report);
      showStatus(translate('Created {n} patches in {c} categories',
        { n: written(report), c: Number(report?.banks) || 0 }) + (first ? ` ${first}` : ''));
      await b.reload({ report: true });
    } catch (err) {
      showStatus(errText(err));
    }
    busyOverlay.end();
    button.disabled = false;
    button.textContent = label;
  };

  b.exportFolder = (folder) => {
    const x = folderExport(b.entries, folder, b.favourites);
    soundbank.openExport({ name: x.name, paths: x.paths, factory: x.factory });
  };
  b.exportFromBar = () => {
    if (b.exportSet.size) {
      const paths = [...b.exportSet];
      const picked = b.entries.filter((e) => b.exportSet.has(e.path || e.id));
      soundbank.openExport({ name: 'My Soundbank', paths, factory: !picked.some((e) => e.owned) });
    } else if (b.view.folder !== 'All') {
      b.exportFolder(b.view.folder);
    } else {
      showStatus(translate('Select patches, or right-click a folder to export it whole'));
    }
  };
  b.openImport = () => soundbank.openImport(null);

  b.setColor = (folder, value) => {
    if (value) b.colors[folder] = value; else delete b.colors[folder];
    b.store.setColors(b.colors);
    const name = folder === 'favourites' ? translate('Favourites') : folder;
    const chosen = FOLDER_COLORS.find((c) => c.value === value);
    showStatus(value ? translate('{folder} is now {color}', { folder: name, color: translate(chosen?.label ?? value) })
      : translate('{folder} has no colour', { folder: name }));
    b.selectFolder(b.view.folder);
  };

  b.folderMenuItems = (folder) => {
    const items = [
      { label: 'Export as soundbank (.mor)…', run: () => b.exportFolder(folder) },
      { label: 'Import a soundbank (.mor)…', run: () => b.openImport() },
    ];
    const users = folder === 'Users';
    const below = folder.startsWith('Users/');
    if (folder !== 'All' && folder !== 'favourites') {
      items.push({ label: 'Folder colour', swatches: FOLDER_COLORS.map((c) => ({ value: c.value, label: c.label })),
        swatchCurrent: b.colors[folder] ?? '', onSwatch: (v) => b.setColor(folder, v) });
    }
    if (users) items.push({ label: 'New folder…', run: () => b.newFolder('Users') });
    if (below) items.push({ label: 'New sub-folder…', run: () => b.newFolder(folder) });
    if (below) items.push({ label: 'Delete this folder…', danger: true, run: () => b.deleteFolder(folder) });
    if (users) items.push({ label: 'Delete everything in Users…', danger: true, run: () => b.clearUsers() });
    if (users) items.push({ label: 'Create the SQ-80 volume (300 patches)…', run: () => b.sq80() });
    if (folder === SQ80) items.push({ label: 'Rebuild the SQ-80 volume', run: () => b.sq80() });
    if (users) items.push({ label: 'Create the WAVE volume (200 patches)…', run: () => b.wave() });
    if (folder === WAVE) items.push({ label: 'Rebuild the WAVE volume', run: () => b.wave() });
    if (users && !b.userFolders.includes(EXTRA_NAME)) {
      items.push({ label: 'Create the extra volume (500 patches)…', run: () => b.extra(true) });
    }
    if (folder === EXTRA) items.push({ label: 'Rebuild this volume', run: () => b.extra(false) });
    return items;
  };
  b.folderMenu = (folder, x, y) => openMenu(x, y, b.folderMenuItems(folder));

  installKeys(b);
}

// ---- drag and drop ---------------------------------------------------------------------

function dropRowAt(x, y) {
  const hit = document.elementFromPoint(x, y)?.closest?.('.pb-tree-row');
  if (!hit) return null;
  const path = hit.dataset.path;
  return path === 'All' || path === 'favourites' ? null : hit;
}

function startDrag(b, e, row, ev) {
  if (ev.button !== 0 || !e.path || ev.target.closest('button')) return;
  const x0 = ev.clientX;
  const y0 = ev.clientY;
  let label = null;
  let over = null;
  const zoom = b.zoom();
  const move = (m) => {
    if (!label) {
      if (Math.abs(m.clientX - x0) < DRAG_START && Math.abs(m.clientY - y0) < DRAG_START) return;
      label = el('div', 'pb-drag-label', e.owned ? e.name : translate('{name} (copy)', { name: e.name }));
      document.body.append(label);
      document.body.classList.add('pb-dragging');
    }
    label.style.left = `${m.clientX / zoom + LABEL_DX}px`;
    label.style.top = `${m.clientY / zoom + LABEL_DY}px`;
    const hit = dropRowAt(m.clientX, m.clientY);
    if (hit !== over) {
      over?.classList.remove('drop-target');
      over = hit;
      over?.classList.add('drop-target');
    }
  };
  const end = (u) => {
    window.removeEventListener('pointermove', move, true);
    window.removeEventListener('pointerup', end, true);
    window.removeEventListener('pointercancel', cancel, true);
    if (!label) return;
    label.remove();
    document.body.classList.remove('pb-dragging');
    over?.classList.remove('drop-target');
    b.justDragged = true;
    setTimeout(() => { b.justDragged = false; }, 0);
    const hit = u ? dropRowAt(u.clientX, u.clientY) : null;
    if (hit) b.dropOn(e, hit.dataset.path);
  };
  const cancel = () => end(null);
  window.addEventListener('pointermove', move, true);
  window.addEventListener('pointerup', end, true);
  window.addEventListener('pointercancel', cancel, true);
}

// ---- keys ------------------------------------------------------------------------------

const menuOpen = () => !!document.querySelector('.ctx-menu');

function installKeys(b) {
  const container = () => b.aside ?? b.dialog?.el;
  const topmostIsMine = () => {
    const all = document.querySelectorAll('.modal-overlay');
    if (b.docked) return all.length === 0;
    return all.length > 0 && all[all.length - 1] === b.dialog.el;
  };
  const onKey = (ev) => {
    if (b.ended) return;
    if (ev.key === 'Escape') {
      if (b.docked && !document.querySelector('.modal-overlay') && !menuOpen()) {
        ev.preventDefault();
        b.close();
      }
      return;
    }
    const arrows = ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight'];
    if (!arrows.includes(ev.key) || ev.altKey || ev.ctrlKey || ev.metaKey || menuOpen() || !topmostIsMine()) return;
    const focus = document.activeElement;
    const box = container();
    const inSearch = focus === b.parts.search;
    if (focus && focus !== document.body && box && !box.contains(focus)) {
      if (focus.matches('input, select, textarea, button, [tabindex]')) return;
    }
    if (focus && focus.matches?.('input, select, textarea') && !(inSearch && (ev.key === 'ArrowUp' || ev.key === 'ArrowDown'))) return;
    ev.preventDefault();
    ev.stopImmediatePropagation();
    if (ev.key === 'ArrowUp' || ev.key === 'ArrowDown') {
      if (!b.shown.length) return;
      const at = b.selected ? b.shown.indexOf(b.selected) : -1;
      let next;
      if (at < 0) next = ev.key === 'ArrowDown' ? 0 : b.shown.length - 1;
      else next = at + (ev.key === 'ArrowDown' ? 1 : -1);
      if (next < 0 || next >= b.shown.length) return;
      const entry = b.shown[next];
      b.audition(entry);
      const row = rowAt(b, next);
      if (!inSearch) row?.focus();
    } else {
      const rows = b.treeRows ?? [];
      if (!rows.length) return;
      let at = rows.findIndex((r) => r.path === b.view.folder);
      if (at < 0) at = 0;
      const next = at + (ev.key === 'ArrowRight' ? 1 : -1);
      if (next < 0 || next >= rows.length) return;
      b.selectFolder(rows[next].path);
      b.parts.tree.querySelector('.pb-tree-row.selected')?.scrollIntoView?.({ block: 'nearest' });
      markSelectedRow(b);
    }
  };
  window.addEventListener('keydown', onKey, true);
  b.cleanups.push(() => { window.removeEventListener('keydown', onKey, true); closeMenu(); });
}

export { lastName };
