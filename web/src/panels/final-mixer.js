// The Final Mixer group: the instrument's output gain, the particle (granular) layer and
// the FX cluster, which opens the effect-preset dialog.
import { knob, switchRow, buildSection, panelGroup } from './kit.js';
import { translate } from '../i18n.js';
import { setHelp } from '../help.js';
import { buildLampButton } from '../controls.js';
import { openFxPresets } from '../fxpresets/index.js';

export const finalRows = [knob('finalGain', 'Final gain', 0, 2, { fullName: 'finalGain', size: 'md' })];

export const particleRows = [
  switchRow('on', 'Particles'),
  knob('mix', 'Mix', 0, 1),
  knob('size', 'Size', 0, 1),
  knob('density', 'Density', 0, 1),
  knob('spread', 'Spread', 0, 1),
  knob('pitch', 'Pitch', 0, 1),
];

export function buildFinalMixerGroup(patch) {
  const { el, body } = panelGroup('final', 'Final Mixer', 'finalmix', 'final-mix');
  body.append(buildSection('Output', '', patch, finalRows), buildSection('Particle layer', 'particle', patch.particle, particleRows),
    buildFxCluster());
  return el;
}

function buildFxCluster() {
  const box = document.createElement('div');
  box.className = 'fx-cluster hw-cluster';
  box.setAttribute('role', 'group');
  const label = document.createElement('div');
  label.className = 'fx-cluster-label hw-cluster-label';
  label.textContent = translate('FX');
  const row = document.createElement('div');
  row.className = 'controls fxp-open-row';
  const open = buildLampButton('FX Presets', 'amber', 'fxp-open');
  setHelp(open, 'Browse 200 factory FX chains and your own: reverbs, spaces, guitar rigs, tape, and the strange ones');
  open.addEventListener('click', () => { openFxPresets(); });
  row.append(open);
  box.append(label, row);
  return box;
}

export const paramSections = () => [['', finalRows], ['particle', particleRows]];
