// The Final Mixer group: the instrument's output gain and the particle (granular) layer.
import { knob, switchRow, buildSection, panelGroup } from './kit.js';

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
  body.append(buildSection('Output', '', patch, finalRows), buildSection('Particle layer', 'particle', patch.particle, particleRows));
  return el;
}

export const paramSections = () => [['', finalRows], ['particle', particleRows]];
