// The patch browser: one opened browser at a time, floating as a dialog or docked as an
// aside beside the panel. It lists the library, auditions a clicked patch at once, keeps
// the stash to go back to while docked, and carries the actions on patches and folders
// (actions.js). Clicks cross on the way to the backend, so only the newest audition may
// apply its answer.
import { invokeCommand, showStatus, rebuildPanel, resetHistory, schedulePatchSave } from '../bridge.js';
import { translate } from '../i18n.js';
import { setHelp, setHelpText } from '../help.js';
import { openDialog, busyOverlay, isDialogOpen } from '../dialogs.js';
import { buildLampButton } from '../controls.js';
import { getCurrentPatch, setCurrentPatch, addPerformanceRoutes, normalisePatch } from '../patch-sync.js';
import { loadedPatch, setLoadedPatch } from '../library/loaded-patch.js';
import { createDetailsPane, makeBankInfoCache } from '../library/details.js';
import { el } from '../library/dom.js';
import { prepareEntries, makeCollator, makeSortedCache } from './model.js';
import { store, clampDock, DOCK_DEFAULT } from './storage.js';
import {
  buildBar, buildChips, paintChips, drawTree, buildListArea, drawList, drawHeader, setNarrow, markSelectedRow,
  rowAt,
} from './view.js';
import { installActions, soundbank } from './actions.js';
import { pageZoom, rectInPage } from '../page-coords.js';
import { addWidthGrip } from '../width-grip.js';

export { setSoundbankDialogs } from './actions.js';

let current = null;

export const openedBrowser = () => current;

// The browser's style sheet, loaded with its first opening; the list measures itself, so
// the first drawing waits for it (a sheet that fails to load waits no longer).
let styleReady = null;
function ensureStyle() {
  if (!styleReady) {
    styleReady = new Promise((resolve) => {
      const link = document.createElement('link');
      link.rel = 'stylesheet';
      link.href = '/style/browser.css';
      link.dataset.pbStyle = '';
      link.addEventListener('load', resolve);
      link.addEventListener('error', resolve);
      document.head.append(link);
    });
  }
  return styleReady;
}


const parsePatch = (text) => {
  const parsed = typeof text === 'string' ? JSON.parse(text) : text;
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) throw new Error('the patch file holds no patch');
  return parsed;
};

// The name of the patch being edited: the loaded-patch record's, else the patch's own.
function editedName() {
  const rec = loadedPatch();
  if (rec?.name) return String(rec.name);
  const p = getCurrentPatch();
  if (p && typeof p.patchName === 'string' && p.patchName) return p.patchName;
  return translate('current patch');
}

function takeAnswer(reply) {
  setCurrentPatch(reply);
  try { rebuildPanel(reply); } catch { /* no panels before the app is wired */ }
  try { resetHistory(reply); } catch { /* likewise */ }
  try { schedulePatchSave(); } catch { /* likewise */ }
}

const recordOf = (e) => ({ name: e.name, category: e.category, mood: e.mood, owned: e.owned, path: e.path });

function makeBrowser(docked) {
  const b = {
    docked,
    store,
    entries: [],
    shown: [],
    built: 0,
    userFolders: [],
    favourites: store.favourites(),
    collapsed: store.collapsed(),
    colors: store.colors(),
    columns: store.columns(),
    view: { folder: store.folder(), search: '', sort: 'name', uses: store.uses(), waves: store.waves() },
    selected: null,
    exportSet: new Set(),
    request: 0,
    narrow: true,
    collator: makeCollator(document.documentElement.lang),
    bankInfo: makeBankInfoCache(),
    sorted: null,
    parts: {},
    remembered: { params: structuredClone(getCurrentPatch() ?? null), record: loadedPatch() },
    ended: false,
    zoom: () => pageZoom(),
  };
  b.sorted = makeSortedCache(b.collator);

  b.setSort = (key) => {
    b.view.sort = key;
    if (b.parts.sort && [...b.parts.sort.options].some((o) => o.value === key)) b.parts.sort.value = key;
    drawList(b);
  };
  b.selectFolder = (path) => {
    b.view.folder = path;
    store.setFolder(path);
    drawTree(b);
    drawList(b);
  };
  b.toggleCollapsed = (path) => {
    if (b.collapsed.has(path)) b.collapsed.delete(path); else b.collapsed.add(path);
    store.setCollapsed(b.collapsed);
    drawTree(b);
  };
  b.toggleFavourite = (e) => {
    if (b.favourites.has(e.id)) b.favourites.delete(e.id); else b.favourites.add(e.id);
    store.setFavourites(b.favourites);
    drawTree(b);
    drawList(b, { keepScroll: true });
    markSelectedRow(b);
  };
  b.drawSelectedLine = (name) => {
    const n = name ?? (typeof getCurrentPatch()?.patchName === 'string' ? getCurrentPatch().patchName : '');
    b.parts.selectedLine.textContent = n ? translate('Selected: {name}', { name: n }) : translate('No patch selected');
  };
  b.paintBack = () => {
    const stash = store.stash();
    if (!b.parts.back) return;
    b.parts.back.hidden = !stash;
    if (stash) setHelpText(b.parts.back, translate('Return to {name}, with your edits', { name: stash.label }));
    b.parts.editing.textContent = translate('Editing {name}', { name: editedName() });
  };

  // Loads the entry into the synthesizer; only the newest request applies its answer.
  b.audition = async (e) => {
    const req = ++b.request;
    b.selected = e;
    b.details.show(e);
    const row = markSelectedRow(b);
    row?.scrollIntoView?.({ block: 'nearest' });
    b.drawSelectedLine(e.name);
    if (!e.path) {
      showStatus(translate('{name} is an ASM bank patch — Hydra conversion is not available yet', { name: e.name }));
      return false;
    }
    try {
      const text = await invokeCommand('load_morpatch', { path: e.path });
      if (req !== b.request || b.ended) return false;
      let params = parsePatch(text);
      if (Array.isArray(params.mods) || params.mods === undefined) params.mods = addPerformanceRoutes(params.mods);
      params = normalisePatch(params);
      if (b.selected === e) b.details.setParams(e, params);
      if (b.docked && getCurrentPatch() && editedName() !== e.name) {
        store.setStash({ params: structuredClone(getCurrentPatch()), record: loadedPatch(), label: editedName() });
      }
      const reply = await invokeCommand('set_all', { params });
      if (req !== b.request || b.ended) return false;
      takeAnswer(reply);
      setLoadedPatch(recordOf(e));
      showStatus(translate('Patch: {name}', { name: e.name }));
      b.paintBack();
      return true;
    } catch (err) {
      if (req === b.request) showStatus(err instanceof Error ? err.message : String(err));
      return false;
    }
  };

  b.back = async () => {
    const stash = store.stash();
    if (!stash) return;
    try {
      const reply = await invokeCommand('set_all', { params: stash.params });
      takeAnswer(reply);
      setLoadedPatch(stash.record ?? null);
      store.setStash(null);
      showStatus(translate('Back to {name}', { name: stash.label }));
    } catch (err) {
      showStatus(String(err));
    }
    b.paintBack();
  };

  b.cancel = async () => {
    ++b.request;
    try {
      if (b.remembered.params) takeAnswer(await invokeCommand('set_all', { params: b.remembered.params }));
    } catch { /* the sound stays as it is */ }
    setLoadedPatch(b.remembered.record);
    b.close();
  };

  b.apply = async () => {
    ++b.request;
    const e = b.selected;
    if (e && !e.path) {
      showStatus(translate('{name} is an ASM bank patch — Hydra conversion is not available yet', { name: e.name }));
    } else if (e) {
      try {
        const params = normalisePatch(parsePatch(await invokeCommand('load_morpatch', { path: e.path })));
        takeAnswer(await invokeCommand('set_all', { params }));
        setLoadedPatch(recordOf(e));
        showStatus(translate('Patch: {name}', { name: e.name }));
      } catch (err) {
        showStatus(err instanceof Error ? err.message : String(err));
      }
    }
    store.setStash(null);
    b.close();
  };

  // Reads the library again; answers false when the listing failed (the list is then empty).
  b.reload = async ({ report = false } = {}) => {
    let ok = true;
    try {
      b.entries = prepareEntries(await invokeCommand('list_morpatches'));
    } catch (err) {
      b.entries = [];
      ok = false;
      if (report) showStatus(String(err));
      b.lastError = String(err);
    }
    try {
      const folders = await invokeCommand('list_user_folders');
      b.userFolders = Array.isArray(folders) ? folders.filter((f) => typeof f === 'string') : [];
    } catch {
      b.userFolders = [];
    }
    if (b.ended) return ok;
    if (b.selected) b.selected = b.entries.find((x) => x.id === b.selected.id) ?? null;
    paintChips(b);
    drawTree(b);
    drawList(b);
    markSelectedRow(b);
    return ok;
  };
  return b;
}

function buildContent(b) {
  const root = el('div', 'pb-root');
  const body = el('div', 'pb-body');
  const tree = el('div', 'pb-tree');
  b.parts.root = root;
  b.parts.body = body;
  b.parts.tree = tree;
  b.details = createDetailsPane({
    isFavourite: (e) => b.favourites.has(e.id),
    toggleFavourite: (e) => b.toggleFavourite(e),
    bankInfo: b.bankInfo,
  });
  const main = el('div', 'pb-main');
  main.append(buildListArea(b), b.details.el);
  body.append(tree, main);
  root.append(buildBar(b), buildChips(b), body);
  return root;
}

function watchWidth(b) {
  const ro = new ResizeObserver(() => {
    if (b.ended) return;
    setNarrow(b, rectInPage(b.parts.body).width);
  });
  ro.observe(b.parts.body);
  b.cleanups.push(() => ro.disconnect());
}

function layoutAgain() {
  window.dispatchEvent(new Event('resize'));
}

function openFloating(b) {
  store.setDocked(false);
  document.body.classList.remove('pb-docked');
  const d = openDialog('Patch Browser', () => b.end());
  b.dialog = d;
  d.box.classList.add('patch-browser', 'pb-floating');
  const dock = buildLampButton('Dock', 'cyan');
  dock.classList.add('pb-dock-button');
  setHelp(dock, 'Dock the browser beside the panel, so patches can be auditioned while the patch is edited');
  dock.addEventListener('click', () => { b.close(); openPatchBrowser({ docked: true }); });
  d.box.querySelector('.modal-head')?.insertBefore(dock, d.box.querySelector('.modal-x'));
  addWidthGrip(d.box);
  d.body.append(buildContent(b));
  const foot = el('div', 'modal-foot pb-foot');
  const cancel = buildLampButton('Cancel', 'red');
  const apply = buildLampButton('Apply', 'cyan', 'primary');
  cancel.classList.add('pb-cancel');
  apply.classList.add('pb-apply');
  cancel.addEventListener('click', () => b.cancel());
  apply.addEventListener('click', () => b.apply());
  foot.append(cancel, apply);
  d.body.append(foot);
  b.close = () => d.close();
}

function openDocked(b) {
  store.setDocked(true);
  store.setDockOpen(true);
  const aside = el('aside', 'pb-dock patch-browser');
  b.aside = aside;
  const setWidth = (w) => {
    const width = clampDock(w);
    aside.style.width = `${width}px`;
    document.body.style.setProperty('--pb-dock-width', `${width}px`);
    return width;
  };
  setWidth(store.dockWidth());
  document.body.classList.add('pb-docked', 'pb-dock-open');
  const grip = el('div', 'pb-dock-grip');
  grip.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const zoom = pageZoom();
    const x0 = e.clientX;
    const w0 = aside.offsetWidth;
    grip.setPointerCapture?.(e.pointerId);
    const move = (ev) => { setWidth(w0 - (ev.clientX - x0) / zoom); layoutAgain(); };
    const end = () => {
      grip.removeEventListener('pointermove', move);
      grip.removeEventListener('pointerup', end);
      store.setDockWidth(aside.offsetWidth);
      layoutAgain();
    };
    grip.addEventListener('pointermove', move);
    grip.addEventListener('pointerup', end);
  });
  grip.addEventListener('dblclick', () => { store.setDockWidth(setWidth(DOCK_DEFAULT)); layoutAgain(); });
  const head = el('div', 'pb-dock-head');
  const title = el('span', 'pb-dock-title', translate('Patches'));
  setHelp(title, 'Docked beside the panel: click a patch to hear it, then edit it');
  const float = el('button', 'pb-float', translate('Float'));
  float.type = 'button';
  setHelp(float, 'Show the browser as a window again');
  float.addEventListener('click', () => { b.close(); openPatchBrowser({ docked: false }); });
  const x = el('button', 'pb-dock-x', '\u2715');
  x.type = 'button';
  setHelp(x, 'Close');
  x.addEventListener('click', () => b.close());
  const editing = el('span', 'pb-editing', '');
  setHelp(editing, 'The patch the panel is editing');
  const back = el('button', 'pb-back', `↩ ${translate('Back')}`);
  back.type = 'button';
  back.addEventListener('click', () => b.back());
  b.parts.back = back;
  b.parts.editing = editing;
  head.append(title, editing, back, float, x);
  aside.append(grip, head, buildContent(b));
  document.getElementById('app')?.after(aside) ?? document.body.append(aside);
  if (!aside.isConnected) document.body.append(aside);
  b.close = () => {
    if (b.ended) return;
    store.setDockOpen(false);
    b.end();
  };
  const stash = store.stash();
  if (stash && stash.label === editedName()) store.setStash(null);
  b.paintBack();
  layoutAgain();
}

// Opens the browser, docked or floating as the setting says unless `docked` is given.
export async function openPatchBrowser({ docked } = {}) {
  const style = ensureStyle();
  if (current) {
    if (current.docked) current.end();
    else if (docked === undefined) return current;
    else current.end();
  }
  const b = makeBrowser(docked ?? store.docked());
  b.cleanups = [];
  current = b;
  b.end = () => {
    if (b.ended) return;
    b.ended = true;
    for (const fn of b.cleanups) fn();
    if (b.aside) {
      b.aside.remove();
      document.body.classList.remove('pb-dock-open');
      document.body.style.removeProperty('--pb-dock-width');
      layoutAgain();
    }
    if (b.dialog) b.dialog.dismiss();
    if (current === b) current = null;
  };
  if (b.docked) openDocked(b); else openFloating(b);
  installActions(b);
  // The browser ends when its dialog or aside leaves the page by any way.
  const presence = setInterval(() => {
    const node = b.aside ?? b.dialog?.el;
    if (!node?.isConnected) b.end();
  }, 1000);
  b.cleanups.push(() => clearInterval(presence));

  busyOverlay.begin(200);
  try {
    const state = await invokeCommand('patch_progress_state');
    busyOverlay.set(translate('Reading patches'), state && state.stage === 'listing' ? state.percent : 0);
  } catch {
    busyOverlay.set(translate('Reading patches'), 0);
  }
  try {
    b.entries = prepareEntries(await invokeCommand('list_morpatches'));
  } catch {
    b.entries = [];
  }
  busyOverlay.end();
  if (b.ended) return b;
  try {
    const folders = await invokeCommand('list_user_folders');
    b.userFolders = Array.isArray(folders) ? folders.filter((f) => typeof f === 'string') : [];
  } catch {
    b.userFolders = [];
  }
  await style;
  if (b.ended) return b;
  paintChips(b);
  drawTree(b);
  setNarrow(b, rectInPage(b.parts.body).width);
  drawHeader(b);
  drawList(b);
  b.drawSelectedLine();
  b.details.show(null);
  watchWidth(b);
  b.ready = true;
  b.parts.root.dataset.ready = '';
  return b;
}

// After a soundbank import: read the library again and select "Users/" plus the bank's name
// when some entry lies in it.
export async function reloadAndSelect(bankName) {
  const b = current;
  if (!b) return false;
  await b.reload();
  const folder = `Users/${bankName}`;
  if (b.entries.some((e) => e.display === folder || e.display.startsWith(`${folder}/`))) b.selectFolder(folder);
  return true;
}

// After patches were written elsewhere (a SoundFont bank build): an open browser lists the
// library again at once; a closed one reads it when next opened anyway.
export async function relistLibrary() {
  const b = current;
  if (!b) return false;
  await b.reload();
  return true;
}

export { soundbank, isDialogOpen, rowAt };
