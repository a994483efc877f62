// What the user does to one patch: the row's clicks and keys, its context menu, rename,
// move or copy, duplicate, delete, ticking it for export, and dragging it onto a folder.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { translate } from '../i18n.js';
import { openMenu, confirmDelete, askText } from '../dialogs.js';
import { loadedPatch, updateLoadedPatch } from '../library/loaded-patch.js';
import { openMoveDialog } from '../library/move-dialog.js';
import { h } from '../dom.js';
import { userFolderPath } from './model.js';
import { audition } from './audition.js';
import { reloadLibrary } from './navigation.js';
import { closeBrowser } from './session.js';
import { errText } from './notice.js';

const DRAG_START = 6;
const LABEL_DX = 12;
const LABEL_DY = 8;

export async function renamePatch(state, e) {
  if (!e.owned || !e.path) return;
  const answer = await askText('Rename patch', 'Name', e.name, 'Rename');
  const name = typeof answer === 'string' ? answer.trim() : '';
  if (!name || name === e.name) return;
  try {
    await invokeCommand('move_patch', { path: e.path, name, category: null });
    const rec = loadedPatch();
    if (rec && rec.owned && rec.name === e.name && rec.category === e.category) updateLoadedPatch({ name, path: null });
    showStatus(translate('Renamed to {name}', { name }));
    await reloadLibrary(state);
  } catch (err) { showStatus(errText(err)); }
}

async function copyInto(e, category, shown) {
  await invokeCommand('copy_patch', { path: e.path, category, name: null });
  showStatus(translate('Copied {name} to {c}', { name: e.name, c: shown }));
}

async function moveInto(e, category, shown) {
  await invokeCommand('move_patch', { path: e.path, name: null, category });
  const rec = loadedPatch();
  if (rec && rec.path === e.path) updateLoadedPatch({ category, path: null });
  showStatus(translate('Moved {name} to {c}', { name: e.name, c: shown }));
}

// The user's own patches move; the factory's are copied.
export async function moveOrCopyPatch(state, e) {
  if (!e.path) return;
  const chosen = await openMoveDialog(e.category);
  if (chosen === undefined) return;
  try {
    if (e.owned) await moveInto(e, userFolderPath(chosen), chosen);
    else await copyInto(e, userFolderPath(chosen), chosen);
    await reloadLibrary(state);
  } catch (err) { showStatus(errText(err)); }
}

export async function duplicatePatch(state, e) {
  try {
    await copyInto(e, userFolderPath(e.category), e.category);
    await reloadLibrary(state);
  } catch (err) { showStatus(errText(err)); }
}

export async function deletePatch(state, e) {
  if (!e.owned || !e.path) return;
  const yes = await confirmDelete('Delete {name}?', 'The file is removed from disk. This cannot be undone.',
    'Delete', { name: e.name });
  if (!yes) return;
  try {
    await invokeCommand('delete_patch', { path: e.path });
    showStatus(translate('Deleted {name}', { name: e.name }));
    await reloadLibrary(state);
  } catch (err) { showStatus(errText(err)); }
}

export async function dropPatchOn(state, e, folderPath) {
  const target = userFolderPath(folderPath);
  try {
    if (e.owned) {
      if (e.category !== target) await moveInto(e, target, target);
    } else {
      await copyInto(e, target, target);
    }
  } catch (err) { showStatus(errText(err)); }
  await reloadLibrary(state);
}

export function openRowMenu(state, e, x, y) {
  if (!e.path) return;
  const items = e.owned ? [
    { label: 'Rename…', run: () => renamePatch(state, e) },
    { label: 'Move to category…', run: () => moveOrCopyPatch(state, e) },
    { label: 'Duplicate', run: () => duplicatePatch(state, e) },
    { label: 'Delete…', danger: true, run: () => deletePatch(state, e) },
  ] : [
    { label: 'Copy to my patches…', run: () => moveOrCopyPatch(state, e) },
    { label: 'Rename…', disabled: true, hint: 'Factory patches are copied first: Copy to my patches' },
    { label: 'Delete…', disabled: true, hint: 'Factory patches cannot be deleted' },
  ];
  openMenu(x, y, items);
}

export function toggleExport(state, e, row) {
  const { exportSet } = state.marks;
  const key = e.path || e.id;
  if (exportSet.has(key)) exportSet.delete(key); else exportSet.add(key);
  row.classList.toggle('ticked', exportSet.has(key));
  showStatus(translate('{n} patch(es) selected for export', { n: exportSet.size }));
}

export function wireRow(state, row, e) {
  const { session } = state;
  row.addEventListener('click', (ev) => {
    if (session.justDragged) { session.justDragged = false; return; }
    if (ev.ctrlKey || ev.metaKey) { toggleExport(state, e, row); return; }
    audition(state, e);
  });
  row.addEventListener('dblclick', async (ev) => {
    if (ev.ctrlKey || ev.metaKey || ev.target.closest('button')) return;
    const ok = await audition(state, e);
    if (!state.docked) closeBrowser(state);
    if (ok) showStatus(translate('Patch: {name}', { name: e.name }));
  });
  row.addEventListener('contextmenu', (ev) => { ev.preventDefault(); openRowMenu(state, e, ev.clientX, ev.clientY); });
  row.addEventListener('keydown', (ev) => {
    if (ev.target !== row) return;
    if (ev.key === 'Enter') { ev.preventDefault(); ev.stopPropagation(); audition(state, e); }
    else if (ev.key === 'F2' && e.owned) { ev.preventDefault(); ev.stopPropagation(); renamePatch(state, e); }
    else if (ev.key === 'Delete' && e.owned) { ev.preventDefault(); ev.stopPropagation(); deletePatch(state, e); }
  });
  row.addEventListener('pointerdown', (ev) => startPatchDrag(state, e, ev));
}

// ---- drag and drop ---------------------------------------------------------------------

function dropRowAt(x, y) {
  const hit = document.elementFromPoint(x, y)?.closest?.('.pb-tree-row');
  if (!hit) return null;
  const path = hit.dataset.path;
  return path === 'All' || path === 'favourites' ? null : hit;
}

function startPatchDrag(state, e, ev) {
  if (ev.button !== 0 || !e.path || ev.target.closest('button')) return;
  const x0 = ev.clientX;
  const y0 = ev.clientY;
  let label = null;
  let over = null;
  const zoom = state.zoom();
  const move = (m) => {
    if (!label) {
      if (Math.abs(m.clientX - x0) < DRAG_START && Math.abs(m.clientY - y0) < DRAG_START) return;
      label = h('div', 'pb-drag-label', e.owned ? e.name : translate('{name} (copy)', { name: e.name }));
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
    state.session.justDragged = true;
    setTimeout(() => { state.session.justDragged = false; }, 0);
    const hit = u ? dropRowAt(u.clientX, u.clientY) : null;
    if (hit) dropPatchOn(state, e, hit.dataset.path);
  };
  const cancel = () => end(null);
  window.addEventListener('pointermove', move, true);
  window.addEventListener('pointerup', end, true);
  window.addEventListener('pointercancel', cancel, true);
}
