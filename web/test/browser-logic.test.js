// The browser's model without a document: folders, filtering, sorting and the tree.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  prepareEntries, displayFolder, userFolderPath, filterAndSort, buildTree, treeRows, patchNumber, makeCollator,
  folderExport, folderTint, cleanEntry,
} from '../src/browser/model.js';
import { makeListing } from './support/library-fixture.js';

const coll = makeCollator('en');
const view = (over = {}) => ({ folder: 'All', search: '', sort: 'name', uses: new Set(), waves: new Set(), ...over });

test('display folders and user folder paths', () => {
  const cases = [
    [{ owned: true, folder: '' }, 'Users'],
    [{ owned: true, folder: 'Pads/Soft' }, 'Users/Pads/Soft'],
    [{ category: 'USERS' }, 'Imported'],
    [{ category: 'users/Old Bank/Leads' }, 'Imported/Old Bank/Leads'],
    [{ category: 'Usersfoo' }, 'Usersfoo'],
    [{ category: 'Bass' }, 'Bass'],
  ];
  for (const [raw, want] of cases) assert.equal(displayFolder(cleanEntry(raw)), want, JSON.stringify(raw));
  assert.deepEqual(['Users', 'Users/Pads', 'Bass', 'Imported/X'].map(userFolderPath), ['', 'Pads', 'Bass', 'Imported/X']);
  assert.deepEqual([0, 6, 99, 1233].map(patchNumber), ['001', '007', '100', '1234']);
  // An entry without a path is known by bank#slot.
  assert.equal(prepareEntries([{ bank: 'ASM', slot: 6 }])[0].id, 'ASM#6');
});

test('chips need every selected bit; search covers name, bank, category and designer only', () => {
  const entries = prepareEntries([
    { path: 'a', name: 'Both', flags: 4 | 8 | 1, category: 'Pad' },
    { path: 'b', name: 'Saw', flags: 4, category: 'Pad' },
    { path: 'c', name: 'Hiss', flags: 8 | 512, category: 'Lead', designer: 'Zoë' },
    { path: 'd', name: 'Other', flags: 0, bank: 'Glassworks', mood: 'velvet' },
  ]);
  const names = (v) => filterAndSort(entries, view(v), new Set(), coll).map((e) => e.name);
  assert.deepEqual(names({ uses: new Set(['supersaw', 'noise']) }), ['Both']);
  assert.deepEqual(names({ uses: new Set(['noise']), waves: new Set(['hydra']) }), ['Hiss']);
  assert.deepEqual(names({ search: '  GLASS ' }), ['Other']);
  assert.deepEqual(names({ search: 'zoë' }), ['Hiss']);
  assert.deepEqual(names({ search: 'lead' }), ['Hiss']);
  assert.deepEqual(names({ search: 'velvet' }), []);
});

test('each sort, with collation and the slot as a number', () => {
  const entries = prepareEntries([
    { path: '1', name: 'zeta', bank: 'B', slot: 10, category: 'Pad', designer: 'émile' },
    { path: '2', name: 'Émile', bank: 'B', slot: 9, category: 'bass', designer: 'Ada' },
    { path: '3', name: 'alpha', bank: 'a', slot: 100, category: 'Pad', designer: 'Zed' },
    { path: '4', name: 'Beta', bank: 'B', slot: 2, category: 'Bass', designer: 'ada' },
  ]);
  const by = (sort) => filterAndSort(entries, view({ sort }), new Set(), coll).map((e) => e.name);
  assert.deepEqual(by('name'), ['alpha', 'Beta', 'Émile', 'zeta']);
  assert.deepEqual(by('bank'), ['alpha', 'Beta', 'Émile', 'zeta']);
  // Letter case counts only after the letters: "bass" before "Bass".
  assert.deepEqual(by('category'), ['Émile', 'Beta', 'alpha', 'zeta']);
  assert.deepEqual(by('designer'), ['Beta', 'Émile', 'zeta', 'alpha']);
});

test('the tree: counts up the path, empty user folders with 0, favourites leave their folder', () => {
  const entries = prepareEntries(makeListing(300));
  const fav = new Set([entries.find((e) => e.display === 'Users/Pads/Soft').id]);
  const tree = buildTree(entries, fav, ['Empty', 'Pads', 'Deep/Er'], coll);
  const count = (p) => tree.nodes.get(p)?.count;
  const direct = (p) => entries.filter((e) => e.display === p).length;
  assert.equal(count('Users/Pads/Soft'), direct('Users/Pads/Soft') - 1);
  assert.equal(count('Users/Pads'), direct('Users/Pads') + direct('Users/Pads/Soft') - 1);
  assert.equal(count('Users/Empty'), 0);
  assert.equal(count('Users/Deep'), 0);
  assert.equal(tree.favourites, 1);
  assert.equal(count('Imported'), entries.filter((e) => e.display.startsWith('Imported')).length);
  const rows = treeRows(tree, new Set(['Users/Pads']));
  assert.deepEqual(rows.slice(0, 3).map((r) => r.path), ['All', 'favourites', 'Users']);
  assert.ok(!rows.some((r) => r.path === 'Users/Pads/Soft'));
  assert.ok(rows.find((r) => r.path === 'Users/Pads').hasChildren);
  // Users' subtree first, then the other top-level nodes by label.
  const top = rows.filter((r) => r.depth === 0).map((r) => r.path).slice(3);
  assert.deepEqual(top, [...top].sort(coll.compare));
  const inList = filterAndSort(entries, view({ folder: 'Users/Pads/Soft' }), fav, coll);
  assert.equal(inList.length, direct('Users/Pads/Soft') - 1);
  assert.equal(filterAndSort(entries, view({ folder: 'favourites' }), fav, coll).length, 1);
});

test('folder export, tint and the entry cleaning of odd fields', () => {
  const entries = prepareEntries([
    { path: 'a', owned: true, folder: 'Live' }, { path: 'b', category: 'Pad' }, { bank: 'ASM', slot: 1, category: 'Pad' },
  ]);
  assert.deepEqual(folderExport(entries, 'Pad', new Set()), { name: 'Pad', paths: ['b'], factory: true });
  assert.deepEqual(folderExport(entries, 'Users', new Set()), { name: 'Users', paths: ['a'], factory: false });
  assert.deepEqual(folderExport(entries, 'favourites', new Set(['b'])), { name: 'Favourites', paths: ['b'], factory: true });
  assert.equal(folderExport(entries, 'All', new Set()).name, 'All patches');
  assert.equal(folderTint('Users/Pads/Soft', { Users: '#111', 'Users/Pads': '#222' }), '#222');
  assert.equal(folderTint('Bass', { Users: '#111' }), '');
  const odd = cleanEntry({ name: 5, slot: -3, flags: 'x', owned: 'yes', path: null });
  assert.deepEqual([odd.name, odd.slot, odd.flags, odd.owned, odd.path], ['5', 0, 0, false, '']);
});

test('stored settings read back to their shapes: column widths old and new, dock width, chips', async () => {
  const { useStorage } = await import('../src/settings.js');
  const { store } = await import('../src/browser/storage.js');
  const data = new Map();
  useStorage({ getItem: (k) => (data.has(k) ? data.get(k) : null), setItem: (k, v) => data.set(k, v) });
  try {
    const put = (k, v) => data.set(`moravox.${k}`, JSON.stringify(v));
    assert.deepEqual(store.columns(), { bank: 46, name: 150, category: 84, designer: 54, mood: 58 });
    put('patchColumns', [99, 40, 100, 10, 70]);
    assert.deepEqual(store.columns(), { bank: 40, name: 150, category: 100, designer: 44, mood: 70 });
    put('patchColumns', { name: 30, mood: 90, bogus: 5 });
    assert.deepEqual(store.columns(), { bank: 46, name: 60, category: 84, designer: 54, mood: 90 });
    for (const [raw, want] of [[undefined, 430], [100, 300], [999, 760], [512.4, 512], ['x', 430]]) {
      if (raw === undefined) data.delete('moravox.pbDockWidth'); else put('pbDockWidth', raw);
      assert.equal(store.dockWidth(), want, String(raw));
    }
    put('pbFilters', ['noise', 'hydra', 7]);
    assert.deepEqual([...store.uses()], ['noise']);
    put('pbStash', { params: 'not an object', label: 'x' });
    assert.equal(store.stash(), null);
    data.set('moravox.pbFolder', '{broken');
    assert.equal(store.folder(), 'All');
  } finally {
    useStorage(null);
  }
});
