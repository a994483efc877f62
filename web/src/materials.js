// Stand-in for the panel materials: only the theme's own colours ('original'). The full list
// of materials replaces this file.
import { readSetting, writeSetting } from './settings.js';
import { textKeys } from './i18n.js';

export const MATERIALS = Object.freeze([
  Object.freeze({ id: 'original', name: textKeys('Original'), note: textKeys('Skin colours'), vars: Object.freeze({}) }),
]);

export function findMaterial(id) {
  return MATERIALS.find((m) => m.id === id) ?? MATERIALS[0];
}

export const currentMaterial = () => findMaterial(readSetting('material', 'original'));

export function applyMaterial(material) {
  const root = document.documentElement;
  for (const [k, v] of Object.entries(material.vars ?? {})) root.style.setProperty(k.startsWith('--') ? k : `--${k}`, v);
  document.getElementById('material-extra')?.remove();
  if (material.css) {
    const style = document.createElement('style');
    style.id = 'material-extra';
    style.textContent = material.css;
    document.head.append(style);
  }
}

export function storeMaterial(id) {
  writeSetting('material', findMaterial(id).id);
}

export function materialChip(material) {
  const chip = document.createElement('span');
  chip.className = 'material-chip';
  chip.dataset.material = material.id;
  return chip;
}
