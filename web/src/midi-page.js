// The MIDI side of the page that the frame wires up: the answers to the backend's MIDI
// events (notes, parameter changes, learn captures, a new active map, undo and redo from
// a controller), the click capture of learn mode, and the MIDI box (midi/midi-box.js).
// The learn status and what is painted from it live in midi/learn-state.js.
import { rebuildPanel } from './app-hooks.js';
import { controlRegistry } from './controls.js';
import { applyChangeList, getCurrentPatch, historyStep } from './patch-sync.js';
import { refreshOscMarks } from './groups.js';
import { learn, learnCall, takeStatus, takeCapture, targetOf } from './midi/learn-state.js';

export {
  paintLearnMarks, paintLearnBar, setLearnTargets, refreshLearnStatus,
} from './midi/learn-state.js';
export { openMidiBox } from './midi/midi-box.js';

// The parameters the default controller assignments change, in the order their controls
// are repainted, with where each value stands in the patch.
export const MIDI_DEFAULT_PARAMS = [
  ['dFilterCutoff', (p) => p.dfilter?.cutoff], ['dFilterReso', (p) => p.dfilter?.reso],
  ['aFilterCutoff', (p) => p.afilter?.cutoff], ['aFilterReso', (p) => p.afilter?.reso],
  ['aFilterPreDrive', (p) => p.afilter?.preDrive], ['level', (p) => p.level], ['pan', (p) => p.pan],
  ['modIndex', (p) => p.modIndex], ['osc2Ratio', (p) => p.oscs?.[1]?.ratio],
  ['osc2Level', (p) => p.oscs?.[1]?.level], ['env1Attack', (p) => p.envs?.[0]?.attack],
  ['env1Decay', (p) => p.envs?.[0]?.decay], ['env1Sustain', (p) => p.envs?.[0]?.sustain],
  ['env1Release', (p) => p.envs?.[0]?.release], ['lfo1Rate', (p) => p.lfos?.[0]?.rate],
];

const finite = (v) => typeof v === 'number' && Number.isFinite(v);

export function makeMidiHandlers(keyboard) {
  return {
    note: (m) => {
      const p = m?.payload;
      if (p && Number.isInteger(p.note)) keyboard.external(p.note, p.on === true);
    },
    notesOff: () => keyboard.allOffOnly(),
    changes: (m) => {
      if (!Array.isArray(m?.payload) || !getCurrentPatch()) return;
      applyChangeList(m.payload);
      const patch = getCurrentPatch();
      if (!patch) return;
      for (const [name, read] of MIDI_DEFAULT_PARAMS) {
        const v = read(patch);
        const show = controlRegistry.get(name);
        if (finite(v) && show) show(v);
      }
      refreshOscMarks(patch);
    },
    param: (m) => {
      const p = m?.payload;
      const show = typeof p?.name === 'string' ? controlRegistry.get(p.name) : undefined;
      if (finite(p?.value) && show) {
        show(p.value);
        return;
      }
      const patch = getCurrentPatch();
      if (patch) rebuildPanel(patch);
    },
    learn: (m) => takeCapture(m?.payload),
    map: (m) => takeStatus(m?.payload),
    action: (m) => {
      if (m?.payload === 'undo') historyStep(-1);
      else if (m?.payload === 'redo') historyStep(1);
    },
  };
}

// ---- the click capture of learn mode ---------------------------------------------------------

const FIELD = 'input, select, textarea, option, .ctl-value-input';

// The learnable control an event of learn mode lands on, or null when the event is not
// learn mode's: learn is off, it lands in a field, or outside every learnable control.
function learnTargetOf(e) {
  if (!learn.status.on) return null;
  const t = e.target;
  if (!(t instanceof Element) || t.matches(FIELD)) return null;
  return t.closest('[data-learn]');
}

function swallow(e) {
  e.preventDefault();
  e.stopImmediatePropagation();
}

let captureInstalled = false;

export function installLearnCapture() {
  if (captureInstalled) return;
  captureInstalled = true;
  document.addEventListener('pointerdown', (e) => {
    const el = learnTargetOf(e);
    const id = el?.getAttribute('data-learn');
    if (!id) return;
    swallow(e);
    if (e.button !== 0) return;
    const kind = targetOf(id)?.kind;
    learnCall('midi_learn_arm', { target: id, kind: kind === 'switch' || kind === 'action' ? 'any' : 'cc' });
  }, { capture: true });
  for (const type of ['pointerup', 'click']) {
    document.addEventListener(type, (e) => { if (learnTargetOf(e)) swallow(e); }, { capture: true });
  }
  document.addEventListener('wheel', (e) => { if (learnTargetOf(e)) swallow(e); }, { capture: true, passive: false });
}
