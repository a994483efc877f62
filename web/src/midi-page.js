// The MIDI side of the page that the frame wires up: notes and parameter changes from
// the controller, the MIDI box and the learn hooks. The learn dialogs arrive with MIDI
// learn; until then the box shows only the connected input and the hooks do nothing.
import { openDialog } from './dialogs.js';
import { translate } from './i18n.js';
import { controlRegistry } from './controls.js';
import { applyChangeList, getCurrentPatch } from './patch-sync.js';

// The parameters the default controller assignments can change, with where their value
// stands in the patch.
const MIDI_DEFAULT_PARAMS = [
  ['modIndex', (p) => p.modIndex], ['level', (p) => p.level], ['pan', (p) => p.pan],
  ['osc2Level', (p) => p.oscs?.[1]?.level], ['osc2Ratio', (p) => p.oscs?.[1]?.ratio],
  ['dFilterCutoff', (p) => p.dfilter?.cutoff], ['dFilterReso', (p) => p.dfilter?.reso],
  ['aFilterPreDrive', (p) => p.afilter?.preDrive], ['aFilterCutoff', (p) => p.afilter?.cutoff],
  ['aFilterReso', (p) => p.afilter?.reso], ['lfo1Rate', (p) => p.lfos?.[0]?.rate],
  ['env1Attack', (p) => p.envs?.[0]?.attack], ['env1Decay', (p) => p.envs?.[0]?.decay],
  ['env1Sustain', (p) => p.envs?.[0]?.sustain], ['env1Release', (p) => p.envs?.[0]?.release],
];

export function makeMidiHandlers(keyboard) {
  return {
    note: (m) => {
      const p = m?.payload;
      if (p && Number.isInteger(p.note)) keyboard.external(p.note, p.on === true);
    },
    notesOff: () => keyboard.allOffOnly(),
    changes: (m) => {
      if (!Array.isArray(m?.payload)) return;
      applyChangeList(m.payload);
      const patch = getCurrentPatch();
      if (!patch) return;
      for (const [name, read] of MIDI_DEFAULT_PARAMS) {
        const v = read(patch);
        if (typeof v === 'number') controlRegistry.get(name)?.(v);
      }
    },
    param: (m) => {
      const p = m?.payload;
      if (p && typeof p.name === 'string') controlRegistry.get(p.name)?.(p.value);
    },
    learn: () => {},
    map: () => {},
    action: () => {},
  };
}

export async function openMidiBox() {
  const d = openDialog('MIDI');
  d.box.classList.add('midi-box');
  const line = document.createElement('p');
  line.className = 'confirm-text midi-input-line';
  line.textContent = translate('MIDI: none');
  d.body.append(line);
  return d;
}

export function setLearnTargets() {}
export function installLearnCapture() {}
export async function refreshLearnStatus() {}
export function redrawLearn() {}
