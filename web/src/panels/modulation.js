// The Modulation group: the envelopes, the LFOs and the modulation matrix as tabs.
// The matrix routes have no flat names: an edit sends the whole patch with the new
// route list, and the answer becomes the page's copy.
import {
  knob, switchRow, wordRow, textRow, buildSection, buildTabs, panelGroup, } from './kit.js';
import { h } from '../dom.js';
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { rebuildPanel } from '../app-hooks.js';
import { getCurrentPatch, setCurrentPatch, schedulePatchSave } from '../patch-sync.js';
import { pageDefaultEnv } from '../initial-patch.js';
import { translate } from '../i18n.js';
import { buildGroup } from '../layout.js';
import {
  ENV_LOOPS, STAGE_LOOPS, LFO_WAVES, LFO_DESTS, TRIG_SYNCS, MOD_SOURCES, MOD_DESTS,
} from './words.js';
import { SYNC_DIVISIONS, divisionChoices } from './divisions.js';

export const envRows = [
  knob('delay', 'Delay', 0, 10, { format: 'time' }),
  knob('attack', 'Attack', 0.0001, 20, { format: 'time' }),
  knob('hold', 'Hold', 0, 10, { format: 'time' }),
  knob('decay', 'Decay', 0.0001, 20, { format: 'time' }),
  knob('sustain', 'Sustain', 0, 1),
  knob('release', 'Release', 0.0001, 20, { format: 'time' }),
  knob('attackCurve', 'Attack curve', -64, 64),
  knob('decayCurve', 'Decay curve', -64, 64),
  knob('releaseCurve', 'Release curve', -64, 64),
  knob('level', 'Level', 0, 128),
  knob('velCurve', 'Vel curve', -64, 64),
  knob('velEnv', 'Velocity', -64, 64),
  knob('quantize', 'Quantize', 0, 128),
  wordRow('envLoop', 'Loop', ENV_LOOPS),
  wordRow('stageLoop', 'Loop stages', STAGE_LOOPS),
  switchRow('legato', 'Legato'),
  switchRow('reset', 'Reset'),
  switchRow('freerun', 'Free run'),
  switchRow('invert', 'Invert'),
];

// How far an LFO may push its destination, in the destination's unit. The cutoff is on
// the engine's 0..128 scale, so its amount spans ±128.
export function lfoAmountSpan(dest) {
  const d = String(dest ?? '').toLowerCase().replace(/\s+/g, '');
  if (d === 'pitch') return 24;
  if (d === 'cutoff') return 128;
  if (d === 'wavescan' || d === 'scan' || d === 'wave') return 255;
  return 1;
}

export function lfoRows(lfo) {
  const span = lfoAmountSpan(lfo?.dest);
  return [
    knob('rate', 'Rate', 0.001, 200, { format: 'hz' }),
    wordRow('wave', 'Wave', LFO_WAVES),
    wordRow('dest', 'Destination', LFO_DESTS, {
      // The amount's span follows the destination: the panels are rebuilt once it is set.
      onChange: (v, done) => done?.then(() => { const p = getCurrentPatch(); if (p) rebuildPanel(p); }),
    }),
    knob('amount', 'Amount', -span, span),
    knob('level', 'Level', 0, 1),
    knob('delay', 'Delay', 0, 60, { format: 'time' }),
    knob('fadeIn', 'Fade in', 0, 600, { format: 'time' }),
    knob('phase', 'Phase', 0, 360),
    wordRow('trigSync', 'Trigger', TRIG_SYNCS),
    switchRow('oneShot', 'One shot'),
    switchRow('sync', 'Tempo sync'),
    {
      kind: 'choice', field: 'div', label: 'Division', choices: divisionChoices(SYNC_DIVISIONS),
    },
    switchRow('midiTempo', 'MIDI tempo'),
    knob('quantize', 'Quantize', 0, 32),
    knob('smooth', 'Smooth', 0, 1),
    knob('steps', 'Steps', 2, 64, { step: 1 }),
    switchRow('semiLock', 'Semitones'),
    textRow('stepValues', 'Step values', { hint: 'Comma-separated step values, -128 to 128' }),
  ];
}

async function sendRoutes(mods) {
  const patch = getCurrentPatch();
  if (!patch) return;
  try {
    const reply = await invokeCommand('set_all', { params: { ...patch, mods } });
    setCurrentPatch(reply);
    rebuildPanel(reply);
    schedulePatchSave();
  } catch (err) {
    showStatus(String(err));
  }
}

function select(values, current, onChoose) {
  const s = h('select', 'setting-select');
  const list = values.includes(current) ? values : [...values, current];
  for (const v of list) {
    const o = h('option', '', String(v));
    o.value = String(v);
    s.append(o);
  }
  s.value = String(current);
  s.addEventListener('change', () => onChoose(s.value));
  return s;
}

function buildMatrix(patch) {
  const pane = h('div', 'mod-matrix');
  const mods = Array.isArray(patch.mods) ? patch.mods : [];
  const edit = (i, change) => sendRoutes(mods.map((m, k) => (k === i ? { ...m, ...change } : { ...m })));
  mods.forEach((m, i) => {
    const line = h('div', 'mod-route');
    line.dataset.route = String(i);
    const amount = h('input', 'setting-input mod-amount');
    amount.type = 'number';
    amount.step = 'any';
    amount.value = String(m?.amount ?? 0);
    amount.addEventListener('change', () => {
      const n = Number(amount.value);
      if (Number.isFinite(n)) edit(i, { amount: n });
    });
    const remove = h('button', 'btn mod-remove', '\u00d7');
    remove.type = 'button';
    remove.setAttribute('aria-label', translate('Remove this route'));
    remove.addEventListener('click', () => sendRoutes(mods.filter((_, k) => k !== i).map((r) => ({ ...r }))));
    line.append(h('span', 'mod-index', String(i + 1)),
      select(MOD_SOURCES, m?.source ?? 'env1', (v) => edit(i, { source: v })),
      h('span', 'mod-arrow', '\u2192'),
      select(MOD_DESTS, m?.dest ?? 'cutoff', (v) => edit(i, { dest: v })),
      amount, remove);
    pane.append(line);
  });
  const add = h('button', 'btn mod-add', translate('Add route'));
  add.type = 'button';
  add.disabled = mods.length >= 32;
  add.addEventListener('click', () => sendRoutes([...mods.map((r) => ({ ...r })), { source: 'lfo1', dest: 'pitch', amount: 0 }]));
  pane.append(add);
  return pane;
}

// A pane is a group of its own whose title is hidden and which never folds.
function pane(key, title) {
  const { el, body } = buildGroup(`mod-${key}`, translate(title), 'mod-pane');
  el.querySelector(':scope > h3').hidden = true;
  // A pane is no group of the layout: it moves and folds with the Modulation group.
  delete el.dataset.groupKey;
  el.dataset.pane = key;
  return { el, body };
}

export function buildModulationGroup(patch) {
  const { el, body } = panelGroup('mod', 'Modulation', 'modulation', 'mod-group');
  const envPane = pane('env', 'Envelopes');
  envPane.body.append(buildTabs(null, (Array.isArray(patch.envs) ? patch.envs : []).map((env, i) => ({
    key: `env${i + 1}`, label: 'ENV {n}', params: { n: i + 1 },
    pane: buildSection('', `env${i + 1}`, env && typeof env === 'object' ? env : pageDefaultEnv(), envRows),
  }))));
  const lfoPane = pane('lfo', 'LFOs');
  lfoPane.body.append(buildTabs(null, (Array.isArray(patch.lfos) ? patch.lfos : []).map((lfo, i) => ({
    key: `lfo${i + 1}`, label: 'LFO {n}', params: { n: i + 1 }, pane: buildSection('', `lfo${i + 1}`, lfo, lfoRows(lfo)),
  }))));
  const matrixPane = pane('matrix', 'Matrix');
  matrixPane.body.append(buildMatrix(patch));
  body.append(buildTabs('modTab', [
    { key: 'env', label: 'Envelopes', pane: envPane.el },
    { key: 'lfo', label: 'LFOs', pane: lfoPane.el },
    { key: 'matrix', label: 'Matrix', pane: matrixPane.el },
  ]));
  return el;
}

export function paramSections(patch) {
  const envs = Array.isArray(patch.envs) ? patch.envs : [];
  const lfos = Array.isArray(patch.lfos) ? patch.lfos : [];
  return [...envs.map((_, i) => [`env${i + 1}`, envRows]), ...lfos.map((l, i) => [`lfo${i + 1}`, lfoRows(l)])];
}
