// The "Controller maps" dialog, opened from the MIDI box: every map the backend lists,
// narrowed by folder, favourites and a search text, the chosen map's details, and the map
// made the active one; the user's own maps can be renamed and deleted. Names, brands and
// notes come from files users exchange: they go in as text and as plain tooltips only.
// The list is the backend's answer; after each change it is fetched again and the
// selection found again by its path.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { translate, translatePlural } from '../i18n.js';
import { openDialog, openMenu, askText, confirmDelete } from '../dialogs.js';
import { buildLampButton } from '../controls.js';
import { setHelp, setHelpText } from '../help.js';
import { addWidthGrip } from '../width-grip.js';
import { h as el } from '../dom.js';
import { learnCall } from './learn-state.js';
import {
  mapStore, prepareMaps, makeCollator, folderButtons, shownMaps, rowTooltip,
} from './controller-maps-model.js';

const errorText = (err) => (err instanceof Error ? err.message : String(err));

function button(cls, label) {
  const node = el('button', cls, label);
  node.type = 'button';
  return node;
}

function makeState(onLoaded) {
  const d = {
    entries: [],
    shown: [],
    favourites: mapStore.favourites(),
    filter: mapStore.folder(),
    search: '',
    selectedPath: null,
    listNumber: 0,
    ended: false,
    parts: {},
    collator: makeCollator(document.documentElement.lang),
  };
  d.selected = () => d.entries.find((e) => e.path === d.selectedPath) ?? null;

  d.setFilter = (key) => {
    d.filter = key;
    mapStore.setFolder(key);
    drawFolders(d);
    drawItems(d);
  };
  d.toggleFavourite = (e) => {
    if (d.favourites.has(e.path)) d.favourites.delete(e.path); else d.favourites.add(e.path);
    mapStore.setFavourites(d.favourites);
    drawItems(d);
    drawFolders(d);
  };
  d.select = (e) => {
    d.selectedPath = e.path;
    drawItems(d);
    drawDetails(d);
    d.parts.items.querySelector('.pb-row.selected')?.focus({ preventScroll: true });
  };

  // Fetches the list; a failed listing leaves everything as it was. Answers crossing on the
  // way back are settled by taking only the newest call's.
  d.reload = async () => {
    const number = ++d.listNumber;
    let list;
    try {
      list = await invokeCommand('list_midi_maps');
    } catch {
      return false;
    }
    if (d.ended || number !== d.listNumber) return false;
    d.entries = prepareMaps(list);
    if (!d.selected()) d.selectedPath = null;
    drawFolders(d);
    drawItems(d);
    drawDetails(d);
    return true;
  };

  // Makes the map the active one; the reply is the new learn status, which the marks and the
  // learn bar follow. The menu's load names the map on the status line, the details' does not.
  d.load = async (e, { announce = false } = {}) => {
    const reply = await learnCall('load_midi_map', { path: e.path });
    if (!reply) return false;
    if (announce) showStatus(translate('{name} is now the active map', { name: e.name }));
    try { onLoaded?.(); } catch { /* the opener's redraw is its own affair */ }
    await d.reload();
    return true;
  };

  d.rename = async (e) => {
    if (!e.owned) return false;
    const name = await askText('Rename controller map', 'Name', e.name, 'Rename');
    if (typeof name !== 'string' || name === '') return false;
    try {
      await invokeCommand('rename_midi_map', { path: e.path, name });
    } catch (err) {
      showStatus(errorText(err));
      return false;
    }
    await d.reload();
    return true;
  };

  d.remove = async (e) => {
    if (!e.owned) return false;
    const yes = await confirmDelete('Delete this controller map?', '{name} will be removed. This cannot be undone.',
      'Delete', { name: e.name });
    if (!yes) return false;
    try {
      await invokeCommand('delete_midi_map', { path: e.path });
    } catch (err) {
      showStatus(errorText(err));
      return false;
    }
    if (d.selectedPath === e.path) {
      d.selectedPath = null;
      drawDetails(d);
    }
    await d.reload();
    return true;
  };

  d.rowMenu = (e, x, y) => {
    const items = [
      { label: 'Use this map', run: () => d.load(e, { announce: true }) },
      { label: d.favourites.has(e.path) ? 'Remove from favourites' : 'Add to favourites', run: () => d.toggleFavourite(e) },
    ];
    if (e.owned) {
      items.push({ label: 'Rename…', run: () => d.rename(e) });
      items.push({ label: 'Delete…', danger: true, run: () => d.remove(e) });
    }
    openMenu(x, y, items);
  };
  return d;
}

// ---- drawing ------------------------------------------------------------------------------

function buildBar(d) {
  const bar = el('div', 'pb-bar');
  const search = el('input', 'pb-search setting-input');
  search.type = 'search';
  search.placeholder = translate('Search controllers…');
  search.setAttribute('aria-label', translate('Search controllers…'));
  search.addEventListener('input', () => { d.search = search.value; drawItems(d); });
  const all = button('pb-chip pb-chip-clear', translate('All'));
  all.addEventListener('click', () => d.setFilter(''));
  const count = el('span', 'pb-count muted', '');
  bar.append(search, all, count);
  Object.assign(d.parts, { search, count });
  return bar;
}

function drawFolders(d) {
  const buttons = folderButtons(d.entries, d.favourites, d.collator).map((f) => {
    const label = f.kind === 'factory' ? f.label : translate(f.label);
    const b = button('pb-folder', `${label} (${f.count})`);
    b.dataset.folder = f.key;
    if (f.key === d.filter) b.classList.add('selected');
    b.addEventListener('click', () => d.setFilter(f.key));
    return b;
  });
  d.parts.folders.replaceChildren(...buttons);
}

function buildRow(d, e) {
  const row = el('div', 'pb-row fxp-row');
  row.tabIndex = 0;
  row.dataset.path = e.path;
  if (e.path === d.selectedPath) row.classList.add('selected');
  const fav = d.favourites.has(e.path);
  const star = button(`pb-star${fav ? ' on' : ''}`, fav ? '★' : '☆');
  setHelp(star, 'Favourite');
  const name = el('span', 'pb-name', e.active ? `${e.name} \u25cf` : e.name);
  row.append(star, name, el('span', 'fxp-uses', e.owned ? translate('Yours') : e.folder));
  setHelpText(row, rowTooltip(e));
  row.entry = e;
  return row;
}

function drawItems(d) {
  d.shown = shownMaps(d.entries, d.filter, d.search, d.favourites, d.collator);
  const n = d.shown.length;
  const m = d.entries.length;
  d.parts.count.textContent = n === m ? translatePlural('{n} controller', '{n} controllers', n)
    : translate('{n} of {m}', { n, m });
  const list = d.parts.items;
  const top = list.scrollTop;
  if (!n) {
    list.replaceChildren(el('div', 'pb-empty muted', translate(m ? 'No controller matches.' : 'No controller maps yet.')));
    return;
  }
  list.replaceChildren(...d.shown.map((e) => buildRow(d, e)));
  list.scrollTop = top;
}

function buildItems(d) {
  const right = el('div', 'pb-right');
  const items = el('div', 'pb-items');
  items.setAttribute('role', 'list');
  const rowOf = (ev) => ev.target.closest?.('.pb-row');
  items.addEventListener('click', (ev) => {
    const row = rowOf(ev);
    if (!row?.entry) return;
    if (ev.target.closest('.pb-star')) d.toggleFavourite(row.entry); else d.select(row.entry);
  });
  items.addEventListener('keydown', (ev) => {
    const row = rowOf(ev);
    if (!row?.entry || ev.target !== row || (ev.key !== 'F2' && ev.key !== 'Delete')) return;
    // Keys meant for the row go no further, whether or not the row can take them.
    ev.preventDefault();
    ev.stopPropagation();
    if (!row.entry.owned) return;
    if (ev.key === 'F2') d.rename(row.entry); else d.remove(row.entry);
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

function drawDetails(d) {
  const box = d.parts.details;
  const e = d.selected();
  if (!e) {
    box.replaceChildren(el('div', 'muted fxp-detail-muted', translate('Select a controller to see what it maps.')));
    return;
  }
  const parts = [
    el('div', 'fxp-detail-name', e.name),
    // A map without a brand shows its count alone rather than behind a stray separator.
    el('div', 'fxp-detail-meta', [e.brand, translatePlural('{n} control', '{n} controls', e.mappings)]
      .filter((t) => t !== '').join(' \u00b7 ')),
  ];
  if (e.note !== '') parts.push(el('p', 'fxp-detail-note', e.note));
  let use;
  if (e.active) {
    use = buildLampButton('Active', 'green');
    use.disabled = true;
  } else {
    use = buildLampButton('Use this map', 'amber');
    use.addEventListener('click', () => d.load(e));
  }
  parts.push(use);
  box.replaceChildren(...parts);
}

// Opens the dialog. `onLoaded` runs after each map made active from it (the MIDI box redraws
// its state part there). Answers the dialog's state; its `ready` settles once the first list
// is drawn.
export function openControllerMaps({ onLoaded } = {}) {
  const d = makeState(onLoaded);
  const dialog = openDialog('Controller maps', () => { d.ended = true; });
  d.dialog = dialog;
  dialog.box.classList.add('modal-patches', 'modal-fxpresets', 'modal-midimaps');
  addWidthGrip(dialog.box);
  const split = el('div', 'pb-split');
  const details = el('div', 'pb-details fxp-details');
  const folders = el('div', 'pb-folders');
  Object.assign(d.parts, { details, folders });
  split.append(details, folders, buildItems(d));
  const root = el('div', 'fxp-root');
  root.append(buildBar(d), split);
  dialog.body.append(root);
  drawDetails(d);
  d.parts.search.focus();
  d.ready = d.reload().then(() => { root.dataset.ready = ''; });
  return d;
}

