// The Ring Modulator group: its switch and amount.
import { knob, switchRow, buildSection, panelGroup } from './kit.js';

export const ringRows = [
  switchRow('ringOn', 'Ring on', { fullName: 'ringOn' }),
  knob('ringAmount', 'Amount', 0, 1, { fullName: 'ringAmount' }),
];

export function buildRingGroup(patch) {
  const { el, body } = panelGroup('ring', 'Ring Modulator', null, 'ring-group');
  body.append(buildSection('', '', patch, ringRows));
  return el;
}

export const paramSections = () => [['', ringRows]];
