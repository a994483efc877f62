import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { formatValue, defaultOf, makeCoalescer, glowColor, glowCacheSize, valueOfUnit, unitOf,
  roundToStep } from '../src/values.js';

test('value texts by display kind', () => {
  const unit = { min: 0, max: 1 };
  const cases = [
    // value, range, kind, text
    [0.5, { min: 0, max: 10 }, 'time', '500 ms'],
    [1.5, { min: 0, max: 10 }, 'time', '1.50 s'],
    [0, unit, 'db', '\u2212\u221e dB'],
    [0.00001, unit, 'db', '\u2212\u221e dB'],
    [0.5, unit, 'db', '-6.0 dB'],
    [2.0, { min: -24, max: 24 }, 'gaindb', '+2.0 dB'],
    [-3.04, { min: -24, max: 24 }, 'gaindb', '-3.0 dB'],
    [0, { min: -24, max: 24 }, 'gaindb', '0.0 dB'],
    [0, { min: 0, max: 128 }, 'cutoff', '20 Hz'],
    [64, { min: 0, max: 128 }, 'cutoff', '632 Hz'],
    [128, { min: 0, max: 128 }, 'cutoff', '20.0 kHz'],
    [96, { min: 0, max: 128 }, 'cutoff', '3.56 kHz'],
    [0.25, unit, 'plain', '0.25'],
    [0.25, { min: 0, max: 10 }, 'plain', '0.3'],
    [63.6, { min: 0, max: 127 }, 'plain', '64'],
    [-0.001, { min: -64, max: 64 }, 'plain', '0'],
    [3, { min: -12, max: 12, step: 1 }, 'cutoff', '3'],
    [-12, { min: -12, max: 12, step: 1 }, 'plain', '-12'],
    [49.6, { min: 0, max: 100 }, 'pct', '50 %'],
    [120.04, { min: 20, max: 300 }, 'bpm', '120 BPM'],
    [98.56, { min: 20, max: 300 }, 'bpm', '98.6 BPM'],
    [5, { min: 0, max: 20000 }, 'hz', '5.00 Hz'],
    [440, { min: 0, max: 20000 }, 'hz', '440 Hz'],
    [1500, { min: 0, max: 20000 }, 'hz', '1.50 kHz'],
    // Out-of-range and non-numbers are clamped first and never fail.
    [500, { min: 0, max: 128 }, 'cutoff', '20.0 kHz'],
    [Number.NaN, unit, 'plain', '0.00'],
    ['x', { min: 0, max: 10 }, 'time', '0 ms'],
  ];
  for (const [value, range, kind, text] of cases) {
    assert.equal(formatValue(value, range, kind), text, `${value} as ${kind} on ${range.min}..${range.max}`);
  }
});

test('reset values from the table, the patterns on the initial patch, or nothing', () => {
  const cases = [
    ['level', 64], ['pan', 0.5], ['aFilterKeytrack', 100], ['vcaOscsLevel', 128], ['bendRange', 2],
    ['osc2Level', 0.5],      // second oscillator of the initial patch
    ['osc9Level', 1],        // no ninth oscillator: the first one's level
    ['fxChorusMix', 50],     // chorusMix of the effect settings
    ['env1Sustain', 0.8], ['env1Attack', 0.01],
    ['osc1Source', undefined],  // a text field gives nothing
    ['fxNoSuchField', undefined], ['wobble', undefined], ['local:genTempo', undefined],
  ];
  for (const [name, expected] of cases) assert.equal(defaultOf(name), expected, name);
});

test('unit positions and step rounding', () => {
  const stepped = { min: 0, max: 69, step: 1 };
  assert.equal(valueOfUnit(0.5, stepped), 35);
  assert.equal(valueOfUnit(1.2, stepped), 69);
  assert.equal(unitOf(-5, stepped), 0);
  // Multiples of the step count from zero, not from the minimum.
  assert.equal(valueOfUnit(0, { min: 1, max: 10, step: 2 }), 2);
  assert.equal(roundToStep(0.30000000000000004, 0.1), 0.3);
});

test('the coalescer sends at most one value per period and the last value on flush', () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const sent = [];
    const c = makeCoalescer(40, (name, value) => sent.push([name, value]));
    c.push('cutoff', 1);
    c.push('cutoff', 2);
    mock.timers.tick(39);
    assert.deepEqual(sent, []);
    mock.timers.tick(1);
    assert.deepEqual(sent, [['cutoff', 2]]);
    c.push('cutoff', 3);
    mock.timers.tick(20);
    c.push('cutoff', 4);
    c.flushNow();
    assert.deepEqual(sent, [['cutoff', 2], ['cutoff', 4]]);
    mock.timers.tick(100);
    c.flushNow();
    assert.equal(sent.length, 2, 'nothing pending, nothing sent');
  } finally {
    mock.timers.reset();
  }
});

test('glow colours: the stops, clamping, and at most 401 cached colours', () => {
  assert.equal(glowColor(0), '#155ec4');
  assert.equal(glowColor(1), '#57e39b');
  assert.equal(glowColor(0.22), '#1e9bff');
  assert.equal(glowColor(-3), glowColor(0));
  assert.equal(glowColor('nonsense'), glowColor(0));
  assert.match(glowColor(0.455), /^#[0-9a-f]{6}$/);
  for (let i = 0; i <= 4000; i++) glowColor(i / 4000);
  assert.equal(glowCacheSize(), 401);
});

test('the page holds the same initial patch as the backend', async () => {
  const { readFile } = await import('node:fs/promises');
  const { initialPatch } = await import('../src/initial-patch.js');
  const backend = JSON.parse(await readFile(new URL('../../tests/data/core/init_patch.json', import.meta.url), 'utf8'));
  assert.deepEqual(initialPatch, backend);
});
