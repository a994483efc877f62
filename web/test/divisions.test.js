// The note values the page shows against the lengths the engine plays: both tables are read
// from the engine's own source, so a label that names another length than the engine's, or
// a table in another order, fails here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { SYNC_DIVISIONS, STEP_DIVISIONS, divisionBeats, divisionChoices } from '../src/panels/divisions.js';
import { lfoRows } from '../src/panels/modulation.js';
import { EFFECTS } from '../src/panels/effects.js';
import { arpRows } from '../src/panels/arp.js';
import { seqRows } from '../src/panels/sequencer.js';

const engine = (file) => readFileSync(new URL(`../../engine/src/${file}`, import.meta.url), 'utf8');

// "1.0 / 24" or "3.0f / 16.0f" or "2.0" as a number.
const fraction = (text) => {
  const [n, d] = text.split('/').map((t) => Number(t.trim().replace(/f$/, '')));
  return d === undefined ? n : n / d;
};

function engineSyncBeats() {
  const body = /kSyncBeats\s*=\s*\{([^}]*)\}/.exec(engine('dsp/dsp_common.cpp'))[1];
  return body.split(',').map((t) => t.trim()).filter(Boolean).map(fraction);
}

function engineStepRows() {
  const body = /kDivisions\s*=\s*\{\{([\s\S]*?)\}\};/.exec(engine('sequencing/arp.cpp'))[1];
  return [...body.matchAll(/\{"([^"]+)",\s*([^}]+)\}/g)].map(([, label, beats]) => [label, fraction(beats)]);
}

// What a label says in beats: "1/8" an eighth, "T" two thirds of it, "." one and a half, "N bars" 4N.
function labelBeats(label) {
  const bars = /^(\d+) bars$/.exec(label);
  if (bars) return Number(bars[1]) * 4;
  const note = /^1\/(\d+)([T.]?)$/.exec(label);
  if (!note) return NaN;
  const plain = 4 / Number(note[1]);
  return note[2] === 'T' ? (plain * 2) / 3 : note[2] === '.' ? plain * 1.5 : plain;
}

const close = (a, b) => Math.abs(a - b) <= 1e-6 * Math.max(1, Math.abs(b));

test('the sync divisions: the engine\'s 24 lengths in its order, each label naming its length', () => {
  const beats = engineSyncBeats();
  assert.equal(beats.length, 24);
  assert.equal(SYNC_DIVISIONS.length, 24);
  SYNC_DIVISIONS.forEach(([label], i) => {
    assert.ok(close(divisionBeats(SYNC_DIVISIONS, i), beats[i]), `${i} ${label}: ${divisionBeats(SYNC_DIVISIONS, i)} vs ${beats[i]}`);
    assert.ok(close(labelBeats(label), beats[i]), `${i} ${label} does not name ${beats[i]} beats`);
  });
  assert.equal(SYNC_DIVISIONS[10][0], '1/8', 'the default index is an eighth');
});

test('the step divisions: the engine\'s 18 labels and lengths', () => {
  const rows = engineStepRows();
  assert.equal(rows.length, 18);
  assert.deepEqual(STEP_DIVISIONS.map(([label]) => label), rows.map(([label]) => label));
  STEP_DIVISIONS.forEach(([label], i) => assert.ok(close(divisionBeats(STEP_DIVISIONS, i), rows[i][1]), label));
});

test('every division control offers its table: LFO and echo the sync one, arpeggiator and sequencer the step one', () => {
  const choicesOf = (rows, field) => rows.find((r) => r.field === field)?.choices;
  const sync = divisionChoices(SYNC_DIVISIONS);
  const step = divisionChoices(STEP_DIVISIONS);
  assert.deepEqual(choicesOf(lfoRows({}), 'div'), sync);
  const echoRows = EFFECTS.find(([key]) => key === 'echo')[3].flatMap(([, rows]) => rows);
  for (const field of ['delayDiv', 'delayLeftDiv', 'delayRightDiv']) assert.deepEqual(choicesOf(echoRows, field), sync, field);
  assert.deepEqual(choicesOf(arpRows, 'division'), step);
  assert.deepEqual(choicesOf(seqRows, 'division'), step);
});
