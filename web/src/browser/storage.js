// The browser's twelve page settings, each read back to its own shape so a damaged store
// gives the default rather than a broken browser.
import { readSetting, writeSetting } from '../settings.js';
import { textKeys } from '../i18n.js';
import { USES_CHIPS, WAVE_CHIPS } from './model.js';

export const DOCK_MIN = 300;
export const DOCK_MAX = 760;
export const DOCK_DEFAULT = 430;

// [key, label, default width, least width]; the star and the actions cell are fixed.
export const COLUMNS = textKeys([
  ['bank', 'Patch #', 46, 34], ['name', 'Name', 150, 60], ['category', 'Category', 84, 44],
  ['designer', 'Designer', 54, 44], ['mood', 'Mood', 58, 44],
]).map(([key, label, width, min]) => ({ key, label, width, min }));

const strings = (v) => (Array.isArray(v) ? v.filter((x) => typeof x === 'string') : []);
const isObject = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
const chipKeys = (chips, v) => strings(v).filter((k) => chips.some((c) => c.key === k));

export const clampDock = (w) => Math.min(DOCK_MAX, Math.max(DOCK_MIN, Math.round(Number(w) || DOCK_DEFAULT)));

export const store = {
  favourites: () => new Set(strings(readSetting('patchFavorites', []))),
  setFavourites: (set) => writeSetting('patchFavorites', [...set]),
  folder: () => { const f = readSetting('pbFolder', 'All'); return typeof f === 'string' && f ? f : 'All'; },
  setFolder: (f) => writeSetting('pbFolder', f),
  uses: () => new Set(chipKeys(USES_CHIPS, readSetting('pbFilters', []))),
  setUses: (set) => writeSetting('pbFilters', [...set]),
  waves: () => new Set(chipKeys(WAVE_CHIPS, readSetting('pbWaveFilters', []))),
  setWaves: (set) => writeSetting('pbWaveFilters', [...set]),
  collapsed: () => new Set(strings(readSetting('pbCollapsedFolders', []))),
  setCollapsed: (set) => writeSetting('pbCollapsedFolders', [...set]),
  colors: () => {
    const v = readSetting('pbFolderColors', {});
    const out = {};
    if (isObject(v)) for (const [k, c] of Object.entries(v)) if (typeof c === 'string' && c) out[k] = c;
    return out;
  },
  setColors: (v) => writeSetting('pbFolderColors', v),
  docked: () => readSetting('pbDocked', false) === true,
  setDocked: (v) => writeSetting('pbDocked', !!v),
  dockOpen: () => readSetting('pbDockOpen', false) === true,
  setDockOpen: (v) => writeSetting('pbDockOpen', !!v),
  dockWidth: () => clampDock(readSetting('pbDockWidth', DOCK_DEFAULT)),
  setDockWidth: (w) => writeSetting('pbDockWidth', clampDock(w)),
  modalWidth: () => { const w = Number(readSetting('pbModalWidth', 0)); return Number.isFinite(w) && w > 0 ? Math.round(w) : 0; },
  setModalWidth: (w) => writeSetting('pbModalWidth', Math.max(0, Math.round(Number(w) || 0))),
  stash: () => {
    const s = readSetting('pbStash', null);
    return isObject(s) && isObject(s.params) && typeof s.label === 'string' ? s : null;
  },
  setStash: (s) => writeSetting('pbStash', s ?? null),
  // Column widths by key; the older array form holds Patch #, Category, Designer and Mood at
  // places 1 to 4.
  columns: () => {
    const v = readSetting('patchColumns', null);
    const widths = Object.fromEntries(COLUMNS.map((c) => [c.key, c.width]));
    const take = (key, w) => {
      const col = COLUMNS.find((c) => c.key === key);
      const n = Number(w);
      if (col && Number.isFinite(n)) widths[key] = Math.max(col.min, Math.round(n));
    };
    if (Array.isArray(v)) ['bank', 'category', 'designer', 'mood'].forEach((k, i) => take(k, v[i + 1]));
    else if (isObject(v)) for (const [k, w] of Object.entries(v)) take(k, w);
    return widths;
  },
  setColumns: (widths) => writeSetting('patchColumns', widths),
};
