// Drawing the browser: the bar, the chips, the folder tree and the patch list with its
// resizable columns. State lives in the browser object `b` (see index.js); these functions
// read it and paint, and send every user action back to b's methods.
//
// The real library holds a few thousand entries, so the list builds only the rows near
// the visible part and adds more as the list scrolls; the shown order is always complete
// in b.shown, so keys and counts never depend on what is built.
import { translate, textKeys } from '../i18n.js';
import { setHelp, setHelpText } from '../help.js';
import { el } from '../library/dom.js';
import {
  USES_CHIPS, WAVE_CHIPS, SORTS, buildTree, treeRows, filterEntries, patchNumber, folderTint,
} from './model.js';
import { COLUMNS } from './storage.js';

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

export function buildBar(b) {
  const bar = el('div', 'pb-bar');
  const search = el('input', 'pb-search setting-input');
  search.type = 'search';
  search.placeholder = translate('Search patches…');
  search.addEventListener('input', () => { b.view.search = search.value; drawList(b); });
  const sort = el('select', 'pb-sort setting-select');
  for (const [value, label] of SORTS) {
    const o = el('option', '', translate(label));
    o.value = value;
    sort.append(o);
  }
  sort.value = b.view.sort;
  sort.addEventListener('change', () => b.setSort(sort.value));
  const rebuild = button('pb-rebuild', translate('Rebuild patches'), textKeys('Rewrite the factory bank. This replaces every factory patch'));
  rebuild.addEventListener('click', () => b.rebuildFactory());
  const imp = button('pb-import', translate('Import .mor'),
    textKeys('Load an encrypted .mor soundbank (a password is required). You can also drop a .mor on the window'));
  imp.addEventListener('click', () => b.openImport());
  const exp = button('pb-export', translate('Export .mor'), textKeys('Export the selected patches (or the whole folder) as an encrypted .mor bank'));
  exp.addEventListener('click', () => b.exportFromBar());
  const count = el('span', 'pb-count', '');
  bar.append(search, sort, rebuild, imp, exp, count);
  b.parts.search = search;
  b.parts.sort = sort;
  b.parts.rebuild = rebuild;
  b.parts.count = count;
  return bar;
}

// ---- chips -----------------------------------------------------------------------------

export function buildChips(b) {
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
        paintChips(b);
        drawList(b);
      });
      r.append(chip);
    }
    return r;
  };
  const uses = row(textKeys('Uses'), USES_CHIPS, () => b.view.uses, (s) => b.store.setUses(s), 'use');
  const clear = button('pb-chip-clear', `\u2715 ${translate('Clear')}`, textKeys('Show every patch again'));
  clear.addEventListener('click', () => {
    b.view.uses.clear();
    b.view.waves.clear();
    b.store.setUses(b.view.uses);
    b.store.setWaves(b.view.waves);
    paintChips(b);
    drawList(b);
  });
  uses.append(clear);
  const waves = row(textKeys('Wave'), WAVE_CHIPS, () => b.view.waves, (s) => b.store.setWaves(s), 'play');
  box.append(uses, waves);
  b.parts.chips = box;
  return box;
}

export function paintChips(b) {
  const counts = new Map();
  for (const c of [...USES_CHIPS, ...WAVE_CHIPS]) counts.set(c.bit, 0);
  for (const e of b.entries) {
    for (const bit of counts.keys()) if (e.flags & bit) counts.set(bit, counts.get(bit) + 1);
  }
  for (const chip of b.parts.chips.querySelectorAll('.pb-chip')) {
    const n = counts.get(Number(chip.dataset.bit)) ?? 0;
    const set = chip.dataset.verb === 'use' ? b.view.uses : b.view.waves;
    chip.classList.toggle('on', set.has(chip.dataset.chip));
    chip.classList.toggle('empty', n === 0);
    setHelp(chip, chip.dataset.verb === 'use' ? '{n} patch(es) use this' : '{n} patch(es) play this', { n });
  }
}

// ---- tree ------------------------------------------------------------------------------

export function drawTree(b) {
  const box = b.parts.tree;
  const tree = buildTree(b.entries, b.favourites, b.userFolders, b.collator);
  b.treeRows = treeRows(tree, b.collapsed);
  const frag = document.createDocumentFragment();
  for (const r of b.treeRows) {
    const row = el('div', 'pb-tree-row');
    row.dataset.path = r.path;
    row.style.paddingLeft = `${6 + r.depth * 14}px`;
    if (r.path === b.view.folder) row.classList.add('selected');
    const color = b.colors[r.path];
    if (color) row.style.setProperty('--pb-folder', color);
    const caret = el('span', 'pb-caret', r.hasChildren ? (b.collapsed.has(r.path) ? '▸' : '▾') : '');
    const label = r.path === 'Users' ? translate('Users') : r.fixed ? translate(r.label) : r.label;
    row.append(caret, el('span', 'pb-tree-label', `${label} (${r.count})`));
    setHelpText(row, r.path === 'Users' ? translate('Your own patches')
      : `${r.fixed ? translate(r.label) : r.path} (${r.count})`);
    caret.addEventListener('click', (e) => {
      if (!r.hasChildren) return;
      e.stopPropagation();
      b.toggleCollapsed(r.path);
    });
    row.addEventListener('click', () => b.selectFolder(r.path));
    row.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      b.selectFolder(r.path);
      b.folderMenu(r.path, e.clientX, e.clientY);
    });
    frag.append(row);
  }
  const add = button('pb-new-folder', `+ ${translate('New folder')}`, textKeys('Create a folder for your own patches'));
  add.addEventListener('click', () => {
    const f = b.view.folder;
    b.newFolder(f === 'Users' || f.startsWith('Users/') ? f : 'Users');
  });
  frag.append(add);
  box.replaceChildren(frag);
}

// ---- list ------------------------------------------------------------------------------

const visibleColumns = (b) => COLUMNS.filter((c) => !b.narrow || c.key === 'bank' || c.key === 'name');

function gridTemplate(b) {
  const cols = visibleColumns(b).map((c) => (c.key === 'name'
    ? `minmax(${b.columns.name}px, 1fr)` : `${b.columns[c.key]}px`));
  return `${STAR_WIDTH}px ${cols.join(' ')} ${ACTIONS_WIDTH}px`;
}

export function drawHeader(b) {
  const head = b.parts.head;
  head.replaceChildren(el('span', 'pb-cell pb-star', '★'));
  for (const c of visibleColumns(b)) {
    const cell = el('span', `pb-cell pb-col-${c.key}`);
    const label = el('span', 'pb-col-label', translate(c.label));
    setHelp(label, 'Sort by {c}', { c: translate(c.label) });
    label.addEventListener('click', () => b.setSort(c.key));
    const grip = el('span', 'pb-grip');
    grip.dataset.col = c.key;
    setHelp(grip, 'Drag to resize this column (double-click to reset)');
    grip.addEventListener('pointerdown', (e) => startColumnDrag(b, c, e));
    grip.addEventListener('dblclick', () => {
      b.columns[c.key] = c.width;
      b.store.setColumns(b.columns);
      applyColumns(b);
    });
    cell.append(label, grip);
    head.append(cell);
  }
  head.append(el('span', 'pb-cell pb-actions'));
  applyColumns(b);
}

function applyColumns(b) {
  b.parts.listBox.style.setProperty('--pb-grid', gridTemplate(b));
}

function startColumnDrag(b, col, e) {
  if (e.button !== 0) return;
  e.preventDefault();
  e.stopPropagation();
  const x0 = e.clientX;
  const w0 = b.columns[col.key];
  const zoom = b.zoom();
  const grip = e.currentTarget;
  grip.setPointerCapture?.(e.pointerId);
  const move = (ev) => {
    b.columns[col.key] = Math.max(col.min, Math.round(w0 + (ev.clientX - x0) / zoom));
    applyColumns(b);
  };
  const end = () => {
    grip.removeEventListener('pointermove', move);
    grip.removeEventListener('pointerup', end);
    grip.removeEventListener('pointercancel', end);
    b.store.setColumns(b.columns);
  };
  grip.addEventListener('pointermove', move);
  grip.addEventListener('pointerup', end);
  grip.addEventListener('pointercancel', end);
}

export function setNarrow(b, width) {
  // The width comes back through the page zoom (620 px at 120 % reads 619.9999…): whole pixels.
  const narrow = Math.round(width) < NARROW_BELOW;
  scheduleFill(b);
  if (narrow === b.narrow && b.parts.head.childElementCount) return;
  b.narrow = narrow;
  b.parts.body.classList.toggle('narrow', narrow);
  drawHeader(b);
  drawList(b);
}

function rowTooltip(e) {
  return [e.name, e.bank, e.category, e.mood].filter((s) => s).join(' — ');
}

function buildRow(b, e, index) {
  const row = el('div', 'pb-row');
  row.tabIndex = 0;
  row.dataset.index = String(index);
  row.dataset.id = e.id;
  const fav = b.favourites.has(e.id);
  const star = button('pb-cell pb-star', fav ? '★' : '☆', textKeys('Favourite'));
  star.addEventListener('click', (ev) => { ev.stopPropagation(); b.toggleFavourite(e); });
  row.append(star, el('span', 'pb-cell pb-col-bank', patchNumber(e.slot)), el('span', 'pb-cell pb-col-name', e.name));
  if (!b.narrow) {
    row.append(el('span', 'pb-cell pb-col-category', e.category), el('span', 'pb-cell pb-col-designer', e.designer),
      el('span', 'pb-cell pb-col-mood', e.mood));
  }
  const actions = el('span', 'pb-cell pb-actions');
  if (e.path) {
    const mv = button('pb-move', '⇄', textKeys(e.owned ? 'Move to another category' : 'Copy to my patches, in a category'));
    mv.addEventListener('click', (ev) => { ev.stopPropagation(); b.moveOrCopy(e); });
    actions.append(mv);
  }
  if (e.owned) {
    const del = button('pb-delete', '✕', textKeys('Delete this patch'));
    del.addEventListener('click', (ev) => { ev.stopPropagation(); b.deletePatch(e); });
    actions.append(del);
  }
  row.append(actions);
  setHelpText(row, rowTooltip(e));
  const tint = folderTint(e.display, b.colors);
  if (tint) { row.classList.add('tinted'); row.style.setProperty('--pb-tint', tint); }
  if (b.selected && b.selected.id === e.id) row.classList.add('selected');
  if (b.exportSet.has(e.path || e.id)) row.classList.add('ticked');
  b.wireRow(row, e);
  return row;
}

// Builds rows up to index `upto` (at least one chunk).
export function buildRowsUpTo(b, upto) {
  const list = b.parts.list;
  const target = Math.min(b.shown.length, Math.max(upto + 1, b.built + ROW_CHUNK));
  if (target <= b.built) return;
  const frag = document.createDocumentFragment();
  for (let i = b.built; i < target; i++) frag.append(buildRow(b, b.shown[i], i));
  list.append(frag);
  b.built = target;
}

export function rowAt(b, index) {
  if (index < 0 || index >= b.shown.length) return null;
  if (index >= b.built) buildRowsUpTo(b, index);
  return b.parts.list.children[index] ?? null;
}

// Filters, sorts and redraws the list in one pass; the sorted order of the entries is kept
// per sort key, so a keystroke filters that order and builds the first rows only.
export function drawList(b, { keepScroll = false } = {}) {
  const list = b.parts.list;
  const top = keepScroll ? list.scrollTop : 0;
  b.shown = filterEntries(b.sorted(b.entries, b.view.sort), b.view, b.favourites);
  b.built = 0;
  list.replaceChildren();
  b.parts.count.textContent = translate('{n} patches', { n: b.shown.length });
  b.parts.empty.textContent = !b.entries.length ? translate('No patch banks found.')
    : !b.shown.length ? translate('No patch matches.') : '';
  b.parts.empty.hidden = !b.parts.empty.textContent;
  buildRowsUpTo(b, 0);
  if (top > 0) {
    // A favourite marked far down the list keeps the list where it was.
    while (b.built < b.shown.length && list.scrollHeight < top + list.clientHeight * 2) buildRowsUpTo(b, b.built);
  }
  list.scrollTop = top;
  scheduleFill(b);
}

// Builds more rows while the built ones do not reach two list heights below the view.
function fill(b) {
  const list = b.parts.list;
  let height = -1;
  while (b.built < b.shown.length && list.clientHeight > 0 && list.scrollHeight > height
    && list.scrollTop + list.clientHeight * 2 >= list.scrollHeight) {
    height = list.scrollHeight;
    buildRowsUpTo(b, b.built);
  }
}

export function scheduleFill(b) {
  if (b.fillPending) return;
  b.fillPending = true;
  requestAnimationFrame(() => { b.fillPending = false; if (!b.ended) fill(b); });
}

export function buildListArea(b) {
  const box = el('div', 'pb-list-box');
  const head = el('div', 'pb-row pb-head');
  const empty = el('div', 'pb-empty', '');
  const list = el('div', 'pb-list');
  list.addEventListener('scroll', () => { if (b.built < b.shown.length) fill(b); }, { passive: true });
  const selectedLine = el('div', 'pb-selected-line', '');
  box.append(head, empty, list, selectedLine);
  Object.assign(b.parts, { listBox: box, head, list, empty, selectedLine });
  return box;
}

export function markSelectedRow(b) {
  for (const r of b.parts.list.querySelectorAll('.pb-row.selected')) r.classList.remove('selected');
  if (!b.selected) return null;
  const index = b.shown.indexOf(b.selected);
  const row = index >= 0 ? rowAt(b, index) : null;
  row?.classList.add('selected');
  return row;
}
