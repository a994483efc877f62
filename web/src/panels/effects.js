// The fifteen effect groups, each from its table: the switch in the title, then the
// effect's controls. An effect that is off is shown folded without the fold being
// stored; switching it on brings back its stored fold. The drum box is never folded by
// its switch, and tells the page ("drum-map") whether it plays the General MIDI map.
import { buildLoadIrKey } from '../sources/ir-key.js';
import {
  knob, switchRow, toggleRow, wordRow, choiceRow, buildSection, panelGroup, addStyleToggle, cap,
} from './kit.js';
import { h } from '../dom.js';
import { buildSectionKey, controlRegistry } from '../controls.js';
import { sendParam, sendTextParam, getCurrentPatch } from '../patch-sync.js';
import { readSetting } from '../settings.js';
import { translate, textKeys } from '../i18n.js';
import { setHelp } from '../help.js';
import {
  CHORUS_MODES, ROTARY_MODES, WAH_MODES, DELAY_PANS, ECHO_SIDES, AMP_PEDALS, AMP_MODELS, AMP_CABS, REVERB_TYPES,
} from './words.js';
import { SYNC_DIVISIONS, divisionChoices } from './divisions.js';

const pct = (field, label = 'Mix') => knob(field, label, 0, 100, { format: 'pct' });
const divisions = divisionChoices(SYNC_DIVISIONS);

// key, title, the switch's field, the sections of rows (fields of `fx`).
export const EFFECTS = [
  ['drumbox', textKeys('Vovizozer'), 'drumboxEnabled', [
    ['', [toggleRow('drumboxMulti', 'Multi'), toggleRow('drumboxVariation', 'Variation'),
      toggleRow('drumboxMidiTempo', 'MIDI tempo'), toggleRow('drumboxMidiGm', 'GM drums'),
      knob('drumboxVolume', 'Volume', 0, 4), knob('drumboxTone', 'Tone', 0, 1), knob('drumboxDrift', 'Drift', 0, 1.5)]],
  ]],
  ['amp', textKeys('Guitar Rig'), 'ampOn', [
    [textKeys('Pedal'), [wordRow('ampPedal', 'Pedal', AMP_PEDALS), knob('ampPedalDrive', 'Drive', 0, 128),
      knob('ampPedalTone', 'Tone', -63, 63), knob('ampPedalLevel', 'Level', -36, 24)]],
    [textKeys('Amp'), [wordRow('ampModel', 'Model', AMP_MODELS), knob('ampDrive', 'Drive', 0, 128), knob('ampBass', 'Bass', -63, 63),
      knob('ampMid', 'Mid', -63, 63), knob('ampTreble', 'Treble', -63, 63), knob('ampPresence', 'Presence', -63, 63),
      knob('ampDepth', 'Depth', 0, 128), knob('ampMaster', 'Master', 0, 128), knob('ampSag', 'Sag', 0, 128),
      knob('ampGate', 'Gate', 0, 128), toggleRow('ampCascade', 'Cascade')]],
    [textKeys('Cabinet'), [wordRow('ampCab', 'Cabinet', AMP_CABS), knob('ampSpeaker', 'Speaker', 0, 128),
      knob('ampOut', 'Output', -36, 24), pct('ampMix')]],
  ]],
  ['chorus', textKeys('Chorus'), 'chorusOn', [
    ['', [wordRow('chorusMode', 'Mode', CHORUS_MODES), knob('chorusRate', 'Rate', 0.02, 10, { format: 'hz' }),
      knob('chorusDepth', 'Depth', 0, 128), knob('chorusOffset', 'Offset', -180, 180),
      knob('chorusFeedback', 'Feedback', -63, 63), pct('chorusMix')]],
  ]],
  ['flanger', textKeys('Flanger'), 'flangerOn', [
    ['', [knob('flangerRate', 'Rate', 0.02, 10, { format: 'hz' }), knob('flangerDepth', 'Depth', 0, 128),
      knob('flangerOffset', 'Offset', -180, 180), knob('flangerFeedback', 'Feedback', -63, 63), pct('flangerMix')]],
  ]],
  ['phaser', textKeys('Phaser'), 'phaserOn', [
    ['', [knob('phaserRate', 'Rate', 0.02, 10, { format: 'hz' }), knob('phaserDepth', 'Depth', 0, 128),
      knob('phaserOffset', 'Offset', -180, 180), knob('phaserFeedback', 'Feedback', -63, 63),
      knob('phaserStages', 'Stages', 2, 12, { step: 2 }), pct('phaserMix')]],
  ]],
  ['dist', textKeys('Distortion'), 'distOn', [
    ['', [knob('distDrive', 'Drive', 0, 128), knob('distTone', 'Tone', -63, 63), knob('distAsym', 'Asymmetry', 0, 128),
      knob('distCurve', 'Curve', 0, 128), knob('distOutput', 'Output', -36, 24), pct('distMix')]],
  ]],
  ['lofi', textKeys('Lo-Fi'), 'lofiOn', [
    ['', [knob('lofiBits', 'Bits', 1, 16), knob('lofiRate', 'Rate', 500, 48000, { format: 'hz' }),
      knob('lofiTone', 'Tone', 500, 20000, { format: 'hz' }), pct('lofiMix')]],
  ]],
  ['rotary', textKeys('Rotary'), 'rotaryOn', [
    ['', [wordRow('rotaryMode', 'Model', ROTARY_MODES), knob('rotarySpeed', 'Speed', 0, 128),
      knob('rotaryCrossover', 'Crossover', 100, 4000, { format: 'hz' }), knob('rotaryDepth', 'Depth', 0, 128),
      knob('rotaryInertia', 'Inertia', 0, 128), knob('rotarySpread', 'Spread', 0, 128), pct('rotaryMix')]],
  ]],
  ['tremolo', textKeys('Tremolo'), 'tremoloOn', [
    ['', [knob('tremoloRate', 'Rate', 0.05, 15, { format: 'hz' }), knob('tremoloDepth', 'Depth', 0, 128), pct('tremoloMix')]],
  ]],
  ['vibrato', textKeys('Vibrato'), 'vibratoOn', [
    ['', [knob('vibratoRate', 'Rate', 0.05, 15, { format: 'hz' }), knob('vibratoDepth', 'Depth', 0, 128), pct('vibratoMix')]],
  ]],
  ['wah', textKeys('Wah'), 'wahOn', [
    ['', [wordRow('wahMode', 'Mode', WAH_MODES), knob('wahRate', 'Rate', 0.05, 10, { format: 'hz' }),
      knob('wahDepth', 'Depth', 0, 3), knob('wahCutoff', 'Cutoff', 100, 8000, { format: 'hz' }), knob('wahQ', 'Q', 0.5, 10),
      pct('wahMix')]],
  ]],
  ['echo', textKeys('Echo (multitap)'), 'delayOn', [
    [textKeys('Time'), [knob('delayTime', 'Time', 0.001, 3, { format: 'time' }), switchRow('delaySync', 'Sync'),
      choiceRow('delayDiv', 'Division', divisions), switchRow('delayMidiTempo', 'MIDI tempo'),
      knob('delayTaps', 'Taps', 1, 8, { step: 1 })]],
    [textKeys('Sound'), [knob('delayFeedback', 'Feedback', 0, 128), knob('delayWetTone', 'Tone', -64, 64),
      knob('delayFeedbackTone', 'Feedback tone', 0, 128), pct('delayMix')]],
    [textKeys('Stereo'), [wordRow('delayPan', 'Pan', DELAY_PANS), knob('delayPanSpeed', 'Pan speed', 0, 128),
      toggleRow('delayPingPong', 'Ping-pong')]],
    [textKeys('Pattern'), [toggleRow('delayPattern', 'Pattern'), wordRow('delayFirst', 'First', ECHO_SIDES),
      knob('delayLeftCount', 'Left', 0, 8, { step: 1 }), choiceRow('delayLeftDiv', 'Left note', divisions),
      knob('delayRightCount', 'Right', 0, 8, { step: 1 }), choiceRow('delayRightDiv', 'Right note', divisions)]],
  ]],
  ['bbd', textKeys('BBD Delay'), 'bbdOn', [
    ['', [knob('bbdTime', 'Time', 5, 500), knob('bbdStages', 'Stages', 256, 8192, { step: 1 }),
      knob('bbdFilter', 'Filter', 600, 10000, { format: 'hz' }), toggleRow('bbdCompand', 'Compander'),
      knob('bbdFeedback', 'Feedback', 0, 128), knob('bbdModDepth', 'Mod depth', 0, 128),
      knob('bbdModRate', 'Mod rate', 0.05, 10, { format: 'hz' }), pct('bbdMix')]],
  ]],
  ['eq', textKeys('EQ'), 'eqOn', [
    [textKeys('Low'), [knob('eqLowGain', 'Gain', -24, 24), knob('eqLowFreq', 'Freq', 20, 1000, { format: 'hz' })]],
    [textKeys('Peak 1'), [knob('eqP1Gain', 'Gain', -24, 24), knob('eqP1Freq', 'Freq', 20, 8000, { format: 'hz' }), knob('eqP1Q', 'Q', 0.1, 10)]],
    [textKeys('Peak 2'), [knob('eqP2Gain', 'Gain', -24, 24), knob('eqP2Freq', 'Freq', 100, 12000, { format: 'hz' }), knob('eqP2Q', 'Q', 0.1, 10)]],
    [textKeys('Peak 3'), [knob('eqP3Gain', 'Gain', -24, 24), knob('eqP3Freq', 'Freq', 500, 16000, { format: 'hz' }), knob('eqP3Q', 'Q', 0.1, 10)]],
    [textKeys('High'), [knob('eqHighGain', 'Gain', -24, 24), knob('eqHighFreq', 'Freq', 1000, 16000, { format: 'hz' }), pct('eqMix')]],
  ]],
  ['reverb', textKeys('Reverb'), 'reverbOn', [
    ['', [wordRow('reverbType', 'Type', REVERB_TYPES), knob('reverbPredelay', 'Pre-delay', 0.5, 250),
      knob('reverbTime', 'Time', 0.12, 90, { format: 'time' }), knob('reverbSize', 'Size', 0, 128),
      knob('reverbDiffusion', 'Diffusion', 0, 128), knob('reverbDensity', 'Density', 0, 128),
      knob('reverbErLevel', 'Early', 0, 128), knob('reverbModDepth', 'Mod depth', 0, 128),
      knob('reverbModRate', 'Mod rate', 0.05, 8, { format: 'hz' }), knob('reverbWidth', 'Width', 0, 128),
      knob('reverbTone', 'Tone', -64, 64), knob('reverbHiDamp', 'High damp', 0, 128),
      knob('reverbLoDamp', 'Low damp', 0, 128), pct('reverbMix'),
      knob('reverbShimmerPitch', 'Shimmer', -24, 24, { step: 1 }), toggleRow('reverbShimmerFat', 'Fat shimmer')]],
  ]],
];

// True exactly while the drum box runs and plays the General MIDI key map.
export function sendDrumMap(fx) {
  const on = !!fx?.drumboxEnabled && !!fx?.drumboxMidiGm;
  window.dispatchEvent(new CustomEvent('drum-map', { detail: on }));
  return on;
}

function setFold(el, key, on) {
  if (!on && key !== 'drumbox') el.classList.add('folded');
  else el.classList.toggle('folded', readSetting(`fold:fx-${key}`, false) === true);
}

function rhythmButtons(fx, onPlay) {
  const box = h('div', 'fx-cluster hw-cluster drum-rhythms');
  box.append(h('div', 'hw-cluster-label', translate('Rhythms')));
  const body = h('div', 'hw-cluster-body');
  let mask = Number(fx.drumboxButtons) >>> 0 & 0xffff;
  const keys = [];
  const paint = () => keys.forEach((k, i) => k.classList.toggle('on', ((mask >> i) & 1) === 1));
  for (let i = 0; i < 16; i++) {
    const k = h('button', 'drum-rhythm', String(i + 1));
    k.type = 'button';
    k.dataset.param = 'fxDrumboxButtons';
    k.dataset.send = 'param';
    k.dataset.kind = 'switch';
    k.setAttribute('data-learn', 'fxDrumboxButtons');
    setHelp(k, 'Rhythm {n}', { n: i + 1 });
    k.addEventListener('click', () => {
      const multi = getCurrentPatch()?.fx?.drumboxMulti ?? fx.drumboxMulti;
      mask = multi ? (mask ^ (1 << i)) : (mask === 1 << i ? 0 : 1 << i);
      paint();
      sendParam('fxDrumboxButtons', mask);
      if (mask) onPlay();
    });
    keys.push(k);
    body.append(k);
  }
  controlRegistry.set('fxDrumboxButtons', (v) => { mask = Number(v) >>> 0 & 0xffff; paint(); }, box);
  paint();
  box.append(body);
  return box;
}

function buildEffect(patch, [key, title, onField, sections]) {
  const fx = patch.fx && typeof patch.fx === 'object' ? patch.fx : {};
  const { el, body } = panelGroup(key, title, `fx-${key}`, `fx-mod fx-mod-${key}`);
  const onName = `fx${cap(onField)}`;
  const h3 = el.querySelector(':scope > h3');
  const power = buildSectionKey({ on: !!fx[onField], label: title, param: onName, title: 'Switch this effect on or off',
    onChange: (on) => {
      fx[onField] = on;
      sendTextParam(onName, on ? 'on' : 'off');
      setFold(el, key, on);
      if (key === 'drumbox') sendDrumMap(fx);
    } });
  power.dataset.param = onName;
  power.dataset.send = 'text';
  power.dataset.kind = 'toggle';
  controlRegistry.set(onName, (v) => { power.setOn(v === true || v === 'on' || Number(v) > 0.5); }, power);
  h3?.append(power);
  addStyleToggle(el, key);
  for (const [label, rows] of sections) {
    const shaped = key === 'drumbox'
      ? rows.map((r) => (r.field === 'drumboxMidiGm' || r.field === 'drumboxMulti'
        ? { ...r, onChange: (on) => { fx[r.field] = on; if (r.field === 'drumboxMidiGm') sendDrumMap(fx); } } : r))
      : rows;
    body.append(buildSection(label, 'fx', fx, shaped, '', key));
  }
  if (key === 'amp') body.querySelector('[data-param="fxAmpCab"]')?.after(buildLoadIrKey(() => el));
  if (key === 'drumbox') {
    // Choosing a rhythm starts the drum box when it stands still.
    body.append(rhythmButtons(fx, () => {
      if (!fx.drumboxEnabled) power.click();
    }));
  }
  setFold(el, key, !!fx[onField]);
  return [key, el];
}

export function buildEffectGroups(patch) {
  const groups = EFFECTS.map((e) => buildEffect(patch, e));
  sendDrumMap(patch.fx);
  return groups;
}

export function paramSections() {
  const out = [];
  for (const [, , onField, sections] of EFFECTS) {
    out.push(['fx', [toggleRow(onField, 'On')]]);
    for (const [, rows] of sections) out.push(['fx', rows]);
  }
  out.push(['fx', [knob('drumboxButtons', 'Rhythms', 0, 65535, { step: 1 })]]);
  return out;
}
