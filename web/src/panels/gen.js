// The ambient generator panel: on, play and the host's transport and tempo, the seed, the
// key it plays in, volume, mood and reverb length, the options, the MIDI tile and the mix of
// the eleven layers. Like the classical panel, the page keeps the settings and sends them
// whole after every change, and learns what plays from the meter poll.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { rebuildPanel } from '../app-hooks.js';
import { readSetting } from '../settings.js';
import { getCurrentPatch } from '../patch-sync.js';
import { setHelp } from '../help.js';
import { translate, textKeys } from '../i18n.js';
import { onMeters } from '../audio-panels.js';
import {
  buildKnob, buildFader, buildVuMeter, buildSectionKey, buildHardwareKey, buildSelectField, buildLampButton,
  buildCluster, buildRow,
} from '../controls.js';
import { panelGroup } from './kit.js';
import { clampSeed } from './seed.js';
import {
  GEN_LAYERS, GEN_STORE_KEY, GEN_DEFAULT_MIX, MIX_KEYS, defaultGenSettings, loadGenSettings, genKeyLines, meterFromDb,
} from './gen-settings.js';
import { makePlayerSaver } from './player-save.js';
import { buildSeedCluster, buildTempoCluster } from './player-fields.js';
import { buildMidiTile } from './midi-tile.js';
import { openPatchPicker } from './patch-picker.js';
import { h } from '../dom.js';

// The ratios are signs, shown as they are in every language.
const RATIOS = [[0.25, '¼×'], [0.5, '½×'], [1, '1×'], [2, '2×'], [4, '4×']].map(([v, t]) => [v, t, undefined, true]);
const EVERY = [0, 1, 2, 3, 5, 10, 15, 20, 30, 60];
const MIDI_MINUTES = [1, 3, 5, 10];
export const FADER_AUDITION_MS = 250;
export const REVERB_AUDITION_MS = 450;
const REVERB_LAYER = 10;

const TIPS = textKeys({
  play: 'Play / pause the music without the DAW: pause holds the bar, Play resumes it',
  syncDaw: 'Start and stop with the DAW’s transport (in the app: MIDI Start, Continue and Stop). Under a DAW the music is placed at the song position, so bar 17 always plays the same.',
  syncTempo: 'Count in the DAW’s tempo (in the app: the ARP’s Tempo, or the MIDI clock) instead of the seed’s own',
  ratio: 'Beats of the music per tempo beat. The generator’s own tempos run from 46 to 85 BPM, so ½× suits a song at 92 to 170 BPM.',
  seed: 'The seed: the same number always gives the same music',
  random: 'A new random seed',
  every: 'Roll a new random seed by itself, every so many minutes while it plays',
  key: 'The key this seed plays in, in US and in French notation. The keyboard does not change it.',
  volume: 'The music’s own volume',
  mood: 'How the music feels: 0 is calm; higher values open the filters and thicken the bells and plucks, and above 75 % a heartbeat comes in',
  revMs: 'The music reverb’s length',
  light: 'Light: only two of drone, metal, plucks and voices play, chosen by the seed, for less processor load',
  sea: 'Sea waves under the music (on the Wind fader)',
  reset: 'All layers back to their own balance: levels, mutes, reverb sends, reverb length, Light and Sea',
  midi: 'Drag the music into your DAW: a track per layer (pads, voices, bass, plucks, glass, metal, bells) at the seed’s tempo, from its first beat. The mixer’s mutes apply.',
  send: 'Send to reverb: on / off',
  mute: 'Mute',
});

// The page's state of the generator, kept across rebuilds: the settings as read at the
// page's start and the playing flag (memory only).
const state = {
  settings: loadGenSettings(readSetting(GEN_STORE_KEY, null)),
  playing: false,
};

export function resetGenStateForTests() {
  state.settings = loadGenSettings(readSetting(GEN_STORE_KEY, null));
  state.playing = false;
}

const saver = makePlayerSaver({ storeKey: GEN_STORE_KEY, command: 'gen_set', settings: () => state.settings });

const audition = (layer) => { invokeCommand('gen_audition', { layer }).catch(() => {}); };

// One timer per layer: the audition follows the last of a run of moves.
const auditionTimers = new Map();
function auditionLater(layer, ms) {
  clearTimeout(auditionTimers.get(layer));
  auditionTimers.set(layer, setTimeout(() => { auditionTimers.delete(layer); audition(layer); }, ms));
}

export function buildGenGroup() {
  const s = state.settings;
  const { el: group, body } = panelGroup('gen', 'Ambient generator', 'genmusic', 'gen-group');
  const save = () => saver.save();
  const status = (err) => showStatus(String(err));
  const repaints = [];
  const repaintAll = () => { for (const r of repaints) r(); };

  // ---- transport
  const transport = buildCluster('Transport');
  const onKey = buildSectionKey({ label: 'On', on: s.on, onChange(on) { s.on = on; save(); } });
  repaints.push(() => onKey.setOn(s.on));
  const play = buildHardwareKey({ label: '▶', glyph: true, title: TIPS.play, onClick() {
    state.playing = !state.playing;
    if (state.playing && !s.on) { s.on = true; repaintAll(); save(); }
    invokeCommand('gen_play', { play: state.playing }).catch(status);
    paintPlay();
  } });
  play.classList.add('gen-play');
  const paintPlay = () => { play.setLabel(textKeys(state.playing ? '❚❚' : '▶')); play.setOn(state.playing); };
  paintPlay();
  const syncDaw = buildHardwareKey({ label: 'Sync with DAW', led: 'amber', title: TIPS.syncDaw, on: s.syncDaw,
    onClick() {
      s.syncDaw = !s.syncDaw;
      if (s.syncDaw) s.on = true;
      repaintAll();
      save();
    } });
  repaints.push(() => syncDaw.setOn(s.syncDaw));
  transport.body.append(buildRow(onKey, play, syncDaw));

  // ---- tempo
  const { tempo } = buildTempoCluster(s, RATIOS, TIPS, save);

  // ---- seed
  const { seedBox, seedField } = buildSeedCluster(s, 'gen-seed', TIPS, EVERY, save);

  // ---- key
  const keyBox = h('div', 'gen-key');
  setHelp(keyBox, TIPS.key);
  const keyLines = [h('div', 'gen-key-us'), h('div', 'gen-key-fr'), h('div', 'gen-key-bpm')];
  keyBox.append(...keyLines);

  // ---- levels and options
  const levels = buildCluster('Levels');
  const pct = (v) => `${Math.round(v)} %`;
  const volume = buildKnob({ label: 'Volume', range: { min: 0, max: 100, step: 1 }, value: s.volume, format: pct,
    hint: TIPS.volume, size: 'sm', onChange(v) { s.volume = v; save(); } });
  const mood = buildKnob({ label: 'Mood', range: { min: 0, max: 100, step: 1 }, value: s.mood, format: pct,
    hint: TIPS.mood, size: 'sm', onChange(v) { s.mood = v; save(); } });
  const revMs = buildKnob({ label: 'Reverb length', range: { min: 500, max: 12000, step: 500 }, value: s.revMs,
    format: (v) => `${(Math.round(v / 500) * 0.5).toFixed(1)} s`, hint: TIPS.revMs, size: 'sm',
    onChange(v) {
      s.revMs = Math.round(v / 500) * 500;
      save();
      auditionLater(REVERB_LAYER, REVERB_AUDITION_MS);
    } });
  revMs.classList.add('gen-revms');
  levels.body.append(buildRow(volume, mood, revMs));

  const options = buildCluster('Options');
  const optionKey = (label, key, title) => {
    const k = buildHardwareKey({ label, led: 'green', title, on: s[key],
      onClick() { s[key] = !s[key]; k.setOn(s[key]); save(); } });
    k.classList.add(`gen-${key}`);
    return k;
  };
  const reset = buildLampButton('Reset mix', 'amber', 'gen-reset');
  setHelp(reset, TIPS.reset);
  reset.addEventListener('click', () => {
    const d = defaultGenSettings();
    for (const k of MIX_KEYS) s[k] = d[k];
    saver.saveNow();
    const patch = getCurrentPatch();
    if (patch) rebuildPanel(patch);
  });
  options.body.append(buildRow(optionKey(textKeys('Light'), 'light', TIPS.light), optionKey(textKeys('Sea'), 'sea', TIPS.sea), reset));

  const midi = buildMidiTile({ kind: 'gen', lengths: MIDI_MINUTES.map((n) => [n, textKeys('{n} min'), { n }]),
    defaultLength: 3, title: TIPS.midi });

  // ---- mix
  const mix = buildCluster('Mix (volume of each layer)');
  const stripsRow = h('div', 'gen-strips');
  const strips = GEN_LAYERS.map((layer, i) => buildStrip(layer, i));
  stripsRow.append(...strips.map((x) => x.el));
  mix.body.append(stripsRow);

  function buildStrip(layer, i) {
    const el = h('div', 'gen-strip');
    el.dataset.layer = layer.key;
    const name = translate(layer.long);
    const tip = (f) => setHelp(f, '{name}: {n} % of the generator’s own balance', { name, n: Math.round(s.mix[i]) });
    const fader = buildFader({ range: { min: 0, max: 300, step: 10 }, value: s.mix[i], dblDefault: GEN_DEFAULT_MIX[i],
      onChange(v) {
        s.mix[i] = Math.round(v / 10) * 10;
        tip(fader);
        save();
        auditionLater(i, FADER_AUDITION_MS);
      } });
    tip(fader);
    const levelsBox = h('div', 'gen-strip-levels');
    levelsBox.append(fader);
    const meter = layer.meter ? buildVuMeter() : null;
    if (meter) levelsBox.append(meter.el);
    const send = buildHardwareKey({ label: '', small: true, title: TIPS.send, onClick() {
      s.norev[i] = !s.norev[i];
      paint();
      save();
      if (!s.norev[i]) audition(i);
    } });
    send.classList.add('gen-send');
    send.hidden = !layer.send;
    const mute = buildHardwareKey({ label: 'M', small: true, title: TIPS.mute, onClick() {
      s.mute[i] = !s.mute[i];
      paint();
      save();
      if (!s.mute[i]) audition(i);
    } });
    mute.classList.add('gen-mute');
    const row = buildRow(send, mute);
    let patchKey = null;
    if (layer.patch) {
      patchKey = buildHardwareKey({ label: '', small: true, onClick() {
        openPatchPicker({ title: 'Sound for {name}', name: translate(layer.strip), value: s.patches[i],
          apply(v) { s.patches[i] = v; paint(); save(); } });
      } });
      patchKey.classList.add('gen-patch');
    }
    const label = h('div', 'gen-strip-name', translate(layer.strip));
    setHelp(label, layer.long);
    el.append(levelsBox, row, patchKey ?? h('div', 'gen-patch-none'), label);
    function paint() {
      send.querySelector('.hw-key-label').textContent = s.norev[i] ? '∅' : '≋';
      send.setOn(!s.norev[i]);
      mute.setOn(s.mute[i]);
      el.classList.toggle('muted', s.mute[i]);
      if (patchKey) {
        const has = typeof s.patches[i] === 'string' && s.patches[i] !== '';
        patchKey.querySelector('.hw-key-label').textContent = has ? '♪' : '…';
        const file = has ? s.patches[i].split(/[\\/]/).pop().replace(/\.[^.]*$/, '') : '';
        setHelp(patchKey, has ? '{name}: {patch} — click to choose another sound'
          : '{name}: built-in sound — click to play it with a Moravox patch', { name, patch: file });
      }
    }
    paint();
    return { el, meter };
  }

  onMeters((reply) => {
    if (!group.isConnected) return group.dataset.mounted !== '1';
    group.dataset.mounted = '1';
    const st = reply?.gen;
    if (!st || typeof st !== 'object') return true;
    const lines = genKeyLines(st);
    lines.forEach((text, k) => { keyLines[k].textContent = text; });
    const playing = st.playing === true;
    keyBox.classList.toggle('playing', playing);
    keyBox.classList.toggle('tick', playing && Math.trunc(Number(st.beat) || 0) % 2 === 0);
    if (playing && s.autoMinutes > 0 && Number.isInteger(st.seed) && st.seed !== s.seed) {
      s.seed = clampSeed(st.seed);
      seedField.value = String(s.seed);
      saver.saveNow();
    }
    const lv = Array.isArray(st.levels) ? st.levels : [];
    strips.forEach((x, i) => x.meter?.setLevel(meterFromDb(lv[i])));
    return true;
  });

  const top = h('div', 'gen-top');
  top.append(transport.el, tempo.el, midi);
  const middle = h('div', 'gen-middle');
  middle.append(seedBox.el, keyBox);
  const lower = h('div', 'gen-middle');
  lower.append(levels.el, options.el);
  body.append(top, middle, lower, mix.el);

  invokeCommand('gen_set', { settings: structuredClone(s) }).catch(() => {});
  invokeCommand('gen_play', { play: state.playing }).catch(() => {});
  return group;
}
