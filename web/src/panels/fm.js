// The FM group: the FM section's switch, its algorithm (one of 70 fixed layouts) and
// index, and the modulation mode of each oscillator as a modulator.
import { knob, switchRow, wordRow, buildSection, panelGroup } from './kit.js';
import { OSC_MODES } from './words.js';

export const fmRows = [
  switchRow('fmOn', 'FM on', { fullName: 'fmOn' }),
  knob('algorithm', 'Algorithm', 0, 69, { step: 1, fullName: 'algorithm' }),
  knob('modIndex', 'Index', 0, 10, { fullName: 'modIndex' }),
];

export function buildFmGroup(patch) {
  const { el, body } = panelGroup('fm', 'FM', null, 'fm-group');
  body.append(buildSection('FM', '', patch, fmRows));
  const oscs = Array.isArray(patch.oscs) ? patch.oscs.slice(0, 8) : [];
  oscs.forEach((o, i) => {
    body.append(buildSection(`OSC ${i + 1}`, `osc${i + 1}`, o, [wordRow('mode', 'Mode', OSC_MODES)], 'fm-mode'));
  });
  return el;
}
