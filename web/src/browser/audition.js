// Hearing patches: a clicked entry loads into the synthesizer at once. Clicks cross on the
// way to the backend, so only the newest audition may apply its answer. A docked browser
// keeps a stash of the edited patch to go back to; a floating one applies or cancels.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { rebuildPanel, resetHistory, schedulePatchSave } from '../app-hooks.js';
import { translate } from '../i18n.js';
import { setHelpText } from '../help.js';
import { getCurrentPatch, setCurrentPatch, addPerformanceRoutes, normalisePatch } from '../patch-sync.js';
import { loadedPatch, setLoadedPatch } from '../library/loaded-patch.js';
import { markSelectedRow } from './view.js';
import { closeBrowser } from './session.js';

const parsePatch = (text) => {
  const parsed = typeof text === 'string' ? JSON.parse(text) : text;
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) throw new Error('the patch file holds no patch');
  return parsed;
};

const recordOf = (e) => ({ name: e.name, category: e.category, mood: e.mood, owned: e.owned, path: e.path });

const errText = (err) => (err instanceof Error ? err.message : String(err));

const notConvertible = (e) => translate('{name} is an ASM bank patch — Hydra conversion is not available yet', { name: e.name });

// The name of the patch being edited: the loaded-patch record's, else the patch's own.
export function editedName() {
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

export function drawSelectedLine(state, name) {
  const n = name ?? (typeof getCurrentPatch()?.patchName === 'string' ? getCurrentPatch().patchName : '');
  state.parts.selectedLine.textContent = n ? translate('Selected: {name}', { name: n }) : translate('No patch selected');
}

export function paintBack(state) {
  const stash = state.store.stash();
  const { back, editing } = state.parts;
  if (!back) return;
  back.hidden = !stash;
  if (stash) setHelpText(back, translate('Return to {name}, with your edits', { name: stash.label }));
  editing.textContent = translate('Editing {name}', { name: editedName() });
}

// Loads the entry into the synthesizer; only the newest request applies its answer.
export async function audition(state, e) {
  const { session } = state;
  const req = ++session.request;
  session.selected = e;
  state.details.show(e);
  const row = markSelectedRow(state);
  row?.scrollIntoView?.({ block: 'nearest' });
  drawSelectedLine(state, e.name);
  if (!e.path) {
    showStatus(notConvertible(e));
    return false;
  }
  try {
    const text = await invokeCommand('load_morpatch', { path: e.path });
    if (req !== session.request || session.ended) return false;
    let params = parsePatch(text);
    if (Array.isArray(params.mods) || params.mods === undefined) params.mods = addPerformanceRoutes(params.mods);
    params = normalisePatch(params);
    if (session.selected === e) state.details.setParams(e, params);
    if (state.docked && getCurrentPatch() && editedName() !== e.name) {
      state.store.setStash({ params: structuredClone(getCurrentPatch()), record: loadedPatch(), label: editedName() });
    }
    const reply = await invokeCommand('set_all', { params });
    if (req !== session.request || session.ended) return false;
    takeAnswer(reply);
    setLoadedPatch(recordOf(e));
    showStatus(translate('Patch: {name}', { name: e.name }));
    paintBack(state);
    return true;
  } catch (err) {
    if (req === session.request) showStatus(errText(err));
    return false;
  }
}

// Docked: back to the stashed patch, with its edits.
export async function backToStash(state) {
  const stash = state.store.stash();
  if (!stash) return;
  try {
    const reply = await invokeCommand('set_all', { params: stash.params });
    takeAnswer(reply);
    setLoadedPatch(stash.record ?? null);
    state.store.setStash(null);
    showStatus(translate('Back to {name}', { name: stash.label }));
  } catch (err) {
    showStatus(String(err));
  }
  paintBack(state);
}

// Floating: Cancel puts back the patch the browser opened over.
export async function cancelBrowsing(state) {
  const { session } = state;
  ++session.request;
  try {
    if (session.remembered.params) takeAnswer(await invokeCommand('set_all', { params: session.remembered.params }));
  } catch { /* the sound stays as it is */ }
  setLoadedPatch(session.remembered.record);
  closeBrowser(state);
}

// Floating: Apply loads the selected entry for good.
export async function applySelected(state) {
  ++state.session.request;
  const e = state.session.selected;
  if (e && !e.path) {
    showStatus(notConvertible(e));
  } else if (e) {
    try {
      const params = normalisePatch(parsePatch(await invokeCommand('load_morpatch', { path: e.path })));
      takeAnswer(await invokeCommand('set_all', { params }));
      setLoadedPatch(recordOf(e));
      showStatus(translate('Patch: {name}', { name: e.name }));
    } catch (err) {
      showStatus(errText(err));
    }
  }
  state.store.setStash(null);
  closeBrowser(state);
}
