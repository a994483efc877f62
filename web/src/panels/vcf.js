// The VCF group: the digital filter (18 kinds, drive and morph) and the analog-model
// filter, each with its switch, cutoff, resonance and modulation depths.
import { knob, toggleRow, wordRow, buildSection, panelGroup } from './kit.js';
import { FILTER_KINDS, FILTER_MODELS, DRIVE_POSITIONS } from './words.js';

export const digitalRows = [
  toggleRow('on', 'On'),
  wordRow('kind', 'Type', FILTER_KINDS),
  knob('cutoff', 'Cutoff', 0, 128, { format: 'cutoff', size: 'md' }),
  knob('reso', 'Resonance', 0, 128),
  knob('morphDrive', 'Morph', 0, 128, { name: 'Morph', hint: 'Morph or drive, by filter type' }),
  wordRow('drivePos', 'Drive', DRIVE_POSITIONS, { name: 'DrivePos' }),
  knob('envAmt', 'Env amount', -64, 64),
  knob('lfoAmt', 'LFO amount', -64, 64),
  knob('keytrack', 'Keytrack', -200, 200),
  knob('level', 'Level', 0, 128),
];

export const analogRows = [
  toggleRow('on', 'On'),
  wordRow('model', 'Model', FILTER_MODELS),
  knob('preDrive', 'Drive', 0, 128),
  knob('cutoff', 'Cutoff', 0, 128, { format: 'cutoff', size: 'md' }),
  knob('reso', 'Resonance', 0, 128),
  knob('envAmt', 'Env amount', -64, 64),
  knob('lfoAmt', 'LFO amount', -64, 64),
  knob('keytrack', 'Keytrack', -200, 200),
];

export function buildVcfGroup(patch) {
  const { el, body } = panelGroup('vcf', 'VCF', null, 'vcf-group');
  body.append(buildSection('Digital filter', 'dFilter', patch.dfilter, digitalRows));
  body.append(buildSection('Analog filter', 'aFilter', patch.afilter, analogRows));
  return el;
}

export const paramSections = () => [['dFilter', digitalRows], ['aFilter', analogRows]];
