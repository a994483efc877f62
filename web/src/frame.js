// The window frame: the start of the page, the title bar with the patch bar, the
// workspace with the keyboard and the split divider, the footer with the status line,
// the page-wide keys, patch stepping and file drops.
import { invokeCommand, listenEvent, isPluginMode, shellVersion, shellCall } from './bridge.js';
import { showStatus, setStatusText, attachStatusLine } from './status-line.js';
import { resetHistory, schedulePatchSave, rebuildPanel as rebuildPanelHook } from './app-hooks.js';
import { readSetting, writeSetting } from './settings.js';
import { translate, currentLanguage } from './i18n.js';
import { buildLanguageBox } from './lang/box.js';
import { buildLampButton } from './controls.js';
import { setHelp, setHelpText, applyHelpSetting } from './help.js';
import { openAbout, followProgress, isDialogOpen, isBusyShown } from './dialogs.js';
import { OnScreenKeyboard } from './keyboard.js';
import { initialPatch } from './initial-patch.js';
import {
  getCurrentPatch, setCurrentPatch, addPerformanceRoutes, normalisePatch, historyStep,
  attachHistoryButtons, holdHistoryWhilePointerDown, isPatchEdited, isComparing, toggleCompare, mutatePatch, writePatchNow, startPatch,
} from './patch-sync.js';
import { audioStatusLine } from './status-text.js';
import { groupBuilders, oscLevelDisplays, refreshOscMarks, refreshWavetableLabels } from './groups.js';
import {
  registerLayout, makeFoldable, resetAllLayouts, buildGroup, TOP_DEFAULT_LAYOUT, BOTTOM_DEFAULT_LAYOUT,
} from './layout.js';
import { chooseTheme, currentTheme, toggleBrightDark } from './themes.js';
import { openSkinsDialog } from './skins-dialog.js';
import { pageZoom } from './page-coords.js';
import { startZoom, restoreWindowSize, watchWindowSize, buildZoomControl } from './zoom.js';
import { applyGlowSettings } from './controls.js';
import { loadedPatch, setLoadedPatch, openPatchBrowser, openSavePatchDialog, openSoundbankImport } from './library.js';
import { openSettingsDialog, createSpectrumDisplay, onMeters, onAudioApplied } from './audio-panels.js';
import {
  makeMidiHandlers, openMidiBox, setLearnTargets, installLearnCapture, refreshLearnStatus, paintLearnMarks,
} from './midi-page.js';
import { h } from './dom.js';

const NOT_IN_BUILD = 'not available in this build';

export const frame = {
  root: null,
  keyboard: null,
  topPanel: null,
  bottomRow: null,
  workspace: null,
  spectrum: null,
  patchBar: null,
  shortcuts: [],      // [{key, run}]
  patchList: null,    // cached library list for stepping
  missing: [],        // commands that answered "not available in this build" at start
};

function noteMissing(name, err) {
  if (String(err).toLowerCase().includes(NOT_IN_BUILD) && !frame.missing.includes(name)) {
    frame.missing.push(name);
  }
}

// Calls a command whose failure the start ignores, remembering the ones this build lacks.
async function quietCall(name, args) {
  try {
    return { ok: true, value: await invokeCommand(name, args) };
  } catch (err) {
    noteMissing(name, err);
    return { ok: false, error: err };
  }
}

function isTypingTarget(t) {
  return !!t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.isContentEditable === true);
}

const anyOverlay = () => isDialogOpen() || isBusyShown();

// ---- document-wide handlers, installed when the script loads ----------------------------

export function installDocumentHandlers() {
  document.addEventListener('contextmenu', (e) => e.preventDefault());
  window.addEventListener('keydown', (e) => {
    if ((e.ctrlKey || e.metaKey) && !e.altKey && ['p', 's', 'u', 'f'].includes(e.key.toLowerCase())) {
      e.preventDefault();
      e.stopImmediatePropagation();
    }
  }, true);
}

// ---- the patch bar -----------------------------------------------------------------------

function buildPatchBar() {
  const bar = h('div', 'pbar');
  const prev = h('button', 'pbar-step', '\u25c0');
  const next = h('button', 'pbar-step', '\u25b6');
  const label = h('button', 'pbar-label');
  const dot = h('span', 'pbar-dot');
  const name = h('span', 'pbar-name');
  const cat = h('span', 'pbar-cat');
  const ab = h('button', 'pbar-ab', 'B');
  for (const b of [prev, next, label, ab]) b.type = 'button';
  setHelp(prev, 'Previous patch in this folder');
  setHelp(next, 'Next patch in this folder');
  setHelp(label, 'Browse every patch, by style, with favourites');
  setHelp(dot, 'Edited since it was loaded or saved');
  label.append(dot, name, cat);
  bar.append(prev, label, next, ab);
  prev.addEventListener('click', () => stepPatch(-1));
  next.addEventListener('click', () => stepPatch(1));
  label.addEventListener('click', () => openPatchBrowser());
  ab.addEventListener('click', () => toggleCompare());
  frame.patchBar = { bar, name, cat, ab };
  return bar;
}

export function paintPatchBar() {
  const pb = frame.patchBar;
  if (!pb) return;
  const rec = loadedPatch();
  pb.name.textContent = rec?.name ? String(rec.name) : translate('Init patch');
  pb.cat.textContent = rec?.category ? String(rec.category) : '';
  const edited = isPatchEdited();
  const comparing = isComparing();
  pb.bar.classList.toggle('dirty', edited || comparing);
  pb.bar.classList.toggle('comparing', comparing);
  pb.ab.textContent = comparing ? 'A' : 'B';
  setHelp(pb.ab, comparing
    ? 'Playing the patch as it was loaded. Click to go back to your edits.'
    : 'Compare: hear the patch as it was loaded, then click again to come back to your edits');
  pb.ab.disabled = !edited && !comparing;
}

export function forgetPatchList() {
  frame.patchList = null;
}

function collator() {
  try { return new Intl.Collator(currentLanguage()); } catch { return new Intl.Collator('en'); }
}

export async function stepPatch(direction) {
  const rec = loadedPatch();
  if (!rec) { openPatchBrowser(); return; }
  if (!frame.patchList) {
    try {
      const list = await invokeCommand('list_morpatches');
      frame.patchList = Array.isArray(list) ? list : [];
    } catch (err) {
      showStatus(String(err));
      return;
    }
  }
  const coll = collator();
  const same = frame.patchList
    .filter((e) => e && e.category === rec.category && !!e.owned === !!rec.owned)
    .sort((a, b) => coll.compare(String(a.name ?? ''), String(b.name ?? '')));
  if (!same.length) return;
  let at = rec.path ? same.findIndex((e) => e.path === rec.path) : same.findIndex((e) => e.name === rec.name);
  let index;
  if (at < 0) index = direction > 0 ? 0 : same.length - 1;
  else index = (at + (direction > 0 ? 1 : -1) + same.length) % same.length;
  const entry = same[index];
  try {
    const text = await invokeCommand('load_morpatch', { path: entry.path });
    const parsed = typeof text === 'string' ? JSON.parse(text) : text;
    if (!parsed || typeof parsed !== 'object') throw new Error('the patch file holds no patch');
    if (Array.isArray(parsed.mods) || parsed.mods === undefined) parsed.mods = addPerformanceRoutes(parsed.mods);
    const reply = await invokeCommand('set_all', { params: normalisePatch(parsed) });
    setCurrentPatch(reply);
    rebuildPanelHook(reply);
    resetHistory(reply);
    schedulePatchSave();
    setLoadedPatch({ name: entry.name, category: entry.category, mood: entry.mood, owned: entry.owned, path: entry.path });
    showStatus(translate('Patch: {name}', { name: entry.name }));
  } catch (err) {
    showStatus(err instanceof Error ? err.message : String(err));
  }
}

// ---- title bar -----------------------------------------------------------------------

function withKey(button, key, title) {
  const text = translate(title);
  setHelpText(button, text.includes(`(${key})`) ? text : `${text} (${key})`);
  if (key) {
    button.append(h('kbd', 'tb-key', key));
    button.dataset.shortcut = key;
  }
  return button;
}

function tbGroup(name) {
  const g = h('div', `tb-group tb-group-${name}`);
  g.setAttribute('role', 'group');
  return g;
}

function addShortcut(key, run) {
  frame.shortcuts.push({ key, run });
}

function buildTitleBar() {
  const bar = h('div', 'titlebar');
  const left = h('div', 'titlebar-left');
  const brand = h('div', 'brand');
  const logo = h('button', 'brand-logo');
  logo.type = 'button';
  setHelpText(logo, `${translate('About Moravox')} (F4)`);
  const icon = h('img', 'brand-icon');
  icon.src = '/brand-icon.png';
  icon.alt = '';
  icon.width = 26;
  icon.height = 26;
  const word = h('img', 'brand-word');
  word.src = '/brand-word.png';
  word.alt = 'Moravox';
  const ver = h('span', 'brand-ver');
  setHelp(ver, 'The version you are running');
  logo.append(icon, word, ver);
  logo.addEventListener('click', () => openAbout());
  brand.append(logo);
  shellVersion().then((v) => { ver.textContent = v ? `v${v}` : ''; }, () => { ver.textContent = ''; });
  left.append(brand, buildPatchBar());

  const actions = h('div', 'titlebar-actions');
  const edit = tbGroup('edit');
  const undo = buildLampButton('Undo', 'cyan', 'tb-history');
  const redo = buildLampButton('Redo', 'cyan', 'tb-history');
  setHelpText(undo, `${translate('Undo')} (Ctrl+Z)`);
  setHelpText(redo, `${translate('Redo')} (Ctrl+Shift+Z)`);
  undo.addEventListener('click', () => historyStep(-1));
  redo.addEventListener('click', () => historyStep(1));
  attachHistoryButtons(undo, redo);
  holdHistoryWhilePointerDown(window);
  edit.append(undo, redo);

  const patch = tbGroup('patch');
  const patches = withKey(buildLampButton('Patches', 'pink'), 'F2', 'Browse every patch, by style, with favourites');
  const save = withKey(buildLampButton('Save', 'green'), 'F1', 'Save the current patch under a name, a category and a mood');
  const mutate = withKey(buildLampButton('Mutate', 'amber'), 'F8',
    'Nudge the current patch: tuning, cutoff, envelope times and effect depth. The oscillators, the filter type and the character stay.');
  patches.addEventListener('click', () => openPatchBrowser());
  save.addEventListener('click', () => openSavePatchDialog());
  mutate.addEventListener('click', () => mutatePatch());
  patch.append(patches, save, mutate);
  addShortcut('F2', () => openPatchBrowser());
  addShortcut('F1', () => openSavePatchDialog());
  addShortcut('F8', () => mutatePatch());

  const view = tbGroup('view');
  const zoomCtl = buildZoomControl();
  setHelp(zoomCtl, 'Zoom the whole interface');
  const skins = withKey(buildLampButton('Skins', 'amber'), 'F10', 'Choose the look of the interface');
  const bright = withKey(buildLampButton('Bright / Dark', 'green'), 'F5', 'Switch between the dark and bright skin');
  const reset = buildLampButton('UI Reset', 'cyan');
  setHelp(reset, 'Put every panel back in its default place and size');
  skins.addEventListener('click', () => openSkinsDialog());
  bright.addEventListener('click', () => toggleBrightDark(currentTheme()));
  reset.addEventListener('click', () => resetAllLayouts());
  view.append(zoomCtl, skins, bright, reset);
  addShortcut('F10', () => openSkinsDialog());
  addShortcut('F5', () => toggleBrightDark(currentTheme()));

  const setup = tbGroup('setup');
  const settings = withKey(buildLampButton('Settings', 'cyan'), 'F3', 'Audio device, MIDI input and tooltips');
  const midi = buildLampButton('MIDI', 'cyan', 'midi-open');
  setHelp(midi, 'Teach your keyboard what to control, and load a map for it');
  settings.addEventListener('click', () => openSettingsDialog());
  midi.addEventListener('click', () => openMidiBox());
  setup.append(settings, midi);
  addShortcut('F3', () => openSettingsDialog());
  addShortcut('F4', () => openAbout());

  const lang = buildLanguageBox();

  const rule = () => h('span', 'tb-rule');
  actions.append(edit, rule(), patch, rule(), view, rule(), setup, lang);
  bar.append(left, actions);
  return { bar, view, actions };
}

function installKeyboardButton(view, actions) {
  const kb = frame.keyboard;
  const button = withKey(buildLampButton('Keyboard', 'cyan'), 'F7', 'Show or hide the on-screen keyboard');
  button.addEventListener('click', () => kb.toggleFold());
  const paint = (folded) => button.classList.toggle('on', !folded);
  kb.onFoldChange = paint;
  paint(kb.folded);
  if (view) view.prepend(button); else actions.prepend(button);
  // The keyboard's own entry goes first, so F7 reaches it whatever else is listed.
  frame.shortcuts.unshift({ key: 'F7', run: () => kb.toggleFold() });
}

function onPageKey(e) {
  const plugin = isPluginMode();
  const mod = e.ctrlKey || e.metaKey;
  const typing = isTypingTarget(e.target);
  if (/^F\d+$/.test(e.key)) {
    if (mod || e.altKey || e.shiftKey || plugin || anyOverlay() || typing) return;
    const entry = frame.shortcuts.find((s) => s.key === e.key);
    if (!entry) return;
    e.preventDefault();
    entry.run();
    return;
  }
  if (mod && !e.altKey) {
    const k = e.key.toLowerCase();
    if (k === 'z' || k === 'y') {
      if (plugin || typing || anyOverlay()) return;
      e.preventDefault();
      historyStep(k === 'y' || e.shiftKey ? 1 : -1);
      return;
    }
  }
  if (e.key === 'Tab' && !mod && !e.altKey && !e.shiftKey) {
    if (typing || e.target?.tagName === 'SELECT' || anyOverlay()) return;
    e.preventDefault();
    splitJump();
  }
}

// ---- workspace and divider -------------------------------------------------------------------

export function splitJump() {
  const ws = frame.workspace;
  const div = frame.divider;
  if (!ws || !div) return;
  const d = div.offsetTop - ws.offsetTop;
  if (ws.scrollTop >= d - 4) ws.scrollTo({ top: 0, behavior: 'smooth' });
  else ws.scrollTo({ top: d, behavior: 'smooth' });
}

function buildDivider() {
  const div = h('div', 'split-divider');
  setHelp(div, 'Drag to scroll the whole synth (double-click or Tab: jump between top and bottom)');
  div.setAttribute('role', 'separator');
  div.setAttribute('aria-orientation', 'horizontal');
  div.append(h('div', 'split-grip'));
  div.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    e.preventDefault();
    div.setPointerCapture(e.pointerId);
    div.classList.add('dragging');
    frame.root.classList.add('split-dragging');
    const y0 = e.clientY;
    const s0 = frame.workspace.scrollTop;
    const move = (ev) => { frame.workspace.scrollTop = s0 + (y0 - ev.clientY) / pageZoom(); };
    const end = () => {
      div.classList.remove('dragging');
      frame.root.classList.remove('split-dragging');
      div.removeEventListener('pointermove', move);
      div.removeEventListener('pointerup', end);
      div.removeEventListener('pointercancel', end);
    };
    div.addEventListener('pointermove', move);
    div.addEventListener('pointerup', end);
    div.addEventListener('pointercancel', end);
  });
  div.addEventListener('dblclick', () => splitJump());
  frame.divider = div;
  return div;
}

// ---- panels -------------------------------------------------------------------------------------

function buildSpectrumGroup() {
  const { el, body } = buildGroup('spectrum', translate('Spectrum'), 'spectrum-group');
  const slot = h('div', 'mix-scope');
  body.append(slot);
  makeFoldable(el, 'spectrum');
  return { el, slot };
}

function buildRow(row, patch) {
  const out = [];
  for (const [key, build] of groupBuilders(row)) {
    try {
      const made = build(patch);
      if (Array.isArray(made)) for (const [k, el] of made) out.push([k, el]);
      else if (made) out.push([key, made]);
    } catch (err) {
      console.error(`could not build the ${key} group:`, err);
    }
  }
  return out;
}

function buildTopGroups(patch) {
  const groups = buildRow('top', patch);
  const spectrum = buildSpectrumGroup();
  groups.push(['spectrum', spectrum.el]);
  frame.spectrumSlot = spectrum.slot;
  return groups;
}

export function rebuildPanel(patch) {
  if (frame.topPanel?.isConnected) registerLayout(frame.topPanel, buildTopGroups(patch), TOP_DEFAULT_LAYOUT, 'panelLayout');
  if (frame.bottomRow?.isConnected) registerLayout(frame.bottomRow, buildRow('bottom', patch), BOTTOM_DEFAULT_LAYOUT, 'bottomLayout2');
  if (frame.spectrum && frame.spectrumSlot) frame.spectrumSlot.append(frame.spectrum);
  refreshOscMarks(patch);
  applyHelpSetting(frame.root);
  paintLearnMarks();
}

// ---- footer and status ---------------------------------------------------------------------------

function buildFooter() {
  const foot = h('div', 'footer');
  const render = buildLampButton('Render demo WAV', 'cyan', 'primary');
  setHelp(render, 'Write the current patch to a short WAV file, as a sound check');
  const off = buildLampButton('All notes off', 'red');
  setHelp(off, 'Silence everything immediately');
  const line = h('span', 'muted');
  render.addEventListener('click', async () => {
    const outPath = 'moravox-demo.wav';
    try {
      await invokeCommand('render', { outPath });
      showStatus(translate('Rendered {path}', { path: outPath }));
    } catch (err) {
      showStatus(String(err));
    }
  });
  off.addEventListener('click', () => frame.keyboard.allOff());
  foot.append(render, off, line);
  return { foot, line };
}

let lastAudioError = null;

export async function pollAudioStatus() {
  let status;
  try {
    status = await invokeCommand('audio_status');
  } catch {
    return;
  }
  const err = status && typeof status.error === 'string' ? status.error : '';
  if (err && err !== lastAudioError) {
    lastAudioError = err;
    showStatus(translate('Audio device: {why}', { why: err }));
    return;
  }
  setStatusText(audioStatusLine(status));
}

// ---- file drops ------------------------------------------------------------------------------------

const PICTURE = /\.(png|jpe?g|webp|bmp|gif)$/i;

function pictureTarget() {
  const all = document.querySelectorAll('.modal-overlay [data-accepts-picture]');
  return all.length ? all[all.length - 1] : null;
}

async function startFileDrops() {
  const highlight = (on) => pictureTarget()?.classList.toggle('drop-hover', on);
  const paths = (m) => (Array.isArray(m?.payload?.paths) ? m.payload.paths.map(String) : []);
  try {
    await listenEvent('file-drag-enter', () => highlight(true));
    await listenEvent('file-drag-leave', () => highlight(false));
    await listenEvent('file-drop', (m) => {
      highlight(false);
      const list = paths(m);
      const target = pictureTarget();
      const picture = list.find((p) => PICTURE.test(p));
      if (picture && target) {
        target.dispatchEvent(new CustomEvent('picture-drop', { detail: picture }));
        return;
      }
      const mor = list.find((p) => /\.mor$/i.test(p));
      if (mor) { openSoundbankImport(mor); return; }
      if (list.length && document.querySelector('.modal-overlay .patch-browser')) {
        showStatus(translate('Drop a .mor soundbank to import it'));
      }
    });
  } catch { /* no drops in this shell */ }
}

// ---- the start ---------------------------------------------------------------------------------------

function isObject(v) {
  return !!v && typeof v === 'object' && !Array.isArray(v);
}

async function subscribe(name, handler) {
  try { await listenEvent(name, handler); } catch { /* the page goes on without it */ }
}

export async function startPage(root) {
  frame.root = root;
  // 1. look, zoom and window
  chooseTheme(currentTheme().id);
  applyGlowSettings();
  startZoom();
  if (readSetting('pbDocked', false) === true) document.body.classList.add('pb-docked');
  try { await restoreWindowSize(); } catch { /* the window stays as opened */ }

  // 2-3. the patch
  const patch = await startPatch({ call: quietCall, onWavetables: refreshWavetableLabels });
  window.addEventListener('keydown', onPageKey);

  // 4. keyboard and top panel
  frame.keyboard = new OnScreenKeyboard({ octave: 3 });
  frame.topPanel = h('div', 'panel');
  frame.bottomRow = h('div', 'bottom-row');

  // 5. title bar
  const title = buildTitleBar();
  installKeyboardButton(title.view, title.actions);

  // 8 (built before the groups so that the layout finds the containers in the document).
  frame.workspace = h('div', '');
  frame.workspace.id = 'workspace';
  const footer = buildFooter();
  frame.workspace.append(frame.topPanel, frame.keyboard.el, buildDivider(), frame.bottomRow);
  root.append(title.bar, frame.workspace, footer.foot);
  registerLayout(frame.topPanel, buildTopGroups(patch), TOP_DEFAULT_LAYOUT, 'panelLayout');

  // 6. spectrum
  try {
    frame.spectrum = await createSpectrumDisplay(0.5, true);
    if (frame.spectrum) frame.spectrumSlot.append(frame.spectrum);
  } catch { frame.spectrum = null; }

  // 7. bottom row
  registerLayout(frame.bottomRow, buildRow('bottom', patch), BOTTOM_DEFAULT_LAYOUT, 'bottomLayout2');
  attachStatusLine(footer.line);
  paintPatchBar();
  // The first frame that holds the built panels is the page's first paint: the shell
  // takes its time from the start of the process.
  requestAnimationFrame(() => requestAnimationFrame(() => { shellCall('app.painted').catch(() => {}); }));

  // 9. progress, docked browser, help bubbles
  followProgress();
  if (readSetting('pbDocked', false) === true && readSetting('pbDockOpen', false) === true) openPatchBrowser();
  applyHelpSetting(root);

  // 10. status poll, meters, stored audio choices, page hide, drops
  await pollAudioStatus();
  setInterval(pollAudioStatus, 1000);
  onAudioApplied(pollAudioStatus);
  onMeters((reply) => {
    if (!oscLevelDisplays.length) return false;
    const levels = Array.isArray(reply?.osc) ? reply.osc : [];
    for (const d of oscLevelDisplays) d.setLevel(Number(levels[d.index]) || 0);
    return true;
  });
  const device = readSetting('audioDevice', null);
  if (typeof device === 'string' && device) quietCall('set_audio_device', { name: device });
  const prefs = readSetting('streamPrefs', null);
  if (isObject(prefs) && (prefs.sampleRate != null || prefs.bufferFrames != null)) {
    quietCall('set_audio_config', { sampleRate: prefs.sampleRate ?? null, bufferFrames: prefs.bufferFrames ?? null });
  }
  const midiInput = readSetting('midiInput', null);
  if (typeof midiInput === 'string' && midiInput) quietCall('set_midi_input', { name: midiInput });
  watchWindowSize();
  window.addEventListener('pagehide', () => writePatchNow(getCurrentPatch()));
  startFileDrops();

  // 11. events
  const midi = makeMidiHandlers(frame.keyboard);
  await subscribe('midi-note', midi.note);
  await subscribe('midi-notes-off', midi.notesOff);
  await subscribe('midi-changes', midi.changes);
  await subscribe('midi-param', midi.param);
  await subscribe('audio-error', (m) => showStatus(String(m?.payload ?? '')));
  quietCall('midi_targets').then((r) => { if (r.ok) setLearnTargets(r.value); });
  await subscribe('midi-learn', midi.learn);
  await subscribe('midi-map', midi.map);
  await subscribe('midi-action', midi.action);
  installLearnCapture();
  refreshLearnStatus();

  if (frame.missing.length) {
    showStatus(translate('Not available in this build: {names}', { names: frame.missing.join(', ') }));
  }
}
