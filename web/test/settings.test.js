import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readSetting, writeSetting, useStorage } from '../src/settings.js';

// A map-backed stand-in for localStorage; `blocked` makes every access throw, as a
// refused or unavailable storage does, and `full` makes only writes fail.
function fakeStorage() {
  const map = new Map();
  return {
    map, blocked: false, full: false,
    getItem(k) { if (this.blocked) throw new Error('SecurityError'); return map.has(k) ? map.get(k) : null; },
    setItem(k, v) { if (this.blocked || this.full) throw new Error('QuotaExceededError'); map.set(k, String(v)); },
  };
}

let store;
beforeEach(() => { store = fakeStorage(); useStorage(store); });

test('reads give the default for missing keys and the stored value, whatever its type, otherwise', () => {
  const cases = [
    ['never written', undefined, 42, 42],
    ['stored null is null, not the default', 'null', 7, null],
    ['number', '1.5', 0, 1.5],
    ['boolean false', 'false', true, false],
    ['text', '"sliders"', '', 'sliders'],
    ['array', '[["osc","fm"]]', [], [['osc', 'fm']]],
    ['object', '{"width":1200,"maximized":true}', null, { width: 1200, maximized: true }],
    ['broken JSON gives the default', '{"width":', 'dflt', 'dflt'],
    ['empty text is not JSON', '', 'dflt', 'dflt'],
  ];
  for (const [what, stored, fallback, expected] of cases) {
    store.map.clear();
    if (stored !== undefined) store.map.set('moravox.x', stored);
    assert.deepEqual(readSetting('x', fallback), expected, what);
  }
});

test('a broken value is repaired by writing the setting again', () => {
  store.map.set('moravox.zoom', 'not json');
  assert.equal(readSetting('zoom', 1.2), 1.2);
  assert.equal(writeSetting('zoom', 1.5), true);
  assert.equal(readSetting('zoom', 1.2), 1.5);
  assert.equal(store.map.get('moravox.zoom'), '1.5');
});

test('a value that cannot become JSON is refused and the old value stays', () => {
  writeSetting('patch', { level: 64 });
  const cyclic = {}; cyclic.self = cyclic;
  for (const bad of [cyclic, undefined, () => 1, 10n]) {
    assert.equal(writeSetting('patch', bad), false);
    assert.deepEqual(readSetting('patch', null), { level: 64 });
  }
});

test('keys carry the prefix; names differing after it are separate, and unprefixed keys are never read', () => {
  store.map.set('zoom', '3');
  assert.equal(readSetting('zoom', 1.2), 1.2);
  writeSetting('fold:analog', true);
  assert.equal(readSetting('fold:arp', false), false, 'a fold key never stored reads as unfolded');
  writeSetting('fold:arp', false);
  assert.equal(readSetting('fold:analog', false), true);
  assert.deepEqual([...store.map.keys()].sort(), ['moravox.fold:analog', 'moravox.fold:arp', 'zoom']);
});

test('with the storage blocked every read gives its default and every write answers false', () => {
  writeSetting('skin', 'tolvane');
  store.blocked = true;
  assert.equal(readSetting('skin', 'dflt'), 'dflt');
  assert.equal(writeSetting('skin', 'other'), false);
  store.blocked = false;
  store.full = true;
  assert.equal(writeSetting('skin', 'other'), false);
  assert.equal(readSetting('skin', 'dflt'), 'tolvane');
});

test('without any storage at all nothing throws', () => {
  useStorage(null); // node has no localStorage: reaching it throws inside the store
  assert.equal(readSetting('lang', ''), '');
  assert.equal(writeSetting('lang', 'fr'), false);
});
