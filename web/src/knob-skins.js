// Stand-in for the knob skins: only the vector knob ('painted'). The full list of knob
// styles replaces this file.
import { readSetting, writeSetting } from './settings.js';
import { textKeys } from './i18n.js';

export const KNOB_STYLES = Object.freeze([
  Object.freeze({ id: 'painted', name: textKeys('Painted'), note: textKeys('Follows the skin'), hasMark: false }),
]);

export function findKnobStyle(id) {
  return KNOB_STYLES.find((s) => s.id === id) ?? KNOB_STYLES[0];
}

export const currentKnobStyle = () => findKnobStyle(readSetting('knobStyle', 'painted'));

export function applyKnobStyle(style) {
  document.documentElement.setAttribute('data-knob', style.id);
}

export function storeKnobStyle(id) {
  writeSetting('knobStyle', findKnobStyle(id).id);
}

export function knobChip(style) {
  const chip = document.createElement('span');
  chip.className = 'knob-chip';
  chip.dataset.knob = style.id;
  return chip;
}
