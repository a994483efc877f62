// The page's look. Until the theme tables arrive there is one fixed look, the first
// theme's colours, and the bright/dark switch and the skins dialog do nothing.
import { readSetting } from './settings.js';

export const customSkins = (() => {
  const v = readSetting('customSkins', []);
  return Array.isArray(v) ? v : [];
})();

const DEFAULT_LOOK = {
  '--bg': '#04091c', '--panel': '#0b1430', '--panel-2': '#111d40', '--line': '#22315e',
  '--text': '#dfe7ff', '--muted': '#8b98c4', '--accent': '#1e9bff', '--accent-2': '#ffc46b',
  '--gap': '8px', '--knob-mark': '#ffffff',
};

export function applyStoredTheme() {
  const root = document.documentElement;
  for (const [k, v] of Object.entries(DEFAULT_LOOK)) root.style.setProperty(k, v);
  root.dataset.skin = 'tolvane';
}

export function toggleBrightDark() {}
export function openSkinsDialog() {}
