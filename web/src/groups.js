// Where the panel modules put their group builders. The frame builds whatever is
// registered here, in the order of its own table, so a panel that does not exist yet is
// simply absent. A builder takes the patch and gives a group element, or (for the effect
// groups) a list of [key, element] pairs.
import { buildOscGroup, refreshOscMarks as paintOscMarks, refreshWavetableLabels as paintWavetables } from './panels/osc.js';
import { buildFmGroup } from './panels/fm.js';
import { buildRingGroup } from './panels/ring.js';
import { buildMixerGroup } from './panels/mixer.js';
import { buildAnalogGroup } from './panels/analog.js';
import { buildVcfGroup } from './panels/vcf.js';
import { buildVcaGroup } from './panels/vca.js';
import { buildModulationGroup } from './panels/modulation.js';
import { buildArpGroup } from './panels/arp.js';
import { buildSequencerGroup } from './panels/sequencer.js';
import { buildFinalMixerGroup } from './panels/final-mixer.js';
import { buildEffectGroups } from './panels/effects.js';
import { buildClsGroup } from './panels/cls.js';
import { buildGenGroup } from './panels/gen.js';
import { oscLevelDisplays as displays } from './panels/kit.js';

const builders = { top: new Map(), bottom: new Map() };

export const TOP_ORDER = ['osc', 'fm', 'ring', 'mixer', 'analog', 'vcf', 'vca', 'mod', 'spectrum'];
export const BOTTOM_ORDER = ['arp', 'seq', 'gen', 'cls', 'effects', 'final'];

export function registerGroupBuilder(row, key, builder) {
  builders[row].set(key, builder);
}

export function groupBuilders(row) {
  const order = row === 'top' ? TOP_ORDER : BOTTOM_ORDER;
  return order.filter((k) => builders[row].has(k)).map((k) => [k, builders[row].get(k)]);
}

// Oscillator level displays {index, setLevel} registered by the oscillator group.
export const oscLevelDisplays = displays;

// Redraws the oscillators' on and solo marks and the mixer strips' keys from a patch.
export let refreshOscMarks = paintOscMarks;
export function setRefreshOscMarks(fn) { refreshOscMarks = fn; }

// Redraws the oscillator rows' wavetable labels once their names are known.
export const refreshWavetableLabels = paintWavetables;

registerGroupBuilder('top', 'osc', buildOscGroup);
registerGroupBuilder('top', 'fm', buildFmGroup);
registerGroupBuilder('top', 'ring', buildRingGroup);
registerGroupBuilder('top', 'mixer', buildMixerGroup);
registerGroupBuilder('top', 'analog', buildAnalogGroup);
registerGroupBuilder('top', 'vcf', buildVcfGroup);
registerGroupBuilder('top', 'vca', buildVcaGroup);
registerGroupBuilder('top', 'mod', buildModulationGroup);
registerGroupBuilder('bottom', 'arp', buildArpGroup);
registerGroupBuilder('bottom', 'seq', buildSequencerGroup);
registerGroupBuilder('bottom', 'final', buildFinalMixerGroup);
registerGroupBuilder('bottom', 'effects', buildEffectGroups);
registerGroupBuilder('bottom', 'gen', buildGenGroup);
registerGroupBuilder('bottom', 'cls', buildClsGroup);

export {
  buildOscGroup, buildFmGroup, buildRingGroup, buildMixerGroup, buildAnalogGroup, buildVcfGroup, buildVcaGroup,
  buildModulationGroup, buildArpGroup, buildSequencerGroup, buildFinalMixerGroup, buildEffectGroups,
};
