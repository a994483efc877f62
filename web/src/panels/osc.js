// The OSC group: a strip per source (eight oscillators, two noise sources) with its
// on key, level display and wavetable label, and below it the editor of the chosen
// source. Oscillators 1 to 3 play waveforms, wavetables or SoundFont presets, 4 to 6
// the detuned "super" stack, 7 the plucked string, 8 the six-operator FM voice.
import {
  knob, switchRow, wordRow, buildSection, buildTabs, panelGroup, oscLevelDisplays, markTargets, paintMarks,
  onOff,
} from './kit.js';
import { h } from '../dom.js';
import { buildVuMeter, controlRegistry } from '../controls.js';
import { sendParam, getCurrentPatch } from '../patch-sync.js';
import { translate, textKeys } from '../i18n.js';
import { pageDefaultEnv, fillNoiseList as fillNoise } from '../initial-patch.js';
import { buildOscSourceKeys, registerOscLabel, repaintOscRows, sourceLabelText } from '../sources/osc-keys.js';

export { fillNoise };
import { OSC_WAVES, PITCH_MODES, ENV_SOURCES, KS_EXCITES, NOISE_COLOURS } from './words.js';

const envRows = [
  knob(['env', 'delay'], 'Delay', 0, 10, { name: 'EnvDelay', format: 'time' }),
  knob(['env', 'attack'], 'Attack', 0.0001, 20, { name: 'EnvAttack', format: 'time' }),
  knob(['env', 'hold'], 'Hold', 0, 10, { name: 'EnvHold', format: 'time' }),
  knob(['env', 'decay'], 'Decay', 0.0001, 20, { name: 'EnvDecay', format: 'time' }),
  knob(['env', 'sustain'], 'Sustain', 0, 1, { name: 'EnvSustain' }),
  knob(['env', 'release'], 'Release', 0.0001, 20, { name: 'EnvRelease', format: 'time' }),
];

const levelRows = [
  knob('initialLevel', 'Initial', 0, 128),
  knob('envLevel', 'Env level', -128, 128),
  wordRow('envSource', 'Env source', ENV_SOURCES),
  knob('velocity', 'Velocity', -64, 64),
  knob('polyat', 'Aftertouch', -64, 64),
];

const pitchRows = [
  wordRow('source', 'Wave', OSC_WAVES),
  knob('octave', 'Octave', -4, 4, { step: 1 }),
  knob('tune', 'Tune', -100, 100, { hint: 'Fine tune in cents' }),
  knob('ratio', 'Ratio', 0, 16, { hint: 'Frequency ratio (0 follows the pitch mode)' }),
  wordRow('pitchMode', 'Pitch mode', PITCH_MODES),
  knob('keytrack', 'Keytrack', -200, 200),
];

const shapeRows = [
  knob('width', 'Width', 0, 128),
  knob('phase', 'Phase', 0, 360),
  knob('feedback', 'Feedback', 0, 100),
  switchRow('invert', 'Invert'),
];

const superRows = [knob('superDetune', 'Detune', 0, 1), knob('superMix', 'Mix', 0, 1)];

const pluckRows = [
  wordRow('ksExcite', 'Excite', KS_EXCITES),
  knob('ksDamping', 'Damping', 0, 1),
  knob('ksBrightness', 'Brightness', 0, 1),
  knob('ksDispersion', 'Dispersion', 0, 1),
  knob('ksDecay', 'Decay', 0, 1),
  switchRow('ksSub', 'Sub'),
];

const sixOpRows = [
  knob('dx7Algorithm', 'Algorithm', 0, 31, { step: 1 }),
  knob('dx7Feedback', 'Feedback', 0, 1),
  knob('dx7Decay', 'Decay', 0, 1),
];
const sixOpOperatorRows = (k) => [
  knob(['dx7Ratios', k - 1], 'Op {n} ratio', 0.5, 15, { name: `Dx7Ratio${k}`, labelParams: { n: k } }),
  knob(['dx7Levels', k - 1], 'Op {n} level', 0, 1, { name: `Dx7Level${k}`, labelParams: { n: k } }),
];

const noiseRows = [wordRow('kind', 'Colour', NOISE_COLOURS), switchRow('invert', 'Invert')];

// The rows of oscillator n (1-based), by section.
export function oscSections(n) {
  // [label, rows, parameters of the label]
  const sections = [[textKeys('Pitch'), pitchRows], [textKeys('Shape'), shapeRows]];
  if (n >= 4 && n <= 6) sections.push([textKeys('Super'), superRows]);
  if (n === 7) sections.push([textKeys('String'), pluckRows]);
  if (n === 8) {
    sections.push([textKeys('Six-op'), sixOpRows]);
    for (let k = 1; k <= 6; k++) sections.push([textKeys('Operator {n}'), sixOpOperatorRows(k), { n: k }]);
  }
  sections.push([textKeys('Level'), levelRows], [textKeys('Envelope'), envRows]);
  return sections;
}

export function noiseSections() {
  return [[textKeys('Noise'), noiseRows], [textKeys('Level'), levelRows], [textKeys('Envelope'), envRows]];
}

// The rows' name labels and WT/SF keys live with the source browsers.
export function refreshWavetableLabels(patch) {
  repaintOscRows(patch);
}

export function refreshOscMarks(patch) {
  paintMarks(patch);
}

function stripOf(patch, index, marks) {
  const isNoise = index >= 8;
  const record = isNoise ? patch.noise?.[index - 8] : patch.oscs?.[index];
  const name = isNoise ? `noise${index - 7}On` : `osc${index + 1}On`;
  const strip = h('div', 'osc-strip');
  strip.dataset.source = String(index);
  const title = h('div', 'osc-strip-title', isNoise ? `N${index - 7}` : String(index + 1));
  const on = isNoise ? record?.on === true : record?.on !== false;
  const key = h('button', 'osc-on sq-sw');
  key.type = 'button';
  key.dataset.param = name;
  key.dataset.send = 'param';
  key.dataset.kind = 'switch';
  key.setAttribute('data-learn', name);
  let state = on;
  const paintKey = () => { key.classList.toggle('on', state); key.setAttribute('aria-pressed', String(state)); };
  key.addEventListener('click', (e) => {
    e.stopPropagation();
    state = !state;
    paintKey();
    if (record) record.on = state;
    sendParam(name, state ? 1 : 0).then(() => { const p = getCurrentPatch(); if (p) paintMarks(p); });
  });
  controlRegistry.set(name, (v) => { state = onOff(v); paintKey(); }, key);
  paintKey();
  const meter = buildVuMeter();
  oscLevelDisplays.push({ index, setLevel: meter.setLevel });
  const label = h('div', 'osc-wt-label', isNoise ? '' : sourceLabelText(record));
  if (!isNoise) registerOscLabel(index + 1, label, record);
  strip.append(title, key, meter.el, label);
  if (!isNoise) strip.append(buildOscSourceKeys(index + 1, record));
  marks.push({ index, paint: (live, muted) => {
    state = live;
    paintKey();
    strip.classList.toggle('live', !muted);
    strip.classList.toggle('muted', muted);
  } });
  return strip;
}

export function buildOscGroup(patch) {
  fillNoise(patch);
  const { el, body } = panelGroup('osc', 'OSC', null, 'osc-group');
  oscLevelDisplays.length = 0;
  const marks = [];
  const strips = h('div', 'osc-strips');
  const count = Math.min(8, Array.isArray(patch.oscs) ? patch.oscs.length : 0);
  for (let i = 0; i < count; i++) strips.append(stripOf(patch, i, marks));
  for (let i = 8; i < 10; i++) strips.append(stripOf(patch, i, marks));
  markTargets.set('osc', marks);
  const tabs = [];
  for (let i = 0; i < count; i++) {
    const pane = h('div', 'osc-editor');
    // A missing envelope shows as the page's default one.
    const shown = { ...patch.oscs[i], env: patch.oscs[i]?.env ?? pageDefaultEnv() };
    for (const [label, rows, params] of oscSections(i + 1)) {
      pane.append(buildSection(label, `osc${i + 1}`, shown, rows, '', undefined, params));
    }
    tabs.push({ key: `osc${i + 1}`, label: 'OSC {n}', params: { n: i + 1 }, pane });
  }
  for (let n = 1; n <= 2; n++) {
    const pane = h('div', 'osc-editor');
    for (const [label, rows] of noiseSections()) pane.append(buildSection(label, `noise${n}`, patch.noise[n - 1], rows));
    tabs.push({ key: `noise${n}`, label: 'Noise {n}', params: { n }, pane });
  }
  body.append(strips, buildTabs(null, tabs));
  paintMarks(patch);
  return el;
}

// The rows of the group by flat-name prefix, for the list of names the page sends.
export function paramSections(patch) {
  const out = [];
  const count = Math.min(8, Array.isArray(patch.oscs) ? patch.oscs.length : 0);
  for (let i = 0; i < count; i++) {
    out.push([`osc${i + 1}`, [switchRow('on', 'On')]]);
    for (const [, rows] of oscSections(i + 1)) out.push([`osc${i + 1}`, rows]);
  }
  for (let n = 1; n <= 2; n++) {
    out.push([`noise${n}`, [switchRow('on', 'On')]]);
    for (const [, rows] of noiseSections()) out.push([`noise${n}`, rows]);
  }
  return out;
}
