// The complexity rating of the patch details, as plain logic.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { patchComplexity, starsFor, starText, setDetailLabels, makeBankInfoCache } from '../src/library/details.js';
import { folderChoices, folderShown } from '../src/library/save-dialog.js';
import { CATEGORIES, MOODS } from '../src/library/words.js';

const osc = (on, level, source = 'saw') => ({ on, level, source });
const quiet = { fmOn: false, ringOn: false, analogOn: false, afilter: { on: false }, dfilter: { on: false } };

test('3 oscillators, a filter and 2 effects score 4.95: two stars', () => {
  const c = patchComplexity({
    ...quiet, oscs: [osc(true, 1), osc(true, 0.5), osc(undefined, 0.2), osc(false, 1), osc(true, 0)],
    dfilter: { on: true, kind: 'lpStn12' }, fx: { chorusOn: true, delayOn: true },
  });
  assert.ok(Math.abs(c.score - 4.95) < 1e-9, String(c.score));
  assert.equal(c.stars, 2);
  assert.equal(starText(c.stars), '★★☆☆☆');
  assert.deepEqual(c.oscillators, ['OSC 1 · saw', 'OSC 2 · saw', 'OSC 3 · saw']);
  assert.deepEqual(c.filters, ['Digital · lpStn12']);
  assert.deepEqual(c.effects, ['Chorus', 'Delay']);
  assert.deepEqual([c.fm, c.motion], [[], []]);
});

test('FM with 12 routes scores 5.6: two stars; routes and LFOs count only when they move something', () => {
  const route = { source: 'lfo1', dest: 'cutoff', amount: 1 };
  const c = patchComplexity({
    ...quiet, fmOn: true, modIndex: 2, algorithm: 4.4,
    mods: [...Array(12).fill(route), { source: 'none', dest: 'cutoff', amount: 1 }, { source: 'env1', dest: '', amount: 1 },
      { source: 'env1', dest: 'pitch', amount: 0 }, ...Array(3).fill(route)].slice(0, 15),
    lfos: [{ dest: 'off', amount: 5 }, { dest: 'cutoff', amount: 0 }],
  });
  assert.ok(Math.abs(c.score - 5.6) < 1e-9, String(c.score));
  assert.equal(c.stars, 2);
  assert.deepEqual(c.fm, ['FM · algorithm 5']);
  assert.deepEqual(c.motion, ['12 modulation route(s)']);
  // The entry's flags decide FM when they are known.
  assert.deepEqual(patchComplexity({ ...quiet, fmOn: true, modIndex: 2 }, 0).fm, []);
  assert.deepEqual(patchComplexity({ ...quiet, fmOn: false }, 128).fm, ['FM · algorithm 1']);
});

test('the star thresholds', () => {
  const cases = [[0, 1], [3.99, 1], [4, 2], [6.99, 2], [7, 3], [9.99, 3], [10, 4], [13.99, 4], [14, 5], [40, 5]];
  for (const [score, stars] of cases) assert.equal(starsFor(score), stars, String(score));
});

test('each list in its order with its words', () => {
  setDetailLabels({ oscType: (i) => (i < 3 ? 'Analog' : 'FM'), oscSource: (o) => o.source.toUpperCase(),
    filterKind: (k) => `kind ${k}`, ampModel: (v) => `M:${v}`, ampCab: (v) => `C:${v}`, ampPedal: (v) => `P:${v}` });
  const oscs = Array.from({ length: 8 }, () => osc(false, 0));
  oscs[0] = osc(true, 1, 'sine');
  oscs[7] = osc(true, 0.3, 'fm');
  const c = patchComplexity({
    oscs, noise: [{ on: true, level: 0.1, kind: 'pink' }, { level: 0.2 }, { on: true, level: 0 }],
    afilter: { on: true }, dfilter: { on: true, kind: 'vowel' },
    fmOn: true, modIndex: 0, ringOn: true, ringAmount: 0.5, analogOn: true, analog: 0.2,
    fx: { wahOn: true, chorusOn: true, reverbOn: true, reverbType: '', ampOn: true, ampPedal: 'rat', drumboxEnabled: true,
      flangerOn: true, phaserOn: true, distOn: true, lofiOn: true, delayOn: true, rotaryOn: true, tremoloOn: true,
      vibratoOn: true },
    particle: { on: true },
    arp: { enabled: true, mode: 'updn' }, seq: { enabled: true, name: '' },
    lfos: [{ dest: 'cutoff', amount: 2 }, { dest: 'pitch', amount: -1 }],
  });
  assert.deepEqual(c.oscillators, ['OSC 1 · Analog · SINE', 'OSC 8 · FM · FM', 'OSC 9 · Noise · Pink', 'OSC 10 · Noise']);
  assert.deepEqual(c.filters, ['Digital · kind vowel', 'Analog · MINI']);
  assert.deepEqual(c.fm, ['Ring modulator', 'DX7 6-operator FM (OSC 8)']);
  assert.deepEqual(c.effects, ['Chorus', 'Flanger', 'Phaser', 'Distortion', 'Lo-Fi', 'Delay', 'Reverb · ', 'Rotary',
    'Tremolo', 'Vibrato', 'Wah', 'Vovizozer', 'Guitar Rig · M:tweed · C:v30 · P:rat', 'Particle (granular)', 'Analog drive']);
  assert.deepEqual(c.motion, ['Arpeggiator · updn', 'Sequencer', '2 LFO(s) moving the sound']);
  const named = patchComplexity({ seq: { enabled: true, name: 'Walk' }, fx: { reverbOn: true, reverbType: 'shimmer',
    ampOn: true, ampModel: 'plexi', ampCab: 'greenback', ampPedal: 'off' } });
  assert.deepEqual(named.motion, ['Sequencer · Walk']);
  assert.deepEqual(named.effects, ['Reverb · Shimmer', 'Guitar Rig · M:plexi · C:greenback']);
  setDetailLabels(null);
});

test('bank information is asked once per bank and a failure counts as none', async () => {
  const asked = [];
  const cache = makeBankInfoCache(async (bank) => { asked.push(bank); if (bank === 'Users/Bad') throw new Error('x'); return { author: 'A' }; });
  assert.deepEqual(await cache('Users/Good'), { author: 'A' });
  assert.deepEqual(await cache('Users/Good'), { author: 'A' });
  assert.equal(await cache('Users/Bad'), null);
  assert.deepEqual(asked, ['Users/Good', 'Users/Bad']);
});

test('folder choices keep their order without repeats', () => {
  const choices = folderChoices('Pads/Soft', ['Pads', 'Pads/Soft', 'Lead', 'Mine']);
  assert.deepEqual(choices.slice(0, 5), ['Pads/Soft', 'Pads', 'Lead', 'Mine', 'Pad']);
  assert.equal(choices.length, 4 + CATEGORIES.length - 1);
  assert.equal(folderShown('Pads/Soft/Airy'), 'Pads / Soft / Airy');
  assert.equal(CATEGORIES.length, 20);
  assert.equal(MOODS.length, 15);
});

test('the details use the panels own words for oscillators, filters and the rig', async () => {
  const { oscillatorLabels, ampRigLabels } = await import('../src/panels/labels.js');
  setDetailLabels({ ...oscillatorLabels, ...ampRigLabels });
  const c = patchComplexity({
    oscs: [{ on: true, level: 1, source: 'saw' }, { on: true, level: 1, source: 'wt:12', wtName: 'Glass' },
      {}, { on: true, level: 1, source: 'square' }],
    dfilter: { on: true, kind: 'lpLdr24' },
    fx: { ampOn: true, ampModel: 'plexi', ampCab: 'greenback', ampPedal: 'rat' },
  });
  assert.deepEqual(c.oscillators, ['OSC 1 · Wave · Saw', 'OSC 2 · Wave · Glass', 'OSC 4 · Super · Square']);
  assert.deepEqual(c.filters, ['Digital · LP Ldr24']);
  assert.deepEqual(c.effects, ['Guitar Rig · Plexi · Greenback 4×12 · Rat']);
  setDetailLabels(null);
});
