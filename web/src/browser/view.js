// Drawing the browser: the bar, the chips, the folder tree and the patch list with its
// resizable columns. These functions read the browser's state (state.js) and paint, and
// hand every user action to the navigation and action modules.
//
// The real library holds a few thousand entries, so the list builds only the rows near
// the visible part and adds more as the list scrolls; the shown order is always complete
// in state.list.shown, so keys and counts never depend on what is built.
import { translate, textKeys } from '../i18n.js';
import { setHelp, setHelpText } from '../help.js';
import { h as el } from '../dom.js';
import {
  USES_CHIPS, WAVE_CHIPS, SORTS, buildTree, treeRows, filterEntries, patchNumber, folderTint,
} from './model.js';
import { COLUMNS } from './storage.js';
import { setSort, selectFolder, toggleCollapsed, toggleFavourite } from './navigation.js';
import { moveOrCopyPatch, deletePatch, wireRow } from './patch-actions.js';
import { newFolder, exportFromBar, openImport, openFolderMenu } from './folder-actions.js';
import { rebuildFactory } from './volume-actions.js';

export const NARROW_BELOW = 620;
const ROW_CHUNK = 60;
const STAR_WIDTH = 22;
const ACTIONS_WIDTH = 76;

function button(cls, label, help) {
  const node = el('button', cls, label);
  node.type = 'button';
  if (help) setHelp(node, help);
  return node;
}

// ---- bar -------------------------------------------------------------------------------

export function buildBar(state) {
  const bar = el('div', 'pb-bar');
  const search = el('input', 'pb-search setting-input');
  search.type = 'search';
  search.placeholder = translate('Search patches…');
  search.addEventListener('input', () => { state.view.search = search.value; drawList(state); });
  const sort = el('select', 'pb-sort setting-select');
  for (const [value, label] of SORTS) {
    const o = el('option', '', translate(label));
    o.value = value;
    sort.append(o);
  }
  sort.value = state.view.sort;
  sort.addEventListener('change', () => setSort(state, sort.value));
  const rebuild = button('pb-rebuild', translate('Rebuild patches'), textKeys('Rewrite the factory bank. This replaces every factory patch'));
  rebuild.addEventListener('click', () => rebuildFactory(state));
  const imp = button('pb-import', translate('Import .mor'),
    textKeys('Load an encrypted .mor soundbank (a password is required). You can also drop a .mor on the window'));
  imp.addEventListener('click', () => openImport());
  const exp = button('pb-export', translate('Export .mor'), textKeys('Export the selected patches (or the whole folder) as an encrypted .mor bank'));
  exp.addEventListener('click', () => exportFromBar(state));
  const count = el('span', 'pb-count', '');
  bar.append(search, sort, rebuild, imp, exp, count);
  state.parts.search = search;
  state.parts.sort = sort;
  state.parts.rebuild = rebuild;
  state.parts.count = count;
  return bar;
}

// ---- chips -----------------------------------------------------------------------------

export function buildChips(state) {
  const box = el('div', 'pb-chips');
  const row = (caption, chips, set, store, verb) => {
    const r = el('div', 'pb-chip-row');
    r.append(el('span', 'pb-chip-caption', translate(caption)));
    for (const c of chips) {
      const chip = button('pb-chip', translate(c.label));
      chip.dataset.chip = c.key;
      chip.dataset.bit = String(c.bit);
      chip.dataset.verb = verb;
      chip.addEventListener('click', () => {
        if (set().has(c.key)) set().delete(c.key); else set().add(c.key);
        store(set());
        paintChips(state);
        drawList(state);
      });
      r.append(chip);
    }
    return r;
  };
  const uses = row(textKeys('Uses'), USES_CHIPS, () => state.view.uses, (s) => state.store.setUses(s), 'use');
  const clear = button('pb-chip-clear', `\u2715 ${translate('Clear')}`, textKeys('Show every patch again'));
  clear.addEventListener('click', () => {
    state.view.uses.clear();
    state.view.waves.clear();
    state.store.setUses(state.view.uses);
    state.store.setWaves(state.view.waves);
    paintChips(state);
    drawList(state);
  });
  uses.append(clear);
  const waves = row(textKeys('Wave'), WAVE_CHIPS, () => state.view.waves, (s) => state.store.setWaves(s), 'play');
  box.append(uses, waves);
  state.parts.chips = box;
  return box;
}

export function paintChips(state) {
  const counts = new Map();
  for (const c of [...USES_CHIPS, ...WAVE_CHIPS]) counts.set(c.bit, 0);
  for (const e of state.library.entries) {
    for (const bit of counts.keys()) if (e.flags & bit) counts.set(bit, counts.get(bit) + 1);
  }
  for (const chip of state.parts.chips.querySelectorAll('.pb-chip')) {
    const n = counts.get(Number(chip.dataset.bit)) ?? 0;
    const set = chip.dataset.verb === 'use' ? state.view.uses : state.view.waves;
    chip.classList.toggle('on', set.has(chip.dataset.chip));
    chip.classList.toggle('empty', n === 0);
    setHelp(chip, chip.dataset.verb === 'use' ? '{n} patch(es) use this' : '{n} patch(es) play this', { n });
  }
}

// ---- tree ------------------------------------------------------------------------------

export function drawTree(state) {
  const box = state.parts.tree;
  const tree = buildTree(state.library.entries, state.marks.favourites, state.library.userFolders, state.list.collator);
  state.list.treeRows = treeRows(tree, state.marks.collapsed);
  const frag = document.createDocumentFragment();
  for (const r of state.list.treeRows) {
    const row = el('div', 'pb-tree-row');
    row.dataset.path = r.path;
    row.style.paddingLeft = `${6 + r.depth * 14}px`;
    if (r.path === state.view.folder) row.classList.add('selected');
    const color = state.marks.colors[r.path];
    if (color) row.style.setProperty('--pb-folder', color);
    const caret = el('span', 'pb-caret', r.hasChildren ? (state.marks.collapsed.has(r.path) ? '▸' : '▾') : '');
    const label = r.path === 'Users' ? translate('Users') : r.fixed ? translate(r.label) : r.label;
    row.append(caret, el('span', 'pb-tree-label', `${label} (${r.count})`));
    setHelpText(row, r.path === 'Users' ? translate('Your own patches')
      : `${r.fixed ? translate(r.label) : r.path} (${r.count})`);
    caret.addEventListener('click', (e) => {
      if (!r.hasChildren) return;
      e.stopPropagation();
      toggleCollapsed(state, r.path);
    });
    row.addEventListener('click', () => selectFolder(state, r.path));
    row.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      selectFolder(state, r.path);
      openFolderMenu(state, r.path, e.clientX, e.clientY);
    });
    frag.append(row);
  }
  const add = button('pb-new-folder', `+ ${translate('New folder')}`, textKeys('Create a folder for your own patches'));
  add.addEventListener('click', () => {
    const f = state.view.folder;
    newFolder(state, f === 'Users' || f.startsWith('Users/') ? f : 'Users');
  });
  frag.append(add);
  box.replaceChildren(frag);
}

// ---- list ------------------------------------------------------------------------------

const visibleColumns = (state) => COLUMNS.filter((c) => !state.list.narrow || c.key === 'bank' || c.key === 'name');

function gridTemplate(state) {
  const cols = visibleColumns(state).map((c) => (c.key === 'name'
    ? `minmax(${state.list.columns.name}px, 1fr)` : `${state.list.columns[c.key]}px`));
  return `${STAR_WIDTH}px ${cols.join(' ')} ${ACTIONS_WIDTH}px`;
}

export function drawHeader(state) {
  const head = state.parts.head;
  head.replaceChildren(el('span', 'pb-cell pb-star', '★'));
  for (const c of visibleColumns(state)) {
    const cell = el('span', `pb-cell pb-col-${c.key}`);
    const label = el('span', 'pb-col-label', translate(c.label));
    setHelp(label, 'Sort by {c}', { c: translate(c.label) });
    label.addEventListener('click', () => setSort(state, c.key));
    const grip = el('span', 'pb-grip');
    grip.dataset.col = c.key;
    setHelp(grip, 'Drag to resize this column (double-click to reset)');
    grip.addEventListener('pointerdown', (e) => startColumnDrag(state, c, e));
    grip.addEventListener('dblclick', () => {
      state.list.columns[c.key] = c.width;
      state.store.setColumns(state.list.columns);
      applyColumns(state);
    });
    cell.append(label, grip);
    head.append(cell);
  }
  head.append(el('span', 'pb-cell pb-actions'));
  applyColumns(state);
}

function applyColumns(state) {
  state.parts.listBox.style.setProperty('--pb-grid', gridTemplate(state));
}

function startColumnDrag(state, col, e) {
  if (e.button !== 0) return;
  e.preventDefault();
  e.stopPropagation();
  const x0 = e.clientX;
  const w0 = state.list.columns[col.key];
  const zoom = state.zoom();
  const grip = e.currentTarget;
  grip.setPointerCapture?.(e.pointerId);
  const move = (ev) => {
    state.list.columns[col.key] = Math.max(col.min, Math.round(w0 + (ev.clientX - x0) / zoom));
    applyColumns(state);
  };
  const end = () => {
    grip.removeEventListener('pointermove', move);
    grip.removeEventListener('pointerup', end);
    grip.removeEventListener('pointercancel', end);
    state.store.setColumns(state.list.columns);
  };
  grip.addEventListener('pointermove', move);
  grip.addEventListener('pointerup', end);
  grip.addEventListener('pointercancel', end);
}

export function setNarrow(state, width) {
  // The width comes back through the page zoom (620 px at 120 % reads 619.9999…): whole pixels.
  const narrow = Math.round(width) < NARROW_BELOW;
  scheduleFill(state);
  if (narrow === state.list.narrow && state.parts.head.childElementCount) return;
  state.list.narrow = narrow;
  state.parts.body.classList.toggle('narrow', narrow);
  drawHeader(state);
  drawList(state);
}

function rowTooltip(e) {
  return [e.name, e.bank, e.category, e.mood].filter((s) => s).join(' — ');
}

function buildRow(state, e, index) {
  const row = el('div', 'pb-row');
  row.tabIndex = 0;
  row.dataset.index = String(index);
  row.dataset.id = e.id;
  const fav = state.marks.favourites.has(e.id);
  const star = button('pb-cell pb-star', fav ? '★' : '☆', textKeys('Favourite'));
  star.addEventListener('click', (ev) => { ev.stopPropagation(); toggleFavourite(state, e); });
  row.append(star, el('span', 'pb-cell pb-col-bank', patchNumber(e.slot)), el('span', 'pb-cell pb-col-name', e.name));
  if (!state.list.narrow) {
    row.append(el('span', 'pb-cell pb-col-category', e.category), el('span', 'pb-cell pb-col-designer', e.designer),
      el('span', 'pb-cell pb-col-mood', e.mood));
  }
  const actions = el('span', 'pb-cell pb-actions');
  if (e.path) {
    const mv = button('pb-move', '⇄', textKeys(e.owned ? 'Move to another category' : 'Copy to my patches, in a category'));
    mv.addEventListener('click', (ev) => { ev.stopPropagation(); moveOrCopyPatch(state, e); });
    actions.append(mv);
  }
  if (e.owned) {
    const del = button('pb-delete', '✕', textKeys('Delete this patch'));
    del.addEventListener('click', (ev) => { ev.stopPropagation(); deletePatch(state, e); });
    actions.append(del);
  }
  row.append(actions);
  setHelpText(row, rowTooltip(e));
  const tint = folderTint(e.display, state.marks.colors);
  if (tint) { row.classList.add('tinted'); row.style.setProperty('--pb-tint', tint); }
  if (state.session.selected && state.session.selected.id === e.id) row.classList.add('selected');
  if (state.marks.exportSet.has(e.path || e.id)) row.classList.add('ticked');
  wireRow(state, row, e);
  return row;
}

// Builds rows up to index `upto` (at least one chunk).
export function buildRowsUpTo(state, upto) {
  const list = state.parts.list;
  const target = Math.min(state.list.shown.length, Math.max(upto + 1, state.list.built + ROW_CHUNK));
  if (target <= state.list.built) return;
  const frag = document.createDocumentFragment();
  for (let i = state.list.built; i < target; i++) frag.append(buildRow(state, state.list.shown[i], i));
  list.append(frag);
  state.list.built = target;
}

export function rowAt(state, index) {
  if (index < 0 || index >= state.list.shown.length) return null;
  if (index >= state.list.built) buildRowsUpTo(state, index);
  return state.parts.list.children[index] ?? null;
}

// Filters, sorts and redraws the list in one pass; the sorted order of the entries is kept
// per sort key, so a keystroke filters that order and builds the first rows only.
export function drawList(state, { keepScroll = false } = {}) {
  const list = state.parts.list;
  const top = keepScroll ? list.scrollTop : 0;
  state.list.shown = filterEntries(state.list.sorted(state.library.entries, state.view.sort), state.view, state.marks.favourites);
  state.list.built = 0;
  list.replaceChildren();
  state.parts.count.textContent = translate('{n} patches', { n: state.list.shown.length });
  state.parts.empty.textContent = !state.library.entries.length ? translate('No patch banks found.')
    : !state.list.shown.length ? translate('No patch matches.') : '';
  state.parts.empty.hidden = !state.parts.empty.textContent;
  buildRowsUpTo(state, 0);
  if (top > 0) {
    // A favourite marked far down the list keeps the list where it was.
    while (state.list.built < state.list.shown.length && list.scrollHeight < top + list.clientHeight * 2) buildRowsUpTo(state, state.list.built);
  }
  list.scrollTop = top;
  scheduleFill(state);
}

// Builds more rows while the built ones do not reach two list heights below the view.
function fill(state) {
  const list = state.parts.list;
  let height = -1;
  while (state.list.built < state.list.shown.length && list.clientHeight > 0 && list.scrollHeight > height
    && list.scrollTop + list.clientHeight * 2 >= list.scrollHeight) {
    height = list.scrollHeight;
    buildRowsUpTo(state, state.list.built);
  }
}

export function scheduleFill(state) {
  if (state.list.fillPending) return;
  state.list.fillPending = true;
  requestAnimationFrame(() => { state.list.fillPending = false; if (!state.session.ended) fill(state); });
}

export function buildListArea(state) {
  const box = el('div', 'pb-list-box');
  const head = el('div', 'pb-row pb-head');
  const empty = el('div', 'pb-empty', '');
  const list = el('div', 'pb-list');
  list.addEventListener('scroll', () => { if (state.list.built < state.list.shown.length) fill(state); }, { passive: true });
  const selectedLine = el('div', 'pb-selected-line', '');
  box.append(head, empty, list, selectedLine);
  Object.assign(state.parts, { listBox: box, head, list, empty, selectedLine });
  return box;
}

export function markSelectedRow(state) {
  for (const r of state.parts.list.querySelectorAll('.pb-row.selected')) r.classList.remove('selected');
  if (!state.session.selected) return null;
  const index = state.list.shown.indexOf(state.session.selected);
  const row = index >= 0 ? rowAt(state, index) : null;
  row?.classList.add('selected');
  return row;
}
