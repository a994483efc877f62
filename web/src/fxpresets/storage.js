// The dialog's four stored settings, each read back to its own shape, so a damaged store
// gives the default rather than a broken dialog.
import { readSetting, writeSetting } from '../settings.js';

const strings = (v) => (Array.isArray(v) ? v.filter((x) => typeof x === 'string') : []);

export const fxStore = {
  favourites: () => new Set(strings(readSetting('fxPresetFavourites', []))),
  setFavourites: (set) => writeSetting('fxPresetFavourites', [...set]),
  filters: () => new Set(strings(readSetting('fxPresetFilters', []))),
  setFilters: (set) => writeSetting('fxPresetFilters', [...set]),
  folder: () => { const f = readSetting('fxPresetFolder', ''); return typeof f === 'string' ? f : ''; },
  setFolder: (f) => writeSetting('fxPresetFolder', f),
  collapsed: () => new Set(strings(readSetting('fxPresetCollapsed', []))),
  setCollapsed: (set) => writeSetting('fxPresetCollapsed', [...set]),
};
