// The browser's view of the library listing, free of the document: entry ids, display and
// tree folders, the chips' bits, filtering and sorting in one pass, and the folder tree.
// Everything here takes plain entries as `list_morpatches` answers them.
import { textKeys } from '../i18n.js';

export const USES_CHIPS = textKeys([
  ['analog', 1, 'Analog filter'], ['shimmer', 2, 'Shimmer reverb'], ['supersaw', 4, 'Supersaw'],
  ['noise', 8, 'Noise'], ['karp', 16, 'Karplus'], ['motion', 32, 'Arp or Seq'], ['fmosc', 64, 'FM oscillator'],
  ['fmmod', 128, 'FM modulation'], ['particles', 256, 'Particles'],
]).map(([key, bit, label]) => ({ key, bit, label }));

export const WAVE_CHIPS = textKeys([
  ['hydra', 512, 'Hydra'], ['esq1', 1024, 'ESQ1'], ['sq8', 2048, 'SQ8'], ['wave', 4096, 'Wave'],
  ['ppg', 8192, 'PPG'], ['other', 16384, 'Other'],
]).map(([key, bit, label]) => ({ key, bit, label }));

export const FOLDER_COLORS = [
  [textKeys('No colour'), ''], [textKeys('Blue'), '#3FA9F5'], [textKeys('Green'), '#57E39B'], [textKeys('Amber'), '#FFC94A'], [textKeys('Red'), '#FF6B6B'],
  [textKeys('Violet'), '#C08BFF'], [textKeys('Pink'), '#FF8FD1'], [textKeys('Cyan'), '#4FDCD8'], [textKeys('Grey'), '#B9C2CC'],
].map(([label, value]) => ({ label, value }));

export const SORTS = textKeys([['name', 'Name A–Z'], ['bank', 'Patch #'], ['category', 'Category'], ['designer', 'Designer']]);

const text = (v) => (typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v));

// Only the ten fields the page keeps, each of its own type, so later code never meets a
// number where it expects a text.
export function cleanEntry(raw) {
  const e = raw && typeof raw === 'object' ? raw : {};
  const slot = Number(e.slot);
  const flags = Number(e.flags);
  return {
    bank: text(e.bank), slot: Number.isFinite(slot) && slot >= 0 ? Math.floor(slot) : 0, name: text(e.name),
    category: text(e.category), mood: text(e.mood), designer: text(e.designer), path: text(e.path),
    owned: e.owned === true, flags: Number.isFinite(flags) ? flags >>> 0 : 0, folder: text(e.folder),
  };
}

export const entryId = (e) => (e.path ? e.path : `${e.bank}#${e.slot}`);

export function displayFolder(e) {
  if (e.owned) return e.folder ? `Users/${e.folder}` : 'Users';
  const low = e.category.toLowerCase();
  if (low === 'users') return 'Imported';
  if (low.startsWith('users/')) return `Imported/${e.category.slice(6)}`;
  return e.category;
}

// "Users" becomes the empty text and "Users/x" becomes "x"; other paths stay.
export function userFolderPath(path) {
  if (path === 'Users') return '';
  if (path.startsWith('Users/')) return path.slice(6);
  return path;
}

export const inFolder = (path, folder) => path === folder || path.startsWith(`${folder}/`);
export const patchNumber = (slot) => String(slot + 1).padStart(3, '0');
export const lastName = (path) => path.slice(path.lastIndexOf('/') + 1);

export function makeCollator(lang) {
  try { return new Intl.Collator(lang || 'en'); } catch { return new Intl.Collator('en'); }
}

// The library as the browser holds it: entries with their display folder worked out once.
export function prepareEntries(list) {
  const entries = (Array.isArray(list) ? list : []).map(cleanEntry);
  for (const e of entries) {
    e.id = entryId(e);
    e.display = displayFolder(e);
    e.lower = `${e.name.toLowerCase()}\n${e.bank.toLowerCase()}\n${e.category.toLowerCase()}\n${e.designer.toLowerCase()}`;
  }
  return entries;
}

export const treeFolder = (e, favourites) => (favourites.has(e.id) ? 'favourites' : e.display);

export function chipBits(chips, selected) {
  let bits = 0;
  for (const c of chips) if (selected.has(c.key)) bits |= c.bit;
  return bits >>> 0;
}

// The entries in the order of a sort key; texts compare with the collator.
export function sortEntries(entries, key, collator) {
  const cmp = collator.compare;
  const out = [...entries];
  if (key === 'bank') out.sort((a, b) => cmp(a.bank, b.bank) || a.slot - b.slot);
  else if (key === 'category' || key === 'designer' || key === 'mood') out.sort((a, b) => cmp(a[key], b[key]) || cmp(a.name, b.name));
  else out.sort((a, b) => cmp(a.name, b.name));
  return out;
}

// The entries that pass the folder, the chips and the search, in the order given.
// view: {folder, search, sort, uses (Set), waves (Set)}.
export function filterEntries(entries, view, favourites) {
  const need = (chipBits(USES_CHIPS, view.uses) | chipBits(WAVE_CHIPS, view.waves)) >>> 0;
  const search = text(view.search).trim().toLowerCase();
  const folder = view.folder;
  const shown = [];
  for (const e of entries) {
    if (folder === 'favourites') {
      if (!favourites.has(e.id)) continue;
    } else if (folder !== 'All') {
      if (!inFolder(treeFolder(e, favourites), folder)) continue;
    }
    if (need && ((e.flags & need) >>> 0) !== need) continue;
    if (search && !e.lower.includes(search)) continue;
    shown.push(e);
  }
  return shown;
}

// Filter and sort. A list shown again and again keeps its sorted order (see
// makeSortedCache) so that a keystroke only filters.
export function filterAndSort(entries, view, favourites, collator) {
  return filterEntries(sortEntries(entries, view.sort, collator), view, favourites);
}

// The sorted order of one entry list per sort key, made on first use.
export function makeSortedCache(collator) {
  let of = null;
  let byKey = new Map();
  return (entries, key) => {
    if (entries !== of) { of = entries; byKey = new Map(); }
    if (!byKey.has(key)) byKey.set(key, sortEntries(entries, key, collator));
    return byKey.get(key);
  };
}

// The folder tree. Answers {all, favourites, nodes: Map(path -> node)}; a node is {path,
// label, count, children: [node]}; roots are the nodes without a parent, Users first.
export function buildTree(entries, favourites, userFolders, collator) {
  const direct = new Map();
  let favCount = 0;
  for (const e of entries) {
    const f = treeFolder(e, favourites);
    if (f === 'favourites') { favCount++; continue; }
    direct.set(f, (direct.get(f) ?? 0) + 1);
  }
  const paths = new Set(direct.keys());
  paths.add('Users');
  for (const u of userFolders) if (typeof u === 'string' && u) paths.add(`Users/${u}`);
  const nodes = new Map();
  const nodeOf = (path) => {
    let n = nodes.get(path);
    if (!n) {
      n = { path, label: lastName(path), count: 0, children: [] };
      nodes.set(path, n);
      const cut = path.lastIndexOf('/');
      if (cut > 0) nodeOf(path.slice(0, cut)).children.push(n);
    }
    return n;
  };
  for (const p of paths) if (p) nodeOf(p);
  for (const [path, count] of direct) {
    let p = path;
    for (;;) {
      const n = nodes.get(p);
      if (n) n.count += count;
      const cut = p.lastIndexOf('/');
      if (cut <= 0) break;
      p = p.slice(0, cut);
    }
  }
  const byLabel = (a, b) => collator.compare(a.label, b.label);
  for (const n of nodes.values()) n.children.sort(byLabel);
  const roots = [...nodes.values()].filter((n) => !n.path.includes('/') && n.path !== 'Users').sort(byLabel);
  return { all: entries.length, favourites: favCount, users: nodes.get('Users'), roots, nodes };
}

// The tree's rows top to bottom: All patches, Favourites, Users with its subtree, then every
// other top-level node with its subtree; the children of a collapsed node are left out.
export function treeRows(tree, collapsed) {
  const rows = [
    { path: 'All', label: 'All patches', count: tree.all, depth: 0, hasChildren: false, fixed: true },
    { path: 'favourites', label: 'Favourites', count: tree.favourites, depth: 0, hasChildren: false, fixed: true },
  ];
  const walk = (node, depth) => {
    rows.push({ path: node.path, label: node.label, count: node.count, depth, hasChildren: node.children.length > 0 });
    if (collapsed.has(node.path)) return;
    for (const c of node.children) walk(c, depth + 1);
  };
  walk(tree.users, 0);
  for (const r of tree.roots) walk(r, 0);
  return rows;
}

// The entries a folder export takes, with the bank name it gets.
export function folderExport(entries, folder, favourites) {
  let picked;
  let name;
  if (folder === 'All') { picked = entries; name = 'All patches'; }
  else if (folder === 'favourites') { picked = entries.filter((e) => favourites.has(e.id)); name = 'Favourites'; }
  else { picked = entries.filter((e) => inFolder(e.display, folder)); name = lastName(folder); }
  picked = picked.filter((e) => e.path);
  return { name, paths: picked.map((e) => e.path), factory: picked.length > 0 && !picked.some((e) => e.owned) };
}

// The colour of the nearest coloured folder from a display folder up to the top.
export function folderTint(path, colors) {
  let p = path;
  for (;;) {
    const c = colors[p];
    if (typeof c === 'string' && c) return c;
    const cut = p.lastIndexOf('/');
    if (cut <= 0) return '';
    p = p.slice(0, cut);
  }
}
