// What the Controller maps dialog shows, worked out from its state without touching the
// page: the listing in a shape the dialog can trust, the folder buttons, the rows shown for
// a filter and a search text, and the stored favourites and filter.
import { readSetting, writeSetting } from '../settings.js';

export const FAVOURITES = 'favourites';
export const USERS = 'Users';

const text = (v) => (typeof v === 'string' ? v : '');
const strings = (v) => (Array.isArray(v) ? v.filter((x) => typeof x === 'string') : []);

// The two settings, each read back to its own shape: a damaged store gives the default.
export const mapStore = {
  favourites: () => new Set(strings(readSetting('midiMapFavourites', []))),
  setFavourites: (set) => writeSetting('midiMapFavourites', [...set]),
  folder: () => text(readSetting('midiMapFolder', '')),
  setFolder: (key) => writeSetting('midiMapFolder', key),
};

// The listing's entries with texts where texts belong; an entry without a path is left out,
// as nothing could be done with it.
export function prepareMaps(list) {
  if (!Array.isArray(list)) return [];
  const out = [];
  for (const e of list) {
    if (!e || typeof e !== 'object' || typeof e.path !== 'string') continue;
    const n = Number(e.mappings);
    out.push({
      name: text(e.name), brand: text(e.brand), folder: text(e.folder), path: e.path, owned: e.owned === true,
      note: text(e.note), mappings: Number.isFinite(n) ? n : 0, active: e.active === true,
    });
  }
  return out;
}

export function makeCollator(lang) {
  try { return new Intl.Collator(lang || undefined); } catch { return new Intl.Collator(); }
}

// The folder buttons, top to bottom: [{key, label, count, kind}], kind one of 'favourites',
// 'users', 'factory'. The labels of the first two are keys for translate; a factory folder is
// its own label. A favourite counts only while some entry has its path.
export function folderButtons(entries, favourites, collator) {
  const rows = [
    { key: FAVOURITES, label: 'Favourites', count: entries.filter((e) => favourites.has(e.path)).length, kind: 'favourites' },
    { key: USERS, label: 'Users', count: entries.filter((e) => e.owned).length, kind: 'users' },
  ];
  const counts = new Map();
  for (const e of entries) if (!e.owned) counts.set(e.folder, (counts.get(e.folder) ?? 0) + 1);
  const folders = [...counts.keys()].sort((a, b) => collator.compare(a, b));
  for (const f of folders) rows.push({ key: f, label: f, count: counts.get(f), kind: 'factory' });
  return rows;
}

function passes(e, filter, favourites) {
  if (filter === '') return true;
  if (filter === FAVOURITES) return favourites.has(e.path);
  if (filter === USERS) return e.owned;
  return e.folder === filter;
}

// The rows for a filter key and a search text: the filter first, then the search over name,
// brand and note (ignoring case), then the names in the locale's order.
export function shownMaps(entries, filter, search, favourites, collator) {
  const needle = String(search ?? '').trim().toLowerCase();
  return entries
    .filter((e) => passes(e, filter, favourites))
    .filter((e) => !needle || [e.name, e.brand, e.note].some((s) => s.toLowerCase().includes(needle)))
    .sort((a, b) => collator.compare(a.name, b.name));
}

// A row's tooltip: its name, brand and note, the empty ones left out.
export const rowTooltip = (e) => [e.name, e.brand, e.note].filter((s) => s.trim() !== '').join(' \u2014 ');
