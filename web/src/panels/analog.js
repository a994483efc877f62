// The Analog group: the analog drift stage, the voice settings and the tuning.
import { knob, switchRow, wordRow, buildSection, panelGroup } from './kit.js';
import { TUNINGS, MIDI_CHANNELS, NOTE_NAMES } from './words.js';
import { getCurrentPatch } from '../patch-sync.js';
import { rebuildPanel } from '../app-hooks.js';

const top = (field, more = {}) => ({ fullName: field, ...more });

function rebuildWhenSet(value, done) {
  done?.then(() => { const p = getCurrentPatch(); if (p) rebuildPanel(p); });
}

export const analogRows = [
  switchRow('analogOn', 'Analog on', top('analogOn')),
  knob('analog', 'Drift', 0, 1, top('analog')),
];

export const voiceRows = [
  knob('voices', 'Voices', 1, 16, top('voices', { step: 1 })),
  switchRow('mono', 'Mono', top('mono')),
  knob('glide', 'Glide', 0, 5, top('glide', { format: 'time' })),
  knob('bendRange', 'Bend range', 0, 24, top('bendRange', { step: 1 })),
  wordRow('midiChannel', 'MIDI channel', MIDI_CHANNELS, top('midiChannel')),
  switchRow('mpe', 'MPE', top('mpe')),
];

export const tuningRows = [
  knob('globalPitch', 'Transpose', -24, 24, top('globalPitch')),
  // Choosing "custom" seeds the twelve degrees from the tuning before: show them.
  wordRow('tuning', 'Tuning', TUNINGS, top('tuning', { onChange: rebuildWhenSet })),
  knob('tuningRoot', 'Root', 0, 11, top('tuningRoot', { step: 1, hint: 'Root note of the tuning' })),
  ...NOTE_NAMES.map((note, i) => knob(['tuningCents', i], note, -100, 100, { fullName: `tuningCent${i + 1}` })),
];

export function buildAnalogGroup(patch) {
  const { el, body } = panelGroup('analog', 'Analog', 'analog', 'analog-group');
  body.append(buildSection('Analog', '', patch, analogRows));
  body.append(buildSection('Voice', '', patch, voiceRows));
  body.append(buildSection('Tuning', '', patch, tuningRows, 'tuning-cents'));
  return el;
}

export const paramSections = () => [['', analogRows], ['', voiceRows], ['', tuningRows]];
