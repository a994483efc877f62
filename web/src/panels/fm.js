// The FM group: the FM section's switch, its algorithm (one of 70 fixed layouts) and
// index, and the modulation mode of each oscillator as a modulator.
import { knob, switchRow, wordRow, buildSection, buildControl, panelGroup } from './kit.js';
import { OSC_MODES } from './words.js';

export const fmRows = [
  switchRow('fmOn', 'FM on', { fullName: 'fmOn' }),
  knob('algorithm', 'Algorithm', 0, 69, { step: 1, fullName: 'algorithm' }),
  knob('modIndex', 'Index', 0, 10, { fullName: 'modIndex' }),
];

export function buildFmGroup(patch) {
  const { el, body } = panelGroup('fm', 'FM', null, 'fm-group');
  body.append(buildSection('FM', '', patch, fmRows));
  const modes = Array.isArray(patch.oscs) ? patch.oscs.slice(0, 8) : [];
  const box = buildSection('Modulator modes', '', null, [], 'fm-modes');
  modes.forEach((o, i) => box.body.append(buildControl(`osc${i + 1}`, o, wordRow('mode', 'OSC {n}', OSC_MODES, { labelParams: { n: i + 1 } }))));
  body.append(box);
  return el;
}

export function paramSections(patch) {
  const count = Math.min(8, Array.isArray(patch.oscs) ? patch.oscs.length : 0);
  return [['', fmRows], ...Array.from({ length: count }, (_, i) => [`osc${i + 1}`, [wordRow('mode', 'Mode', OSC_MODES)]])];
}
