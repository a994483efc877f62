// The "FX Presets" dialog: browses the factory and user effect presets, narrows them by
// folder, units, favourites and a search text, and applies a clicked preset to the patch
// at once: its effects section (and particle layer, when the file has one) replace the
// patch's through `set_all`, as one step of the undo history. Clicks cross on the way to
// the backend, so only the newest click may apply its answer.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { rebuildPanel, schedulePatchSave, queueHistory } from '../app-hooks.js';
import { translate } from '../i18n.js';
import { openDialog, openMenu, busyOverlay } from '../dialogs.js';
import { getCurrentPatch, setCurrentPatch } from '../patch-sync.js';
import { addWidthGrip } from '../width-grip.js';
import { h as el } from '../dom.js';
import { fxStore } from './storage.js';
import { prepareEntries, makeCollator, makeSortedCache, makeShownCache, patchWithPreset, USERS } from './model.js';
import {
  buildBar, buildFilters, paintChips, markChips, drawFolders, buildItems, drawList, markSelectedRow, drawDetails,
  buildFooter, drawFooter,
} from './view.js';
import { makeFlows, parsePreset } from './flows.js';

// Dialog widths at or below which the columns narrow, and the folder column goes.
export const NARROW_WIDTH = 760;
export const NARROWEST_WIDTH = 560;

let current = null;
export const openedFxPresets = () => current;

const errorText = (err) => (err instanceof Error ? err.message : String(err));


function makeState() {
  const d = {
    entries: [],
    shown: [],
    userFolders: [],
    favourites: fxStore.favourites(),
    favouritesMark: 0,
    collapsed: fxStore.collapsed(),
    view: { folder: fxStore.folder(), units: fxStore.filters(), search: '' },
    selected: null,
    loaded: null,
    loadedPath: null,
    loadNumber: 0,
    setAllNumber: 0,
    takenSetAll: 0,
    ended: false,
    parts: {},
    store: fxStore,
    collator: makeCollator(document.documentElement.lang),
    patch: () => getCurrentPatch() ?? null,
  };
  d.sorted = makeSortedCache(d.collator);
  d.shownRows = makeShownCache();

  d.selectFolder = (key) => {
    d.view.folder = key;
    fxStore.setFolder(key);
    drawFolders(d);
    drawList(d);
  };
  d.toggleCollapsed = (key) => {
    if (d.collapsed.has(key)) d.collapsed.delete(key); else d.collapsed.add(key);
    fxStore.setCollapsed(d.collapsed);
    drawFolders(d);
  };
  d.toggleUnit = (word) => {
    if (d.view.units.has(word)) d.view.units.delete(word); else d.view.units.add(word);
    fxStore.setFilters(d.view.units);
    paintChips(d);
    drawList(d);
  };
  d.clearUnits = () => {
    d.view.units.clear();
    fxStore.setFilters(d.view.units);
    markChips(d);
    paintChips(d);
    drawList(d);
  };
  d.toggleFavourite = (e) => {
    if (d.favourites.has(e.path)) d.favourites.delete(e.path); else d.favourites.add(e.path);
    d.favouritesMark++;
    fxStore.setFavourites(d.favourites);
    drawList(d, { keepScroll: true });
    drawFolders(d);
    if (d.selected && d.selected.path === e.path) drawDetails(d);
  };

  // Loads the entry, shows it and applies it to the patch; answers whether it was applied.
  d.apply = async (e) => {
    const number = ++d.loadNumber;
    d.selected = e;
    markSelectedRow(d)?.focus?.({ preventScroll: true });
    let preset;
    try {
      const text = await invokeCommand('load_fxpreset', { path: e.path });
      if (number !== d.loadNumber || d.ended) return false;
      preset = parsePreset(text);
    } catch (err) {
      if (number === d.loadNumber && !d.ended) showStatus(errorText(err));
      return false;
    }
    d.loaded = preset;
    d.loadedPath = e.path;
    drawDetails(d);
    const patch = getCurrentPatch();
    let applied = false;
    if (patch) {
      try { queueHistory(); } catch { /* no history before the app is wired */ }
      const params = patchWithPreset(patch, preset);
      // Answers may cross: the copy takes only an answer newer than the one it holds.
      const sent = ++d.setAllNumber;
      try {
        const reply = await invokeCommand('set_all', { params });
        if (sent > d.takenSetAll) {
          d.takenSetAll = sent;
          setCurrentPatch(reply);
          try { rebuildPanel(reply); } catch { /* no panels before the app is wired */ }
          try { schedulePatchSave(); } catch { /* likewise */ }
          showStatus(translate('FX preset: {name}', { name: e.name }));
          applied = true;
        }
      } catch (err) {
        showStatus(errorText(err));
      }
    }
    if (!d.ended) drawFooter(d);
    return applied;
  };

  // Lists the store again; a failed listing empties the list and is reported.
  d.refresh = async () => {
    busyOverlay.begin(200);
    busyOverlay.set(translate('Reading FX presets'), 0);
    try {
      d.entries = prepareEntries(await invokeCommand('list_fxpresets'));
    } catch (err) {
      d.entries = [];
      showStatus(errorText(err));
    }
    try {
      const folders = await invokeCommand('list_fx_folders');
      d.userFolders = Array.isArray(folders) ? folders.filter((f) => typeof f === 'string') : [];
    } catch {
      d.userFolders = [];
    }
    d.favourites = fxStore.favourites();
    d.favouritesMark++;
    busyOverlay.end();
    if (d.selected) d.selected = d.entries.find((x) => x.path === d.selected.path) ?? null;
  };
  // Refreshes and draws every part from the new list; `between` runs after the listing, before
  // the drawing (a flow choosing its selection there).
  d.reload = async (between) => {
    await d.refresh();
    if (d.ended) return;
    between?.();
    paintChips(d);
    drawFolders(d);
    drawList(d, { keepScroll: true });
    drawDetails(d);
  };

  d.rowMenu = (e, x, y) => {
    const fav = d.favourites.has(e.path);
    const items = [
      { label: 'Apply', run: () => d.apply(e) },
      { label: fav ? 'Remove from favourites' : 'Add to favourites', run: () => d.toggleFavourite(e) },
      { label: 'Save a copy in Users…', run: () => d.flows.saveCopy(e) },
    ];
    if (e.owned) {
      items.push({ label: 'Rename…', run: () => d.flows.renamePreset(e) });
      items.push({ label: 'Delete…', danger: true, run: () => d.flows.deletePreset(e) });
    }
    openMenu(x, y, items);
  };
  d.folderMenu = (key, x, y) => {
    if (key === USERS) {
      openMenu(x, y, [{ label: 'New folder…', run: () => d.flows.newFolder(USERS) }]);
    } else if (key.startsWith(`${USERS}/`)) {
      openMenu(x, y, [
        { label: 'New sub-folder…', run: () => d.flows.newFolder(key) },
        { label: 'Rename folder…', run: () => d.flows.renameFolder(key) },
        { label: 'Delete this folder…', danger: true, run: () => d.flows.deleteFolder(key) },
      ]);
    }
  };
  d.flows = makeFlows(d);
  return d;
}

function watchWidth(d, box) {
  const paint = () => {
    const w = box.offsetWidth;
    box.classList.toggle('fxp-narrow', w <= NARROW_WIDTH);
    box.classList.toggle('fxp-narrowest', w <= NARROWEST_WIDTH);
  };
  const ro = new ResizeObserver(paint);
  ro.observe(box);
  paint();
  return () => ro.disconnect();
}

// Opens the dialog (or answers the one already open).
export async function openFxPresets() {
  if (current) return current;
  const d = makeState();
  current = d;
  let unwatch = () => {};
  const dialog = openDialog('FX Presets', () => d.end());
  d.end = () => {
    if (d.ended) return;
    d.ended = true;
    unwatch();
    if (current === d) current = null;
  };
  d.dialog = dialog;
  dialog.box.classList.add('modal-patches', 'modal-fxpresets');
  addWidthGrip(dialog.box);
  const root = el('div', 'fxp-root');
  const split = el('div', 'pb-split');
  const details = el('div', 'pb-details fxp-details');
  const folders = el('div', 'pb-folders');
  Object.assign(d.parts, { root, details, folders });
  split.append(details, folders, buildItems(d));
  root.append(buildBar(d), buildFilters(d), split, buildFooter(d));
  dialog.body.append(root);
  unwatch = watchWidth(d, dialog.box);
  drawFooter(d);
  await d.refresh();
  if (d.ended) return d;
  drawFolders(d);
  drawList(d);
  paintChips(d);
  drawDetails(d);
  drawFooter(d);
  root.dataset.ready = '';
  d.parts.search.focus();
  return d;
}
