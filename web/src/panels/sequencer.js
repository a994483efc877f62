// The Sequencer group: the current sequence's name with Browse and Save, the transport
// settings, the settings for all steps at once, and the chosen track with its 64 step keys
// and the editor of the chosen step.
import { knob, switchRow, wordRow, choiceRow, buildSection, panelGroup, onOff } from './kit.js';
import { h } from '../dom.js';
import { STEP_DIVISIONS, divisionChoices } from './divisions.js';
import { controlRegistry, buildLampButton } from '../controls.js';
import { sendParam, getCurrentPatch } from '../patch-sync.js';
import { translate } from '../i18n.js';
import { readSetting, writeSetting } from '../settings.js';
import { SEQ_DIRECTIONS } from './words.js';
import { setHelp } from '../help.js';
import { rebuildPanel } from '../app-hooks.js';
import { originTag } from '../sequences/common.js';
import { openSequenceBrowser } from '../sequences/sequence-browser.js';
import { saveSequence } from '../sequences/save-sequence.js';

export const seqRows = [
  switchRow('enabled', 'On', { name: 'On' }),
  switchRow('latch', 'Latch'),
  wordRow('direction', 'Direction', SEQ_DIRECTIONS),
  choiceRow('division', 'Division', divisionChoices(STEP_DIVISIONS)),
  knob('swing', 'Swing', 25, 75),
  switchRow('midiTempo', 'MIDI tempo'),
];

// Settings written into every step (or every track) at once; they show the first step.
const first = (key) => ['tracks', 0, 'steps', 0, key];
export const bulkRows = [
  knob(first('gate'), 'Gate', 5, 150, { fullName: 'seqGate' }),
  knob(first('velocity'), 'Velocity', 0, 1, { fullName: 'seqVelocity' }),
  knob(first('chance'), 'Chance', 0, 100, { fullName: 'seqChance', format: 'pct' }),
  knob(['tracks', 0, 'length'], 'Length', 1, 64, { fullName: 'seqLength', step: 1 }),
];

export const trackRows = [switchRow('on', 'Track on'), knob('length', 'Length', 1, 64, { step: 1 })];

export const stepRows = [
  knob('note', 'Note', -24, 24, { step: 1 }),
  knob('velocity', 'Velocity', 0, 1),
  knob('gate', 'Gate', 5, 150),
  knob('chance', 'Chance', 0, 100, { format: 'pct' }),
  knob('ratchet', 'Ratchet', 1, 4, { step: 1 }),
  knob('nudge', 'Nudge', 0, 50),
  knob('modValue', 'Mod', -1, 1, { name: 'Mod' }),
];

const TRACKS = 8;
const STEPS = 64;
let chosenStep = 1;

function stepKeys(track, t, onPick) {
  const grid = h('div', 'seq-steps');
  const steps = Array.isArray(track?.steps) ? track.steps : [];
  const length = Number(track?.length) || 16;
  for (let s = 1; s <= STEPS; s++) {
    const name = `seqStep${t}_${s}On`;
    const key = h('button', 'seq-step', String(s));
    key.type = 'button';
    key.dataset.param = name;
    key.dataset.send = 'param';
    key.dataset.kind = 'switch';
    key.setAttribute('data-learn', name);
    let on = steps[s - 1]?.on === true;
    const paint = () => {
      key.classList.toggle('on', on);
      key.classList.toggle('beyond', s > length);
      key.classList.toggle('chosen', s === chosenStep);
    };
    key.addEventListener('click', (e) => {
      if (e.altKey) { onPick(s); return; }
      on = !on;
      paint();
      sendParam(name, on ? 1 : 0);
    });
    key.addEventListener('contextmenu', (e) => { e.preventDefault(); onPick(s); });
    controlRegistry.set(name, (v) => { on = onOff(v); paint(); }, key);
    paint();
    grid.append(key);
  }
  return grid;
}

// The name line: the sequence's name (set as text: it comes from a file) or "Untitled
// sequence", its origin tag, and the two buttons of the sequence store.
function sequenceBar(seq) {
  const bar = h('div', 'seq-bar');
  const named = typeof seq.name === 'string' && seq.name !== '';
  const name = h('span', `seq-name${named ? '' : ' untitled'}`, named ? seq.name : translate('Untitled sequence'));
  const tag = h('span', 'seq-origin-tag', originTag(seq.origin));
  const browse = buildLampButton('Browse', 'cyan');
  browse.classList.add('seq-browse');
  setHelp(browse, 'Open the sequence browser: 500 factory sequences by genre, and yours');
  browse.addEventListener('click', () => openSequenceBrowser({
    panelSeq: seq,
    onClosed: () => { const p = getCurrentPatch(); if (p) rebuildPanel(p); },
  }));
  const save = buildLampButton('Save', 'green');
  save.classList.add('seq-save');
  setHelp(save, 'Save this sequence as a User Seq, with a genre and a name');
  save.addEventListener('click', () => saveSequence(seq));
  bar.append(name, tag, browse, save);
  return bar;
}

export function buildSequencerGroup(patch) {
  const { el, body } = panelGroup('seq', 'Sequencer', 'seq', 'seq-group');
  const seq = patch.seq && typeof patch.seq === 'object' ? patch.seq : {};
  body.append(sequenceBar(seq), buildSection('', 'seq', seq, seqRows), buildSection('All steps', 'seq', seq, bulkRows));
  const trackBox = h('div', 'seq-track');
  const picker = h('div', 'panel-tab-bar seq-track-tabs');
  const stored = Number(readSetting('seqTrack', 1));
  let t = Number.isInteger(stored) && stored >= 1 && stored <= TRACKS ? stored : 1;
  const tracks = Array.isArray(seq.tracks) ? seq.tracks : [];
  function paintTrack() {
    trackBox.textContent = '';
    for (const b of picker.children) b.classList.toggle('on', Number(b.dataset.tab) === t);
    const track = tracks[t - 1] ?? { on: false, length: 16, steps: [] };
    const step = (Array.isArray(track.steps) ? track.steps[chosenStep - 1] : null)
      ?? { on: false, note: 0, velocity: 0.8, gate: 60, chance: 100, ratchet: 1, nudge: 0, modValue: 0 };
    const pick = (d) => { chosenStep = ((chosenStep - 1 + d + STEPS) % STEPS) + 1; paintTrack(); };
    const prev = h('button', 'btn seq-pick', '\u25c0');
    const next = h('button', 'btn seq-pick', '\u25b6');
    prev.type = next.type = 'button';
    setHelp(prev, 'Edit the previous step (or Alt-click a step)');
    setHelp(next, 'Edit the next step (or Alt-click a step)');
    prev.addEventListener('click', () => pick(-1));
    next.addEventListener('click', () => pick(1));
    const editor = buildSection('Step {n}', `seqStep${t}_${chosenStep}`, step, stepRows,
      'seq-step-editor', undefined, { n: chosenStep });
    editor.querySelector('.hw-cluster-label').append(prev, next);
    trackBox.append(
      buildSection('Track {n}', `seqTrack${t}`, track, trackRows, '', undefined, { n: t }),
      stepKeys(track, t, (s) => { chosenStep = s; paintTrack(); }),
      editor,
    );
  }
  for (let i = 1; i <= TRACKS; i++) {
    const b = h('button', 'panel-tab', String(i));
    b.type = 'button';
    b.dataset.tab = String(i);
    b.addEventListener('click', () => { t = i; writeSetting('seqTrack', t); paintTrack(); });
    picker.append(b);
  }
  paintTrack();
  body.append(picker, trackBox);
  return el;
}

// Every track's and every step's names follow one pattern; the list holds the first
// track and step with the last ones, so both ends of the numbering are checked.
export function paramSections() {
  const out = [['seq', seqRows], ['seq', bulkRows]];
  for (const t of [1, TRACKS]) {
    out.push([`seqTrack${t}`, trackRows]);
    for (const s of [1, STEPS]) out.push([`seqStep${t}_${s}`, [switchRow('on', 'On'), ...stepRows]]);
  }
  return out;
}
