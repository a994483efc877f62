// The words the sound-design panels show for an oscillator's kind and source, a digital
// filter kind and the guitar rig's models, cabinets and pedals. The patch details list a
// patch in these same words, so they come from the panels' own tables.
import { translate } from '../i18n.js';
import { OSC_WAVES, FILTER_KINDS, AMP_MODELS, AMP_CABS, AMP_PEDALS } from './words.js';

const labelIn = (table, value) => {
  const row = table.find(([word]) => word === value);
  return row ? translate(row[1]) : String(value ?? '');
};

// Oscillators 1 to 3 play waves, wavetables or SoundFont presets, 4 to 6 the super stack,
// 7 the plucked string and 8 the six-operator voice, as the OSC group's sections name them.
function oscType(index) {
  if (index >= 3 && index <= 5) return translate('Super');
  if (index === 6) return translate('String');
  if (index === 7) return translate('Six-op');
  return translate('Wave');
}

function oscSource(osc) {
  const source = typeof osc?.source === 'string' ? osc.source : '';
  if (source.startsWith('wt:')) return osc.wtName ? String(osc.wtName) : translate('Wavetable {n}', { n: source.slice(3) });
  if (source.startsWith('sf:')) return translate('SoundFont');
  return labelIn(OSC_WAVES, source);
}

export const oscillatorLabels = {
  oscType,
  oscSource,
  filterKind: (kind) => labelIn(FILTER_KINDS, kind),
};

export const ampRigLabels = {
  ampModel: (value) => labelIn(AMP_MODELS, value),
  ampCab: (value) => labelIn(AMP_CABS, value),
  ampPedal: (value) => labelIn(AMP_PEDALS, value),
};
