// The Arpeggiator group.
import { knob, switchRow, toggleRow, wordRow, choiceRow, buildSection, panelGroup } from './kit.js';
import { STEP_DIVISIONS, divisionChoices } from './divisions.js';
import { ARP_MODES, ARP_OCTAVE_MODES } from './words.js';

export const arpRows = [
  toggleRow('enabled', 'On', { name: 'On' }),
  toggleRow('latch', 'Latch'),
  wordRow('mode', 'Mode', ARP_MODES),
  wordRow('octaveMode', 'Octaves', ARP_OCTAVE_MODES),
  knob('octaveRange', 'Range', 1, 6, { step: 1 }),
  choiceRow('division', 'Division', divisionChoices(STEP_DIVISIONS)),
  knob('tempo', 'Tempo', 30, 240, { format: 'bpm' }),
  switchRow('midiTempo', 'MIDI tempo'),
  knob('gate', 'Gate', 5, 150),
  knob('swing', 'Swing', 25, 75),
  knob('length', 'Length', 0, 32, { step: 1, hint: 'Notes before the pattern starts again (0: all)' }),
  knob('ratchet', 'Ratchet', 0, 127),
  knob('chance', 'Chance', 0, 100, { format: 'pct' }),
];

export function buildArpGroup(patch) {
  const { el, body } = panelGroup('arp', 'Arpeggiator', 'arp', 'arp-group');
  body.append(buildSection('', 'arp', patch.arp, arpRows));
  return el;
}

export const paramSections = () => [['arp', arpRows]];
