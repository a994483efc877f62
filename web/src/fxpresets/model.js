// What the effect-preset dialog shows, worked out from its state without touching the page:
// the units, the shown rows, the folder column, the chip counts and the chain preset.

export const UNITS = [
  ['chorus', 'Chorus'], ['flanger', 'Flanger'], ['phaser', 'Phaser'], ['dist', 'Distortion'], ['lofi', 'Lo-Fi'],
  ['wah', 'Wah'], ['rotary', 'Rotary'], ['tremolo', 'Tremolo'], ['vibrato', 'Vibrato'], ['eq', 'EQ'],
  ['delay', 'Delay'], ['bbd', 'BBD Delay'], ['reverb', 'Reverb'], ['rig', 'Guitar Rig'], ['particle', 'Particle'],
].map(([word, label]) => ({ word, label }));

const LABELS = new Map(UNITS.map((u) => [u.word, u.label]));
// A word the table does not know is shown as it is.
export const unitLabel = (word) => LABELS.get(word) ?? String(word);

export const FAVOURITES = 'favourites';
export const USERS = 'Users';

const text = (v) => (typeof v === 'string' ? v : '');

// The listing's entries in a shape the dialog can trust: texts where texts belong.
export function prepareEntries(list) {
  if (!Array.isArray(list)) return [];
  const out = [];
  for (const e of list) {
    if (!e || typeof e !== 'object' || typeof e.path !== 'string') continue;
    const entry = {
      name: text(e.name), folder: text(e.folder), path: e.path, owned: e.owned === true, mood: text(e.mood),
      note: text(e.note), uses: Array.isArray(e.uses) ? e.uses.filter((u) => typeof u === 'string') : [],
    };
    // Worked out once: the search looks through this on every keystroke. The fields are kept
    // apart by a character no typed search holds.
    entry.haystack = [entry.name, entry.folder, entry.mood, entry.note].map((s) => s.toLowerCase()).join('\n');
    out.push(entry);
  }
  return out;
}

export const usesText = (e) => e.uses.map(unitLabel).join(' · ');
export const rowTooltip = (e) => [e.name, e.folder, e.mood, e.note].filter((s) => s.trim() !== '').join(' — ');

export const inFolder = (folder, key) => folder === key || folder.startsWith(`${key}/`);

export function makeCollator(lang) {
  try { return new Intl.Collator(lang || undefined); } catch { return new Intl.Collator(); }
}

// The entries sorted by name in locale order, kept for as long as the list is the same:
// filtering a sorted list keeps its order, so a keystroke sorts nothing.
export function makeSortedCache(collator) {
  let from = null;
  let sorted = [];
  return (entries) => {
    if (entries !== from) {
      from = entries;
      sorted = [...entries].sort((a, b) => collator.compare(a.name, b.name));
    }
    return sorted;
  };
}

// The rows shown for a view {folder, units (Set), search} and the favourites (Set of paths).
export function shownRows(sorted, view, favourites) {
  const { folder, units } = view;
  const needle = needleOf(view);
  const wanted = [...units];
  return sorted.filter((e) => {
    if (folder === FAVOURITES) { if (!favourites.has(e.path)) return false; } else if (folder && !inFolder(e.folder, folder)) return false;
    for (const w of wanted) if (!e.uses.includes(w)) return false;
    return !needle || e.haystack.includes(needle);
  });
}

const needleOf = (view) => String(view.search ?? '').trim().toLowerCase();

// shownRows with a memory of the last answer: a search text that extends the last one, with
// everything else the same, only narrows the rows shown already. `favouritesMark` changes
// whenever the favourites do.
export function makeShownCache() {
  let last = null;
  return (sorted, view, favourites, favouritesMark) => {
    const needle = needleOf(view);
    const key = [view.folder, [...view.units].join(','), favouritesMark].join('\n');
    let rows;
    if (last && last.sorted === sorted && last.key === key && last.needle && needle.startsWith(last.needle)) {
      rows = needle === last.needle ? last.rows : last.rows.filter((e) => e.haystack.includes(needle));
    } else {
      rows = shownRows(sorted, view, favourites);
    }
    last = { sorted, key, needle, rows };
    return rows;
  };
}

// How many listed presets use each unit.
export function unitCounts(entries) {
  const counts = new Map(UNITS.map((u) => [u.word, 0]));
  for (const e of entries) for (const w of new Set(e.uses)) if (counts.has(w)) counts.set(w, counts.get(w) + 1);
  return counts;
}

// The folder column, top to bottom: [{key, label, count, depth, kind, caret}], kind one of
// 'favourites', 'users', 'user', 'factory'; caret null, 'open' or 'closed'.
export function folderColumn(entries, userFolders, favourites, collapsed, collator) {
  const rows = [];
  const users = entries.filter((e) => e.owned);
  rows.push({ key: FAVOURITES, label: 'Favourites', count: entries.filter((e) => favourites.has(e.path)).length,
    depth: 0, kind: 'favourites', caret: null });

  // The user tree: every folder of a user preset, every listed folder and their ancestors.
  const paths = new Set();
  const addWithAncestors = (p) => {
    const parts = p.split('/').filter((s) => s !== '');
    for (let i = 1; i <= parts.length; i++) paths.add(parts.slice(0, i).join('/'));
  };
  for (const e of users) if (e.folder.startsWith(`${USERS}/`)) addWithAncestors(e.folder.slice(USERS.length + 1));
  for (const f of userFolders) if (typeof f === 'string') addWithAncestors(f);
  const children = new Map();
  for (const p of paths) {
    const at = p.lastIndexOf('/');
    const parent = at < 0 ? '' : p.slice(0, at);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(p);
  }
  const lastSegment = (p) => p.slice(p.lastIndexOf('/') + 1);
  for (const list of children.values()) list.sort((a, b) => collator.compare(lastSegment(a), lastSegment(b)));
  const caretOf = (key, hasChildren) => (hasChildren ? (collapsed.has(key) ? 'closed' : 'open') : null);
  rows.push({ key: USERS, label: 'Users', count: users.length, depth: 0, kind: 'users',
    caret: caretOf(USERS, children.has('')) });
  const walk = (parent, depth) => {
    for (const p of children.get(parent) ?? []) {
      const key = `${USERS}/${p}`;
      const hasChildren = children.has(p);
      rows.push({ key, label: lastSegment(p), count: users.filter((e) => inFolder(e.folder, key)).length, depth,
        kind: 'user', caret: caretOf(key, hasChildren) });
      if (hasChildren && !collapsed.has(key)) walk(p, depth + 1);
    }
  };
  if (!collapsed.has(USERS)) walk('', 1);

  const factory = entries.filter((e) => !e.owned);
  const folders = [...new Set(factory.map((e) => e.folder))].sort((a, b) => collator.compare(a, b));
  for (const f of folders) {
    rows.push({ key: f, label: f, count: factory.filter((e) => inFolder(e.folder, f)).length, depth: 0,
      kind: 'factory', caret: null });
  }
  return rows;
}

// The preset the dialog builds from the page's patch copy, or null without one.
export function chainPreset(patch) {
  if (!patch || typeof patch !== 'object') return null;
  return {
    format: 'moravox-fxpreset', version: 1, name: '', category: '', mood: '', note: '',
    fx: structuredClone(patch.fx ?? null), particle: structuredClone(patch.particle ?? null),
  };
}

// The patch `apply` sends: a deep copy with the preset's effects section replaced whole,
// and its particle block too when the file has one.
export function patchWithPreset(patch, preset) {
  const copy = structuredClone(patch);
  copy.fx = structuredClone(preset.fx);
  if (Object.prototype.hasOwnProperty.call(preset, 'particle')) copy.particle = structuredClone(preset.particle);
  return copy;
}
