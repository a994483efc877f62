// The page's own copy of the patch and how edits reach the backend: numbered
// `set_param` calls whose replies are applied in order, the delayed store of the patch,
// the undo history and the A/B comparison.
import { invokeCommand, showStatus, rebuildPanel, paintPatchBar } from './bridge.js';
import { writeSetting } from './settings.js';
import { translate } from './i18n.js';

let current = null;
let changeSerial = 0;       // number of the last change sent or recorded
let fullPatchSerial = 0;    // change number at which the last full patch arrived
let keptChanges = [];       // [{serial, changes}] for replay onto a newer full patch

export function getCurrentPatch() {
  return current;
}

export function setCurrentPatch(patch) {
  current = patch;
  fullPatchSerial = changeSerial;
}

// Writes value at a JSON Pointer path ("/oscs/2/ratio") into obj, making no new levels
// beyond the last one.
export function setByPointer(obj, path, value) {
  if (!obj || typeof path !== 'string' || !path.startsWith('/')) return false;
  const parts = path.slice(1).split('/').map((p) => p.replace(/~1/g, '/').replace(/~0/g, '~'));
  let node = obj;
  for (let i = 0; i < parts.length - 1; i++) {
    node = node?.[Array.isArray(node) ? Number(parts[i]) : parts[i]];
    if (node === null || typeof node !== 'object') return false;
  }
  const last = parts[parts.length - 1];
  if (Array.isArray(node)) node[Number(last)] = value; else node[last] = value;
  return true;
}

function keep(serial, changes) {
  keptChanges.push({ serial, changes });
  if (keptChanges.length > 512) keptChanges = keptChanges.slice(-256);
}

function applyTo(patch, changes) {
  if (!patch || !Array.isArray(changes)) return;
  for (const c of changes) if (c && typeof c.path === 'string') setByPointer(patch, c.path, c.value);
}

export function applyChangeList(changes) {
  const serial = ++changeSerial;
  keep(serial, changes);
  applyTo(current, changes);
}

export function sendParam(name, value) {
  if (typeof name === 'string' && name.startsWith('local:')) return Promise.resolve();
  const serial = ++changeSerial;
  const base = fullPatchSerial;
  return invokeCommand('set_param', { name, value }).then((changes) => {
    keep(serial, changes);
    // A full patch that arrived after this call was sent already holds the backend's
    // newer state; its replay covers this change.
    if (fullPatchSerial === base) applyTo(current, changes);
    schedulePatchSave();
  }, (err) => {
    showStatus(`${name}: ${err}`);
  });
}

export function sendTextParam(name, value) {
  const serial = ++changeSerial;
  return invokeCommand('set_text_param', { name, value }).then((patch) => {
    if (changeSerial === serial && patch && typeof patch === 'object') setCurrentPatch(patch);
    schedulePatchSave();
  }, (err) => {
    showStatus(`${name}: ${err}`);
  });
}

// ---- storing the patch -------------------------------------------------------

const SAVE_QUIET_MS = 1500;
const SAVE_WRITER_MS = 400;
let saveTimer = null;
let writerTimer = null;

export function schedulePatchSave() {
  if (comparing) endCompareQuietly();
  clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = null;
    clearTimeout(writerTimer);
    writerTimer = setTimeout(() => {
      writerTimer = null;
      if (current && !writeSetting('patch', current)) {
        showStatus(translate('Could not save the patch: the local store is full or blocked'));
      }
    }, SAVE_WRITER_MS);
  }, SAVE_QUIET_MS);
  queueHistory();
}

export function writePatchNow(patch = current) {
  clearTimeout(saveTimer);
  clearTimeout(writerTimer);
  saveTimer = writerTimer = null;
  if (patch) writeSetting('patch', patch);
}

// ---- undo history ------------------------------------------------------------

const HISTORY_QUIET_MS = 450;
const HISTORY_MAX = 120;
let history = [];
let historyIndex = 0;
let gathering = null;    // timer of a series of edits not yet committed
let cleanText = null;
let comparing = false;
let compareOriginal = null;
let undoButton = null;
let redoButton = null;

function updateHistoryButtons() {
  if (undoButton) undoButton.disabled = historyIndex <= 0;
  if (redoButton) redoButton.disabled = historyIndex >= history.length - 1;
}

function commitGathered() {
  if (gathering === null) return;
  clearTimeout(gathering);
  gathering = null;
  if (current) {
    const text = JSON.stringify(current);
    if (text !== history[historyIndex]) {
      history = history.slice(0, historyIndex + 1);
      history.push(text);
      if (history.length > HISTORY_MAX) history = history.slice(history.length - HISTORY_MAX);
      historyIndex = history.length - 1;
      updateHistoryButtons();
    }
  }
  // The edited mark may go out as well as come on (an edit undone by hand).
  safePaint();
}

function safePaint() {
  try { paintPatchBar(); } catch { /* before the app is wired nothing is painted */ }
}

export function queueHistory() {
  const starts = gathering === null;
  clearTimeout(gathering);
  gathering = setTimeout(commitGathered, HISTORY_QUIET_MS);
  if (starts) safePaint();
}

export function resetHistory(patch) {
  clearTimeout(gathering);
  gathering = null;
  const text = JSON.stringify(patch ?? null);
  history = [text];
  historyIndex = 0;
  cleanText = text;
  comparing = false;
  compareOriginal = null;
  updateHistoryButtons();
}

export function markPatchClean() {
  cleanText = JSON.stringify(current);
  comparing = false;
  compareOriginal = null;
  safePaint();
}

export function attachHistoryButtons(undo, redo) {
  undoButton = undo;
  redoButton = redo;
  updateHistoryButtons();
}

export function isPatchEdited() {
  return gathering !== null || history[historyIndex] !== cleanText;
}

export function isComparing() {
  return comparing;
}

export async function historyStep(direction) {
  commitGathered();
  const target = historyIndex + (direction < 0 ? -1 : 1);
  if (target < 0 || target >= history.length) return;
  historyIndex = target;
  updateHistoryButtons();
  try {
    const reply = await invokeCommand('set_all', { params: JSON.parse(history[target]) });
    setCurrentPatch(reply);
    rebuildPanel(reply);
    writePatchNow(reply);
    safePaint();
  } catch (err) {
    showStatus(String(err));
  }
}

function endCompareQuietly() {
  comparing = false;
  compareOriginal = null;
}

export async function toggleCompare() {
  try {
    if (!comparing) {
      compareOriginal = current;
      await invokeCommand('set_all', { params: JSON.parse(cleanText) });
      comparing = true;
      showStatus(translate('Playing the original'));
    } else {
      await invokeCommand('set_all', { params: compareOriginal });
      comparing = false;
      compareOriginal = null;
      showStatus(translate('Back to your edits'));
    }
  } catch (err) {
    showStatus(String(err));
  }
  safePaint();
}

// The nudging itself arrives with the patch tools; until then nothing changes, and a
// mutation that changes nothing does nothing.
export async function mutatePatch() {}

// ---- patch helpers the frame uses at start -------------------------------------

const PERFORMANCE_ROUTES = [
  ['modwheel', 'lfo1Rate', 8], ['pitchbend', 'pitch', 1], ['polyat', 'cutoff', 32],
  ['mpex', 'cutoff', 32], ['mpey', 'cutoff', 32],
];

export function addPerformanceRoutes(routes, limit = 32) {
  const out = (Array.isArray(routes) ? routes : []).slice(0, limit).map((r) => ({ ...r }));
  for (const [source, dest, amount] of PERFORMANCE_ROUTES) {
    if (out.length >= limit) break;
    if (!out.some((r) => r && r.source === source && r.dest === dest)) out.push({ source, dest, amount });
  }
  return out;
}

// The guitar-exciter rule arrives with the oscillator panels; most patches go unchanged.
export function normalisePatch(patch) {
  return patch;
}

// For tests: forget all state.
export function resetPatchSyncForTests() {
  current = null; changeSerial = 0; fullPatchSerial = 0; keptChanges = [];
  history = []; historyIndex = 0; cleanText = null; comparing = false;
  clearTimeout(gathering); gathering = null;
  clearTimeout(saveTimer); clearTimeout(writerTimer); saveTimer = writerTimer = null;
}
