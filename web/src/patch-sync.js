// The page's own copy of the patch and how edits reach the backend. Every control draws
// its value from this copy; it changes only from the answers of the parameter commands,
// from "midi-changes" and from whole sets sent with `set_all`. Around it: the delayed
// store of the patch, the undo history, the A/B comparison and Mutate.
//
// Calls made together may answer in any order, so every `set_param` / `set_text_param`
// call and every "midi-changes" event takes a sequence number. A change list is written
// path by path, never over a newer change at the same path; a whole set (the answer of
// `set_text_param`) is taken only when nothing newer has been taken as a whole, and the
// newer change lists still pending are replayed on top of it.
import { invokeCommand, isPluginMode } from './bridge.js';
import { showStatus } from './status-line.js';
import { rebuildPanel, paintPatchBar } from './app-hooks.js';
import { readSetting, writeSetting } from './settings.js';
import { translate } from './i18n.js';
import {
  pageDefaultPatch, readStoredPatch, addPerformanceRoutes, applyPluckVibrato, fillNoiseList,
} from './initial-patch.js';

export { addPerformanceRoutes } from './initial-patch.js';

let current = null;
let requestCounter = 0;
let wholeSetMark = 0;
let pendingSets = [];       // [{seq, changes}] newer than the whole set the copy is built on
let pathMarks = new Map();  // path -> sequence number of the change last written there

const PENDING_MAX = 512;
const PENDING_KEEP = 256;

export function getCurrentPatch() {
  return current;
}

// Replaces the copy outright (a loaded patch, undo and redo, A/B, Mutate, the start):
// no sequence rules, and pending change lists and path marks stay as they are.
export function setCurrentPatch(patch) {
  current = patch;
}

function splitPointer(path) {
  return path.split('/').slice(1).map((p) => p.replace(/~1/g, '/').replace(/~0/g, '~'));
}

// Writes value at a JSON Pointer path ("/oscs/2/ratio") into obj, making no new levels
// beyond the last one. False when the walk stops short.
export function setByPointer(obj, path, value) {
  if (!obj || typeof obj !== 'object' || typeof path !== 'string' || !path.startsWith('/')) return false;
  const parts = splitPointer(path);
  let node = obj;
  for (let i = 0; i < parts.length - 1; i++) {
    node = node[parts[i]];
    if (node === null || typeof node !== 'object') return false;
  }
  node[parts[parts.length - 1]] = value;
  return true;
}

function writeChanges(seq, changes) {
  for (const c of changes) {
    if (!c || typeof c.path !== 'string') continue;
    if ((pathMarks.get(c.path) ?? -Infinity) > seq || (pathMarks.get('') ?? -Infinity) > seq) continue;
    if (c.path === '') {
      // The root itself changed: the backend's answer is the whole set.
      if (c.value && typeof c.value === 'object' && !Array.isArray(c.value)) current = structuredClone(c.value);
      else continue;
    } else if (!setByPointer(current, c.path, structuredClone(c.value))) {
      continue;
    }
    pathMarks.set(c.path, seq);
  }
}

// Applies a change list with its sequence number; false when it is older than the whole
// set the copy stands on.
function applyChanges(seq, changes) {
  if (seq < wholeSetMark || !Array.isArray(changes)) return false;
  pendingSets.push({ seq, changes });
  if (pendingSets.length > PENDING_MAX) pendingSets = pendingSets.slice(-PENDING_KEEP);
  if (current) writeChanges(seq, changes);
  return true;
}

function acceptWholeSet(seq, set) {
  if (seq < wholeSetMark || !set || typeof set !== 'object' || Array.isArray(set)) return false;
  wholeSetMark = seq;
  current = set;
  pendingSets = pendingSets.filter((p) => p.seq > seq).sort((a, b) => a.seq - b.seq);
  pathMarks = new Map();
  for (const p of pendingSets) writeChanges(p.seq, p.changes);
  return true;
}

// A change list from the backend that no request of the page asked for ("midi-changes").
export function applyChangeList(changes) {
  return applyChanges(++requestCounter, changes);
}

// Edits sent and not yet answered: the history waits for them, so that a backend slow to
// answer one gesture's changes does not cut the gesture into several steps.
let editsInFlight = 0;

function sendEdit(command, name, value, take) {
  if (typeof name === 'string' && name.startsWith('local:')) return Promise.resolve();
  const seq = ++requestCounter;
  editsInFlight++;
  return invokeCommand(command, { name, value }).then((answer) => {
    editsInFlight--;
    take(seq, answer);
  }, (err) => {
    editsInFlight--;
    showStatus(`${name}: ${err}`);
  });
}

export function sendParam(name, value) {
  return sendEdit('set_param', name, value, (seq, changes) => {
    applyChanges(seq, changes);
    schedulePatchSave();
  });
}

export function sendTextParam(name, value) {
  return sendEdit('set_text_param', name, value, (seq, set) => {
    if (acceptWholeSet(seq, set)) schedulePatchSave();
  });
}

// ---- storing the patch -------------------------------------------------------

const SAVE_QUIET_MS = 1500;
const SAVE_WRITER_MS = 400;
let saveTimer = null;
let writerTimer = null;

function handToWriter(patch) {
  clearTimeout(writerTimer);
  writerTimer = setTimeout(() => {
    writerTimer = null;
    if (patch && !writeSetting('patch', patch)) {
      showStatus(translate('Could not save the patch: the local store is full or blocked'));
    }
  }, SAVE_WRITER_MS);
}

export function schedulePatchSave() {
  if (compareText !== null) {
    compareText = null;
    safePaint();
  }
  if (saveTimer !== null) return;
  saveTimer = setTimeout(() => {
    saveTimer = null;
    handToWriter(current);
    // Edits made while the save waited queued no step of their own: the last of them
    // gets one now, so undo and redo can come back to it.
    queueHistory();
  }, SAVE_QUIET_MS);
  queueHistory();
}

// The page is hidden or closed: the copy is written now.
export function writePatchNow(patch = current) {
  clearTimeout(writerTimer);
  writerTimer = null;
  if (patch) writeSetting('patch', patch);
}

// ---- undo history ------------------------------------------------------------

// Whether two parameter sets hold the same values. The backend writes its sets in its own
// key order and its 32-bit floats as their shortest text (121.6), while the page's copy
// holds the 64-bit reading of the same float from a change list (121.5999984741211): so
// keys compare as a set and fractional numbers as the 32-bit values they stand for.
// Two whole numbers compare exactly (counters and seeds are not floats).
export function sameParams(a, b) {
  if (a === b) return true;
  if (typeof a === 'number' && typeof b === 'number') {
    if (Number.isInteger(a) && Number.isInteger(b)) return false;
    return Math.fround(a) === Math.fround(b);
  }
  if (!a || !b || typeof a !== 'object' || typeof b !== 'object') return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameParams(a[i], b[i])) return false;
    return true;
  }
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  for (const k of keys) {
    if (!Object.prototype.hasOwnProperty.call(b, k) || !sameParams(a[k], b[k])) return false;
  }
  return true;
}

// The history keeps texts; this compares a text with a set (or another text) by value.
const parsedOf = (v) => (typeof v === 'string' ? JSON.parse(v) : v);
function sameAsEntry(entry, set) {
  if (entry === undefined || entry === null) return false;
  try { return sameParams(parsedOf(entry), parsedOf(set)); } catch { return false; }
}

const HISTORY_QUIET_MS = 450;
const HISTORY_MAX = 120;
let history = [];
let historyIndex = -1;
let beforeText = null;
let historyTimer = null;
let cleanText = null;
let compareText = null;
let undoButton = null;
let redoButton = null;

function updateHistoryButtons() {
  if (undoButton) undoButton.disabled = historyIndex <= 0;
  if (redoButton) redoButton.disabled = history.length === 0 || historyIndex >= history.length - 1;
}

function safePaint() {
  try { paintPatchBar(); } catch { /* before the app is wired nothing is painted */ }
}

function appendCurrent(text) {
  history = history.slice(0, historyIndex + 1);
  history.push(text);
  if (history.length > HISTORY_MAX) history = history.slice(history.length - HISTORY_MAX);
  historyIndex = history.length - 1;
}

// A pointer held down on the page: a drag goes on, and its step waits for the release.
let pointerHeld = false;

function takeHistoryStep() {
  if (pointerHeld || editsInFlight > 0) {
    historyTimer = setTimeout(takeHistoryStep, HISTORY_QUIET_MS);
    return;
  }
  historyTimer = null;
  const before = beforeText;
  beforeText = null;
  if (!current) return;
  const text = JSON.stringify(current);
  if (history.length === 0) {
    history = [before ?? text];
    historyIndex = 0;
  }
  if (!sameAsEntry(history[historyIndex], current)) appendCurrent(text);
  updateHistoryButtons();
  // The edited mark may go out as well as come on (an edit undone by hand).
  safePaint();
}

export function queueHistory() {
  const first = historyTimer === null;
  if (beforeText === null) {
    beforeText = historyIndex >= 0 ? history[historyIndex] : JSON.stringify(current ?? null);
  }
  clearTimeout(historyTimer);
  historyTimer = setTimeout(takeHistoryStep, HISTORY_QUIET_MS);
  if (first) safePaint();
}

export function resetHistory(patch) {
  clearTimeout(historyTimer);
  historyTimer = null;
  beforeText = null;
  const text = JSON.stringify(patch ?? null);
  history = [text];
  historyIndex = 0;
  cleanText = text;
  compareText = null;
  updateHistoryButtons();
}

export function markPatchClean() {
  cleanText = JSON.stringify(current);
  compareText = null;
  safePaint();
}

// Where the history stands: its length, the current index and whether a step is pending.
export const historyPosition = () => ({ length: history.length, index: historyIndex, pending: historyTimer !== null });

// Follows the pointer on `target` (the window) so that one drag makes one step however
// long the page or the backend takes between its moves.
export function holdHistoryWhilePointerDown(target) {
  if (!target?.addEventListener) return;
  target.addEventListener('pointerdown', () => { pointerHeld = true; }, true);
  const release = () => { pointerHeld = false; };
  target.addEventListener('pointerup', release, true);
  target.addEventListener('pointercancel', release, true);
}

export function attachHistoryButtons(undo, redo) {
  undoButton = undo;
  redoButton = redo;
  updateHistoryButtons();
}

export function isPatchEdited() {
  if (cleanText === null) return false;
  if (historyTimer !== null) return true;
  return !sameAsEntry(history[historyIndex], cleanText);
}

export function isComparing() {
  return compareText !== null;
}

// Replaces the copy with a set the backend answered to `set_all` and rebuilds the panels.
function takeSentSet(reply) {
  current = reply;
  try { rebuildPanel(reply); } catch { /* before the app is wired there are no panels */ }
}

export async function historyStep(direction) {
  clearTimeout(historyTimer);
  historyTimer = null;
  beforeText = null;
  // The copy as it stands becomes the newest entry first, whether or not a step was
  // pending, so an edit that has no entry yet is never lost by stepping away from it.
  if (current && history.length > 0 && !sameAsEntry(history[historyIndex], current)) {
    appendCurrent(JSON.stringify(current));
  }
  const target = historyIndex + (direction < 0 ? -1 : 1);
  if (target < 0 || target >= history.length) {
    updateHistoryButtons();
    return;
  }
  compareText = null;
  historyIndex = target;
  updateHistoryButtons();
  const sent = history[target];
  try {
    const reply = await invokeCommand('set_all', { params: JSON.parse(sent) });
    // The answer is the backend's own writing of the entry: it stands in the entry's
    // place, so that the next step finds the copy equal to it and keeps the rest.
    if (history[target] === sent && reply && typeof reply === 'object') history[target] = JSON.stringify(reply);
    takeSentSet(reply);
    handToWriter(reply);
  } catch (err) {
    showStatus(String(err));
  }
  safePaint();
}

// ---- A/B comparison ----------------------------------------------------------

export async function toggleCompare() {
  try {
    if (compareText === null) {
      if (!isPatchEdited() || cleanText === null) return;
      const edits = JSON.stringify(current);
      const reply = await invokeCommand('set_all', { params: JSON.parse(cleanText) });
      compareText = edits;
      takeSentSet(reply);
      showStatus(translate('Playing the original'));
    } else {
      const reply = await invokeCommand('set_all', { params: JSON.parse(compareText) });
      compareText = null;
      takeSentSet(reply);
      showStatus(translate('Back to your edits'));
    }
  } catch (err) {
    showStatus(String(err));
  }
  safePaint();
}

// ---- Mutate ------------------------------------------------------------------

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

// Nudges a copy of the patch with the random source r (uniform in [0, 1)); answers the
// nudged patch and how many parameters moved. The oscillators' kinds, the filter type
// and the routing stay.
export function mutateParams(patch, r = Math.random) {
  const p = structuredClone(patch);
  let count = 0;
  const chance = (q) => r() < q;
  const spread = (k) => (r() * 2 - 1) * k;
  const whole = (k) => Math.round(spread(k));
  const scale = (v, k) => v * (1 + spread(k));

  for (const o of Array.isArray(p.oscs) ? p.oscs : []) {
    if (!o || o.on === false) continue;
    if (chance(0.6)) { o.tune = clamp((Number(o.tune) || 0) + Math.round(spread(4) * 10) / 10, -100, 100); count++; }
    if (chance(0.3)) { o.pan = clamp((isNum(o.pan) ? o.pan : 0.5) + Math.round(spread(0.06) * 10) / 10, 0, 1); count++; }
    if (chance(0.25)) { o.level = clamp(scale(Number(o.level) || 0, 0.08), 0.02, 1); count++; }
  }
  const df = p.dfilter;
  if (df && typeof df === 'object') {
    let cut = clamp((Number(df.cutoff) || 0) + whole(5), 0, 128);
    const kind = String(df.kind ?? '');
    if (kind.startsWith('hp')) cut = Math.min(cut, 92);
    else if (kind.startsWith('lp')) cut = Math.max(cut, 16);
    df.cutoff = cut;
    count++;
    if (chance(0.5)) { df.reso = clamp((Number(df.reso) || 0) + spread(5), 0, 128); count++; }
    if (chance(0.4)) { df.envAmt = clamp((Number(df.envAmt) || 0) + spread(6), -64, 64); count++; }
  }
  const af = p.afilter;
  if (af && typeof af === 'object' && af.on !== false && chance(0.4)) {
    af.cutoff = clamp((Number(af.cutoff) || 0) + spread(5), 16, 128);
    af.reso = clamp((Number(af.reso) || 0) + spread(4), 0, 128);
    count++;
  }
  for (const e of Array.isArray(p.envs) ? p.envs : []) {
    if (!e || typeof e !== 'object') continue;
    for (const [key, q] of [['attack', 0.5], ['decay', 0.4], ['release', 0.3]]) {
      if (isNum(e[key]) && chance(q)) { e[key] = Math.max(0.0005, scale(e[key], 0.12)); count++; }
    }
    if (isNum(e.sustain) && chance(0.25)) { e.sustain = clamp(e.sustain + spread(0.05), 0, 1); count++; }
  }
  for (const l of Array.isArray(p.lfos) ? p.lfos : []) {
    if (l && isNum(l.rate) && chance(0.3)) { l.rate = clamp(scale(l.rate, 0.08), 0.03, 40); count++; }
  }
  const fx = p.fx;
  if (fx && typeof fx === 'object') {
    if (isNum(fx.reverbMix)) {
      fx.reverbMix = clamp(fx.reverbMix + spread(3), 0, 100);
      if (isNum(fx.reverbSize)) fx.reverbSize = clamp(fx.reverbSize + spread(4), 0, 128);
      count++;
    }
    if (fx.delayOn && isNum(fx.delayTime)) { fx.delayTime = clamp(scale(fx.delayTime, 0.06), 0.02, 2); count++; }
    if (fx.chorusOn && isNum(fx.chorusRate)) { fx.chorusRate = clamp(scale(fx.chorusRate, 0.1), 0.02, 10); count++; }
    if (fx.distOn && isNum(fx.distDrive)) { fx.distDrive = clamp(fx.distDrive + spread(3), 0, 128); count++; }
  }
  const pt = p.particle;
  if (pt && typeof pt === 'object' && pt.on) {
    pt.mix = clamp((Number(pt.mix) || 0) + spread(0.06), 0, 1);
    pt.pitch = clamp((Number(pt.pitch) || 0) + spread(0.05), 0, 1);
    count++;
  }
  return { patch: p, count };
}

export async function mutatePatch(r = Math.random) {
  if (!current) return;
  const { patch, count } = mutateParams(current, r);
  if (count === 0) return;
  try {
    const reply = await invokeCommand('set_all', { params: patch });
    takeSentSet(reply);
    schedulePatchSave();
    showStatus(translate('Mutated: {n} parameters nudged', { n: count }));
  } catch (err) {
    showStatus(String(err));
  }
}

// ---- the start ------------------------------------------------------------------

// The rules a whole patch passes on its way in from the library or the store.
export function normalisePatch(patch) {
  return applyPluckVibrato(patch);
}

const isObject = (v) => !!v && typeof v === 'object' && !Array.isArray(v);

async function tryCall(name, args) {
  try {
    return { ok: true, value: await invokeCommand(name, args) };
  } catch (error) {
    return { ok: false, error };
  }
}

// Builds the page's current patch at start: the page default under the backend's patch,
// the stored copy over it (routes migrated once, the guitar rule applied, sent with
// `set_all`), the cabinet file reloaded; then the history starts from it. onWavetables
// runs once the oscillators' missing wavetable names have been filled in.
export async function startPatch({ call = tryCall, onWavetables } = {}) {
  let patch = structuredClone(pageDefaultPatch);
  const got = await call('get_params');
  if (got.ok && isObject(got.value)) patch = { ...patch, ...got.value };
  const stored = readStoredPatch(readSetting, isPluginMode());
  if (stored) {
    patch = { ...patch, ...stored };
    const version = Number(readSetting('perfRoutesVersion', 0));
    if (!(version >= 2)) {
      patch.mods = addPerformanceRoutes(patch.mods);
      writeSetting('perfRoutesVersion', 2);
    }
    patch = applyPluckVibrato(patch);
    const sent = await call('set_all', { params: patch });
    if (sent.ok && isObject(sent.value)) patch = sent.value;
  } else {
    writeSetting('perfRoutesVersion', 2);
  }
  // The panels fill up a short noise list; doing it first keeps the clean text true.
  fillNoiseList(patch);
  setCurrentPatch(patch);
  resetHistory(patch);
  const fromPatch = typeof patch.fx?.ampIrPath === 'string' ? patch.fx.ampIrPath : '';
  const storedIr = readSetting('ampIrPath', '');
  const irPath = fromPatch || (typeof storedIr === 'string' ? storedIr : '');
  if (irPath) {
    if (patch.fx?.ampCab === 'user') call('load_amp_ir', { path: irPath });
    writeSetting('ampIrPath', irPath);
  }
  setTimeout(() => { fillWavetableNames(patch, call).then((changed) => { if (changed) onWavetables?.(patch); }); }, 0);
  return patch;
}

// Oscillators that play a wavetable by number but carry no name get the name from the
// backend's list; only the page's copy changes. Answers whether any name was filled.
export async function fillWavetableNames(patch, call = tryCall) {
  const oscs = Array.isArray(patch?.oscs) ? patch.oscs : [];
  const wanting = oscs.filter((o) => o && typeof o.source === 'string' && o.source.startsWith('wt:')
    && (typeof o.wtName !== 'string' || o.wtName === ''));
  if (!wanting.length) return false;
  const got = await call('list_wavetables');
  if (!got.ok) return false;
  const names = new Map();
  for (const g of Array.isArray(got.value) ? got.value : []) {
    for (const e of Array.isArray(g?.entries) ? g.entries : []) {
      if (e && Number.isInteger(e.index) && typeof e.name === 'string') names.set(e.index, e.name);
    }
  }
  let changed = false;
  for (const o of wanting) {
    const digits = o.source.slice(3);
    const n = /^\+?\d+$/.test(digits) ? Number(digits) : NaN;
    if (Number.isInteger(n) && names.has(n)) { o.wtName = names.get(n); changed = true; }
  }
  return changed;
}

// For tests: forget all state.
export function resetPatchSyncForTests() {
  current = null; requestCounter = 0; wholeSetMark = 0; pendingSets = []; pathMarks = new Map();
  clearTimeout(historyTimer); historyTimer = null; editsInFlight = 0; pointerHeld = false;
  history = []; historyIndex = -1; beforeText = null; cleanText = null; compareText = null;
  clearTimeout(saveTimer); clearTimeout(writerTimer); saveTimer = writerTimer = null;
}
