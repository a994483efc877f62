// Drawing the effect-preset dialog: the bar, the unit chips, the folder column, the rows,
// the details and the footer. State lives in the dialog object `d` (index.js); these read it
// and paint, and hand every user action back to d's methods. Names, folders, moods and
// notes come from files users exchange: they go in as text and as plain tooltips only.
import { translate } from '../i18n.js';
import { setHelp, setHelpText } from '../help.js';
import { buildLampButton } from '../controls.js';
import { h as el } from '../dom.js';
import { effectSummary } from './summary.js';
import {
  UNITS, FAVOURITES, USERS, folderColumn, unitCounts, usesText, rowTooltip, chainPreset,
} from './model.js';

// Rows are built in chunks as the list scrolls: the list may hold thousands of presets,
// and a keystroke in the search must redraw within a frame.
const ROW_CHUNK = 40;

function button(cls, label, help) {
  const node = el('button', cls, label);
  node.type = 'button';
  if (help) setHelp(node, help);
  return node;
}

// ---- bar and chips ------------------------------------------------------------------------

export function buildBar(d) {
  const bar = el('div', 'pb-bar');
  const search = el('input', 'pb-search setting-input');
  search.type = 'search';
  search.placeholder = translate('Search FX presets…');
  search.setAttribute('aria-label', translate('Search FX presets…'));
  search.addEventListener('input', () => { d.view.search = search.value; drawList(d); });
  const all = button('pb-chip pb-chip-clear fxp-all', translate('All'), 'Show every preset again, in every folder');
  all.addEventListener('click', () => d.selectFolder(''));
  const rebuild = buildLampButton('Rebuild factory', 'green', 'pb-import');
  setHelp(rebuild, 'Rewrite the 200 factory FX presets. Your own presets are not affected.');
  rebuild.addEventListener('click', () => d.flows.rebuildFactory());
  const count = el('span', 'pb-count muted', '');
  bar.append(search, all, rebuild, count);
  Object.assign(d.parts, { search, rebuild, count });
  return bar;
}

export function buildFilters(d) {
  const row = el('div', 'pb-filters');
  row.setAttribute('role', 'group');
  row.setAttribute('aria-label', translate('Show presets that use'));
  row.append(el('span', 'pb-filters-label', translate('Uses')));
  for (const u of UNITS) {
    // Unit labels read the same in every language.
    const chip = button('pb-chip', u.label);
    chip.dataset.unit = u.word;
    chip.addEventListener('click', () => d.toggleUnit(u.word));
    row.append(chip);
  }
  const clear = button('pb-chip pb-chip-clear fxp-clear', `\u2715 ${translate('Clear')}`, 'Show every preset again');
  clear.addEventListener('click', () => d.clearUnits());
  row.append(clear);
  d.parts.filters = row;
  return row;
}

export function paintChips(d) {
  const counts = unitCounts(d.entries);
  for (const chip of d.parts.filters.querySelectorAll('.pb-chip[data-unit]')) {
    const word = chip.dataset.unit;
    const n = counts.get(word) ?? 0;
    const on = d.view.units.has(word);
    chip.classList.toggle('on', on);
    chip.setAttribute('aria-pressed', on ? 'true' : 'false');
    chip.classList.toggle('empty', n === 0);
    setHelp(chip, '{n} preset(s) use this', { n });
  }
}

// Only the pressed states, after a chip is used.
export function markChips(d) {
  for (const chip of d.parts.filters.querySelectorAll('.pb-chip[data-unit]')) {
    const on = d.view.units.has(chip.dataset.unit);
    chip.classList.toggle('on', on);
    chip.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
}

// ---- folder column ------------------------------------------------------------------------

export function drawFolders(d) {
  const box = d.parts.folders;
  const rows = folderColumn(d.entries, d.userFolders, d.favourites, d.collapsed, d.collator);
  const frag = document.createDocumentFragment();
  for (const r of rows) {
    const b = el('button', 'pb-folder');
    b.type = 'button';
    b.dataset.folder = r.key;
    if (r.key === d.view.folder) b.classList.add('selected');
    if (r.depth > 0) b.classList.add('pb-sub');
    if (r.kind === 'users') b.classList.add('pb-parent');
    b.style.setProperty('--pb-depth', String(r.depth));
    if (r.caret) {
      const caret = el('span', 'pb-fold-caret', r.caret === 'closed' ? '▸' : '▾');
      caret.addEventListener('click', (e) => { e.stopPropagation(); d.toggleCollapsed(r.key); });
      b.append(caret);
    }
    const label = r.kind === 'favourites' || r.kind === 'users' ? translate(r.label) : r.label;
    b.append(document.createTextNode(`${label} (${r.count})`));
    if (r.kind === 'favourites') setHelp(b, 'Your starred presets');
    else if (r.kind === 'users') setHelp(b, 'Your own presets');
    else setHelpText(b, `${r.key} (${r.count})`);
    b.addEventListener('click', () => d.selectFolder(r.key));
    b.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      if (r.kind === 'users' || r.kind === 'user') d.folderMenu(r.key, e.clientX, e.clientY);
    });
    frag.append(b);
  }
  // The patch browser's plain "+" stands in for the wide plus, which the program's fonts lack.
  const add = button('pb-folder pb-newfolder', `+ ${translate('New folder')}`, 'Create a folder for your own FX presets');
  add.addEventListener('click', () => {
    const f = d.view.folder;
    d.flows.newFolder(f.startsWith(USERS) ? f : USERS);
  });
  frag.append(add);
  box.replaceChildren(frag);
}

// ---- rows ---------------------------------------------------------------------------------

function buildRow(d, e) {
  const row = el('div', 'pb-row fxp-row');
  row.tabIndex = 0;
  row.dataset.path = e.path;
  if (d.selected && d.selected.path === e.path) row.classList.add('selected');
  const fav = d.favourites.has(e.path);
  const star = button(`pb-star${fav ? ' on' : ''}`, fav ? '★' : '☆', 'Favourite');
  row.append(star, el('span', 'pb-name', e.name), el('span', 'fxp-uses', usesText(e)));
  setHelpText(row, rowTooltip(e));
  row.entry = e;
  return row;
}

function addRows(d) {
  const list = d.parts.items;
  const from = list.querySelectorAll('.pb-row').length;
  const to = Math.min(d.shown.length, from + ROW_CHUNK);
  if (from >= to) return;
  const frag = document.createDocumentFragment();
  for (let i = from; i < to; i++) frag.append(buildRow(d, d.shown[i]));
  list.append(frag);
}

export function drawList(d, { keepScroll = false } = {}) {
  const list = d.parts.items;
  // Reading or setting the scroll position lays the page out: only when it matters.
  const top = keepScroll ? list.scrollTop : 0;
  d.shown = d.shownRows(d.sorted(d.entries), d.view, d.favourites, d.favouritesMark);
  d.parts.count.textContent = translate('{n} presets', { n: d.shown.length });
  list.replaceChildren();
  if (!d.shown.length) {
    list.append(el('div', 'muted pb-none', translate(d.entries.length ? 'No preset matches.' : 'No FX presets yet.')));
    return;
  }
  addRows(d);
  if (keepScroll) {
    while (list.scrollHeight <= top + list.clientHeight && list.querySelectorAll('.pb-row').length < d.shown.length) addRows(d);
    list.scrollTop = top;
  } else if (d.listScrolled) {
    list.scrollTop = 0;
  }
}

export function markSelectedRow(d) {
  for (const r of d.parts.items.querySelectorAll('.pb-row.selected')) r.classList.remove('selected');
  if (!d.selected) return null;
  const row = [...d.parts.items.querySelectorAll('.pb-row')].find((r) => r.dataset.path === d.selected.path);
  row?.classList.add('selected');
  return row ?? null;
}

export function buildItems(d) {
  const right = el('div', 'pb-right');
  const items = el('div', 'pb-items');
  items.setAttribute('role', 'list');
  items.addEventListener('scroll', () => {
    // Kept here, where the page is laid out already: a redraw need not ask for it.
    d.listScrolled = items.scrollTop > 0;
    if (items.scrollTop + items.clientHeight >= items.scrollHeight - 200) addRows(d);
  });
  const rowOf = (ev) => ev.target.closest?.('.pb-row');
  items.addEventListener('click', (ev) => {
    const row = rowOf(ev);
    if (!row?.entry) return;
    if (ev.target.closest('.pb-star')) { d.toggleFavourite(row.entry); return; }
    d.apply(row.entry);
  });
  items.addEventListener('keydown', (ev) => {
    const row = rowOf(ev);
    if (!row?.entry || ev.target !== row) return;
    const e = row.entry;
    if (ev.key === 'Enter') { ev.preventDefault(); d.apply(e); } else if (ev.key === 'F2' || ev.key === 'Delete') {
      // The page's own F2 (the patch browser) never sees a key meant for the row.
      ev.preventDefault();
      ev.stopPropagation();
      if (!e.owned) return;
      if (ev.key === 'F2') d.flows.renamePreset(e); else d.flows.deletePreset(e);
    }
  });
  items.addEventListener('contextmenu', (ev) => {
    const row = rowOf(ev);
    if (!row?.entry) return;
    ev.preventDefault();
    d.rowMenu(row.entry, ev.clientX, ev.clientY);
  });
  right.append(items);
  d.parts.items = items;
  return right;
}

// ---- details and footer -------------------------------------------------------------------

export function drawDetails(d) {
  const box = d.parts.details;
  const e = d.selected;
  if (!e || !d.loaded) {
    box.replaceChildren(el('div', 'muted fxp-detail-muted', translate('Click a preset to hear it. Its effects are listed here.')));
    return;
  }
  const parts = [el('div', 'pb-d-title', translate('Preset')), el('div', 'pb-d-name fxp-detail-name', e.name)];
  parts.push(el('div', 'pb-d-line muted fxp-detail-meta', [e.folder, e.mood].filter((s) => s.trim() !== '').join(' · ')));
  if (e.note.trim() !== '') parts.push(el('div', 'pb-d-line fxp-note fxp-detail-note', e.note));
  parts.push(el('div', 'pb-d-cap', translate('Effects')));
  const list = el('ul', 'pb-d-list');
  const lines = effectSummary(d.loaded.fx, d.loaded.particle);
  if (lines.length) for (const line of lines) list.append(el('li', '', line));
  else list.append(el('li', 'muted', translate('none')));
  parts.push(list);
  const fav = d.favourites.has(e.path);
  const star = button('pb-d-fav fxp-d-star', translate(fav ? '★ Favourite' : '☆ Not a favourite'));
  star.addEventListener('click', () => d.toggleFavourite(e));
  const copy = button('pb-d-fav fxp-d-copy', translate('Save a copy in Users…'));
  copy.addEventListener('click', () => d.flows.saveCopy(e));
  const actions = el('div', 'fxp-d-actions');
  actions.append(star, copy);
  if (e.owned) {
    const rename = button('pb-d-fav fxp-d-rename', translate('Rename…'));
    rename.addEventListener('click', () => d.flows.renamePreset(e));
    const del = button('pb-d-fav fxp-d-delete', translate('Delete…'));
    del.addEventListener('click', () => d.flows.deletePreset(e));
    actions.append(rename, del);
  }
  parts.push(actions);
  box.replaceChildren(...parts);
}

export function buildFooter(d) {
  const foot = el('div', 'pb-selected fxp-foot');
  const chain = el('span', 'fxp-chain', '');
  const save = buildLampButton('Save this chain…', 'amber', 'fxp-save');
  save.addEventListener('click', () => d.flows.saveChain());
  foot.append(chain, save);
  d.parts.chain = chain;
  return foot;
}

export function drawFooter(d) {
  const preset = chainPreset(d.patch());
  const lines = preset ? effectSummary(preset.fx, preset.particle) : [];
  const chain = d.parts.chain;
  if (!lines.length) {
    chain.textContent = translate('This patch has no effects.');
    setHelpText(chain, '');
    return;
  }
  chain.textContent = translate('This patch: {list}', { list: lines.join(' · ') });
  setHelpText(chain, lines.join('\n'));
}

export { FAVOURITES };
