// The patch browser: one opened browser at a time, floating as a dialog or docked as an
// aside beside the panel. It lists the library and auditions a clicked patch at once
// (audition.js); what the user does to patches, folders and volumes lives in the action
// modules, the state they share in state.js.
import { invokeCommand } from '../bridge.js';
import { translate } from '../i18n.js';
import { setHelp } from '../help.js';
import { openDialog, busyOverlay, isDialogOpen } from '../dialogs.js';
import { buildLampButton } from '../controls.js';
import { createDetailsPane } from '../library/details.js';
import { h as el } from '../dom.js';
import { prepareEntries } from './model.js';
import { store, clampDock, DOCK_DEFAULT } from './storage.js';
import {
  buildBar, buildChips, paintChips, drawTree, buildListArea, drawList, drawHeader, setNarrow, rowAt,
} from './view.js';
import { createBrowserState } from './state.js';
import { openedBrowser, setOpenedBrowser, endBrowser, closeBrowser, layoutAgain } from './session.js';
import { toggleFavourite, readUserFolders, reloadLibrary, selectFolder } from './navigation.js';
import { editedName, drawSelectedLine, paintBack, backToStash, cancelBrowsing, applySelected } from './audition.js';
import { soundbank } from './folder-actions.js';
import { installKeys } from './keys.js';
import { pageZoom, rectInPage } from '../page-coords.js';
import { addWidthGrip } from '../width-grip.js';

export { setSoundbankDialogs } from './folder-actions.js';
export { openedBrowser };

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

function buildContent(state) {
  const root = el('div', 'pb-root');
  const body = el('div', 'pb-body');
  const tree = el('div', 'pb-tree');
  state.parts.root = root;
  state.parts.body = body;
  state.parts.tree = tree;
  state.details = createDetailsPane({
    isFavourite: (e) => state.marks.favourites.has(e.id),
    toggleFavourite: (e) => toggleFavourite(state, e),
    bankInfo: state.bankInfo,
  });
  const main = el('div', 'pb-main');
  main.append(buildListArea(state), state.details.el);
  body.append(tree, main);
  root.append(buildBar(state), buildChips(state), body);
  return root;
}

function watchWidth(state) {
  const ro = new ResizeObserver(() => {
    if (state.session.ended) return;
    setNarrow(state, rectInPage(state.parts.body).width);
  });
  ro.observe(state.parts.body);
  state.session.cleanups.push(() => ro.disconnect());
}

function openFloating(state) {
  store.setDocked(false);
  document.body.classList.remove('pb-docked');
  const d = openDialog('Patch Browser', () => endBrowser(state));
  state.dialog = d;
  d.box.classList.add('patch-browser', 'pb-floating');
  const dock = buildLampButton('Dock', 'cyan');
  dock.classList.add('pb-dock-button');
  setHelp(dock, 'Dock the browser beside the panel, so patches can be auditioned while the patch is edited');
  dock.addEventListener('click', () => { closeBrowser(state); openPatchBrowser({ docked: true }); });
  d.box.querySelector('.modal-head')?.insertBefore(dock, d.box.querySelector('.modal-x'));
  addWidthGrip(d.box);
  d.body.append(buildContent(state));
  const foot = el('div', 'modal-foot pb-foot');
  const cancel = buildLampButton('Cancel', 'red');
  const apply = buildLampButton('Apply', 'cyan', 'primary');
  cancel.classList.add('pb-cancel');
  apply.classList.add('pb-apply');
  cancel.addEventListener('click', () => cancelBrowsing(state));
  apply.addEventListener('click', () => applySelected(state));
  foot.append(cancel, apply);
  d.body.append(foot);
}

function openDocked(state) {
  store.setDocked(true);
  store.setDockOpen(true);
  const aside = el('aside', 'pb-dock patch-browser');
  state.aside = aside;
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
  float.addEventListener('click', () => { closeBrowser(state); openPatchBrowser({ docked: false }); });
  const x = el('button', 'pb-dock-x', '\u2715');
  x.type = 'button';
  setHelp(x, 'Close');
  x.addEventListener('click', () => closeBrowser(state));
  const editing = el('span', 'pb-editing', '');
  setHelp(editing, 'The patch the panel is editing');
  const back = el('button', 'pb-back', `↩ ${translate('Back')}`);
  back.type = 'button';
  back.addEventListener('click', () => backToStash(state));
  state.parts.back = back;
  state.parts.editing = editing;
  head.append(title, editing, back, float, x);
  aside.append(grip, head, buildContent(state));
  document.getElementById('app')?.after(aside) ?? document.body.append(aside);
  if (!aside.isConnected) document.body.append(aside);
  const stash = store.stash();
  if (stash && stash.label === editedName()) store.setStash(null);
  paintBack(state);
  layoutAgain();
}

// Opens the browser, docked or floating as the setting says unless `docked` is given.
export async function openPatchBrowser({ docked } = {}) {
  const style = ensureStyle();
  const current = openedBrowser();
  if (current) {
    if (current.docked) endBrowser(current);
    else if (docked === undefined) return current;
    else endBrowser(current);
  }
  const state = createBrowserState(docked ?? store.docked());
  const { session, library } = state;
  setOpenedBrowser(state);
  if (state.docked) openDocked(state); else openFloating(state);
  installKeys(state);
  // The browser ends when its dialog or aside leaves the page by any way.
  const presence = setInterval(() => {
    const node = state.aside ?? state.dialog?.el;
    if (!node?.isConnected) endBrowser(state);
  }, 1000);
  session.cleanups.push(() => clearInterval(presence));

  busyOverlay.begin(200);
  try {
    const progress = await invokeCommand('patch_progress_state');
    busyOverlay.set(translate('Reading patches'), progress && progress.stage === 'listing' ? progress.percent : 0);
  } catch {
    busyOverlay.set(translate('Reading patches'), 0);
  }
  try {
    library.entries = prepareEntries(await invokeCommand('list_morpatches'));
  } catch {
    library.entries = [];
  }
  busyOverlay.end();
  if (session.ended) return state;
  await readUserFolders(state);
  await style;
  if (session.ended) return state;
  paintChips(state);
  drawTree(state);
  setNarrow(state, rectInPage(state.parts.body).width);
  drawHeader(state);
  drawList(state);
  drawSelectedLine(state);
  state.details.show(null);
  watchWidth(state);
  session.ready = true;
  state.parts.root.dataset.ready = '';
  return state;
}

// After a soundbank import: read the library again and select "Users/" plus the bank's name
// when some entry lies in it.
export async function reloadAndSelect(bankName) {
  const state = openedBrowser();
  if (!state) return false;
  await reloadLibrary(state);
  const folder = `Users/${bankName}`;
  if (state.library.entries.some((e) => e.display === folder || e.display.startsWith(`${folder}/`))) {
    selectFolder(state, folder);
  }
  return true;
}

// After patches were written elsewhere (a SoundFont bank build): an open browser lists the
// library again at once; a closed one reads it when next opened anyway.
export async function relistLibrary() {
  const state = openedBrowser();
  if (!state) return false;
  await reloadLibrary(state);
  return true;
}

export { soundbank, isDialogOpen, rowAt };
