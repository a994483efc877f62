import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nearestKeyCount, keyRange, drumVoiceFor, pressureAt, GM_DRUM_MAP } from '../src/keyboard.js';

test('stored key counts go to the nearest allowed count, the smaller on a tie', () => {
  const cases = [[37, 37], [55, 49], [100, 88], [0, 37], [43, 37], [69.5, 61], ['x', 37], [78, 78]];
  for (const [stored, shown] of cases) assert.equal(nearestKeyCount(stored), shown, String(stored));
});

test('the key range never passes note 127', () => {
  const cases = [
    // octave, count -> first, count
    [3, 37, 36, 37], [3, 88, 36, 88], [7, 88, 84, 44], [0, 61, 0, 61], [6, 78, 72, 56],
  ];
  for (const [octave, count, first, n] of cases) {
    const r = keyRange(octave, count);
    assert.deepEqual([r.first, r.count], [first, n], `octave ${octave}, ${count} keys`);
    assert.ok(r.last <= 127);
  }
});

test('drum keys: mapped keys, nearest mapped key (lower first), nothing outside 35..81', () => {
  const cases = [
    [36, { key: 36, voice: 1 }], [35, { key: 35, voice: 1 }], [52, { key: 51, voice: 16 }],
    [58, { key: 57, voice: 16 }], [59, { key: 60, voice: 6 }], [65, { key: 64, voice: 3 }],
    [81, { key: 77, voice: 6 }], [78, { key: 77, voice: 6 }], [34, null], [82, null],
  ];
  for (const [note, expected] of cases) assert.deepEqual(drumVoiceFor(note), expected, String(note));
  assert.equal(GM_DRUM_MAP.size, 34);
});

test('pressure from the height on the key', () => {
  assert.equal(pressureAt(100, 100, 104), 0.15, 'top edge is soft');
  assert.equal(pressureAt(204, 100, 104), 1);
  assert.equal(pressureAt(152, 100, 104), 0.5);
  assert.equal(pressureAt(120, 100, 0), 0, 'no height, no pressure');
});
