// The classical composer panel: style, ensemble, sound and seed, the transport, what plays
// now, the scrolling score and the mix of the ten orchestra sections. The page keeps the
// settings itself and sends them whole after every change; what plays comes from the
// meter poll.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { readSetting } from '../settings.js';
import { setHelp } from '../help.js';
import { translate, textKeys } from '../i18n.js';
import { onMeters } from '../audio-panels.js';
import {
  buildKnob, buildFader, buildPan, buildVuMeter, buildSectionKey, buildSquareSwitch, buildHardwareKey,
  buildSelectField, buildLampButton, buildCluster, buildRow,
} from '../controls.js';
import { panelGroup } from './kit.js';
import { buildSoundSelector } from '../sources/sound-selector.js';
import {
  CLS_SECTIONS, CLS_STORE_KEY, DEFAULT_MIX, clampSeed, loadClsSettings, sectionSilenced,
} from './cls-settings.js';
import { makePlayerSaver } from './player-save.js';
import { buildSeedCluster, buildTempoCluster } from './player-fields.js';
import { buildMidiTile } from './midi-tile.js';
import { openPatchPicker } from './patch-picker.js';
import { keyLines, movementLine, chordLine } from './cls-notation.js';
import { buildScoreView } from './cls-score.js';
import { h } from '../dom.js';

const STYLES = textKeys([[0, 'Baroque'], [1, 'Classical'], [2, 'Romantic'], [3, 'Cinematic']]);
const ENSEMBLES = textKeys([[0, 'Orchestra'], [1, 'Piano solo'], [2, 'Piano concerto']]);
// The ratios are signs, shown as they are in every language.
const RATIOS = [[0.5, '½×', undefined, true], [1, '1×', undefined, true], [2, '2×', undefined, true]];
const EVERY = [0, 2, 3, 5, 10, 15, 20, 30, 60];
const MIDI_LENGTHS = textKeys([[1, '1 movement'], [2, '2 movements'], [3, '3 movements']]);

const TIPS = textKeys({
  syncDaw: 'Start and stop with the DAW’s transport (in the app: MIDI Start, Continue and Stop). Under a DAW the piece is placed at the song position, so bar 17 always plays the same.',
  style: 'The style the orchestra writes in. The seed decides the rest: the mood, the key, the form, the harmony, the themes.',
  ensemble: 'Who plays: the orchestra, the piano alone (written for two hands), or a piano concerto, the soloist answering the orchestra.',
  syncTempo: 'Play at the DAW’s tempo (in the app: the ARP’s Tempo, or the MIDI clock) instead of the movement’s own. The ritardandos are left out so the bars stay on the grid.',
  ratio: 'Quarter notes of the music per DAW beat',
  seed: 'The seed: the same number always gives the same piece',
  random: 'A new random seed',
  every: 'Roll a new random seed by itself, every so many minutes while it plays (at the end of the phrase playing)',
  now: 'The key in US and in French notation, the movement, the section and the chord playing now. The keyboard does not change them.',
  volume: 'The orchestra’s volume',
  hall: 'The concert hall: how much of the room you hear',
  hallOn: 'Hall reverb on/off',
  mute: 'Mute: silence this section',
  solo: 'Solo: hear this section alone (press again to hear them all)',
  play: 'Play / pause: pause holds the bar and Play resumes it. The ⏹ key goes back to the top.',
  rewind: 'Rewind one bar (works paused too)',
  stop: 'Stop: back to the first bar of the movement (pause holds the bar instead)',
  forward: 'Forward one bar (works paused too)',
  midi: 'Drag the score into your DAW: one track per instrument, with the tempo changes, the time and key signatures and a marker at each section. From the movement playing (or the first).',
  defaults: 'The Default Orchestra’s own balance: all ten sections back to their default levels, mute and solo cleared',
});

// The page's state of the composer, kept across rebuilds of the panel: the settings as
// read at the page's start, the playing flag (memory only) and the score requests.
const state = {
  settings: loadClsSettings(readSetting(CLS_STORE_KEY, null)),
  playing: false,
  scoreKey: null,
  scoreWaiting: false,
  score: null,      // the last `cls_score` answer
  view: null,       // the score view of the panel built last
};

// For tests: the settings as the store holds them now, and a fresh page state.
export function resetClsStateForTests() {
  state.settings = loadClsSettings(readSetting(CLS_STORE_KEY, null));
  state.playing = false;
  state.scoreKey = null;
  state.scoreWaiting = false;
  state.score = null;
  state.view = null;
}
export const clsState = () => state;

function requestScore(seed, style, ensemble, movement) {
  if (![seed, style, ensemble, movement].every((v) => Number.isInteger(v) && v >= 0)) return;
  const key = `${seed}:${style}:${ensemble}:${movement}`;
  if (key === state.scoreKey || state.scoreWaiting) return;
  state.scoreKey = key;
  state.scoreWaiting = true;
  invokeCommand('cls_score', { seed, style, ensemble, movement }).then((reply) => {
    state.score = reply;
    state.view?.setScore(reply);
  }, () => {
    if (state.scoreKey === key) state.scoreKey = null;
  }).finally(() => { state.scoreWaiting = false; });
}

// A change of the settings asks for the first movement of a new piece; the same piece
// keeps the movement it shows.
function requestScoreOfSettings() {
  const s = state.settings;
  const piece = `${s.seed}:${s.style}:${s.ensemble}:`;
  if (state.scoreKey?.startsWith(piece)) return;
  requestScore(s.seed, s.style, s.ensemble, 0);
}

const saver = makePlayerSaver({
  storeKey: CLS_STORE_KEY,
  command: 'cls_set',
  settings: () => state.settings,
  before: requestScoreOfSettings,
});

const patchLabel = (path) => {
  if (typeof path !== 'string' || !path) return '';
  const file = path.split(/[\\/]/).pop();
  const dot = file.lastIndexOf('.');
  return dot > 0 ? file.slice(0, dot) : file;
};

export function buildClsGroup() {
  const s = state.settings;
  const { el: group, body } = panelGroup('cls', 'Classical composer', 'clsmusic', 'cls-group');
  const save = () => saver.save();
  const status = (err) => showStatus(String(err));
  const repaints = [];
  const repaintAll = () => { for (const r of repaints) r(); };

  // ---- transport
  const transport = buildCluster('Transport');
  const onKey = buildSectionKey({ label: 'On', on: s.on, onChange(on) { s.on = on; save(); } });
  repaints.push(() => onKey.setOn(s.on));
  const glyphKey = (label, title, onClick) => buildHardwareKey({ label, title, glyph: true, onClick });
  const rewind = glyphKey(textKeys('⏪'), TIPS.rewind, () => invokeCommand('cls_seek', { bars: -1 }).catch(status));
  const play = glyphKey('▶', TIPS.play, pressPlay);
  play.classList.add('cls-play');
  const stop = glyphKey(textKeys('⏹'), TIPS.stop, () => invokeCommand('cls_stop').catch(status));
  const forward = glyphKey(textKeys('⏩'), TIPS.forward, () => invokeCommand('cls_seek', { bars: 1 }).catch(status));
  const syncDaw = buildHardwareKey({ label: 'Sync with DAW', led: 'amber', title: TIPS.syncDaw, on: s.syncDaw,
    onClick() {
      s.syncDaw = !s.syncDaw;
      if (s.syncDaw) s.on = true;
      repaintAll();
      save();
    } });
  repaints.push(() => syncDaw.setOn(s.syncDaw));
  transport.body.append(buildRow(onKey, rewind, play, stop, forward), buildRow(syncDaw));

  const midi = buildMidiTile({ kind: 'cls', lengths: MIDI_LENGTHS, defaultLength: 1, title: TIPS.midi });

  // ---- style, ensemble, sound
  const piece = buildCluster('Style & ensemble');
  const styleSel = buildSelectField('Style', STYLES, s.style, (v) => { s.style = Number(v); save(); });
  setHelp(styleSel.select, TIPS.style);
  const ensembleSel = buildSelectField('Ensemble', ENSEMBLES, s.ensemble, (v) => { s.ensemble = Number(v); save(); });
  setHelp(ensembleSel.select, TIPS.ensemble);
  const selector = buildSoundSelector({
    settings: s,
    sendSettings: () => { repaintAll(); save(); },
    isPlaying: () => state.playing,
    onStarted: () => { state.playing = true; paintPlay(); },
  });
  piece.body.append(buildRow(styleSel, ensembleSel), selector.el);

  // ---- tempo
  const { tempo } = buildTempoCluster(s, RATIOS, TIPS, save);

  // ---- seed
  const { seedBox, seedField } = buildSeedCluster(s, 'cls-seed', TIPS, EVERY, save);
  repaints.push(() => { if (document.activeElement !== seedField) seedField.value = String(s.seed); });

  // ---- now playing
  const now = h('div', 'cls-now');
  setHelp(now, TIPS.now);
  const keyUs = h('div', 'cls-now-key');
  const keyFr = h('div', 'cls-now-key cls-now-fr');
  const movement = h('div', 'cls-now-movement');
  const chord = h('div', 'cls-now-chord');
  now.append(keyUs, keyFr, movement, chord);

  // ---- levels
  const levels = buildCluster('Levels');
  const pct = (v) => `${Math.round(v)} %`;
  const volume = buildKnob({ label: 'Volume', range: { min: 0, max: 100, step: 1 }, value: s.volume, format: pct,
    hint: TIPS.volume, size: 'sm', onChange(v) { s.volume = v; save(); } });
  const hall = buildKnob({ label: 'Hall', range: { min: 0, max: 200, step: 5 }, value: s.reverb, format: pct,
    hint: TIPS.hall, size: 'sm', onChange(v) { s.reverb = v; paintHall(); save(); } });
  const hallOn = buildSquareSwitch({ on: s.reverbOn, title: TIPS.hallOn,
    onChange(on) { s.reverbOn = on; paintHall(); save(); } });
  function paintHall() { hall.classList.toggle('unlit', !(s.reverb > 0 && s.reverbOn)); }
  paintHall();
  levels.body.append(buildRow(volume, hall, hallOn));

  // ---- score
  const view = buildScoreView({ isPlaying: () => state.playing });
  state.view = view;
  if (state.score) view.setScore(state.score);
  view.start();

  // ---- orchestra
  const orchestra = buildCluster('Orchestra (volume of each section)');
  const stripsRow = h('div', 'cls-strips');
  const strips = CLS_SECTIONS.map((sec, i) => buildStrip(sec, i));
  stripsRow.append(...strips.map((x) => x.el));
  const defaults = buildLampButton('Default', 'amber', 'cls-default');
  setHelp(defaults, TIPS.defaults);
  defaults.addEventListener('click', () => {
    s.mix = [...DEFAULT_MIX];
    s.mute = s.mute.map(() => false);
    s.solo = s.solo.map(() => false);
    s.pan = s.pan.map(() => 0.5);
    for (const x of strips) x.repaint();
    save();
  });
  orchestra.body.append(stripsRow, buildRow(defaults));

  function buildStrip(sec, i) {
    const el = h('div', 'cls-strip');
    el.dataset.section = sec.key;
    const name = translate(sec.long);
    const meter = buildVuMeter();
    // The fader and the pan bar take their values when built: the Default key builds them again.
    const makeFader = () => {
      const f = buildFader({ range: { min: 0, max: 200, step: 5 }, value: s.mix[i], dblDefault: DEFAULT_MIX[i],
        onChange(v) { s.mix[i] = Math.round(v / 5) * 5; tip(f); save(); } });
      const tip = (x) => setHelp(x, '{name}: {n} %', { name, n: Math.round(s.mix[i]) });
      tip(f);
      return f;
    };
    const makePan = () => {
      const p = buildPan({ value: s.pan[i], onChange(v) { s.pan[i] = v; save(); } });
      // The bar itself: the pan control keeps its value as its own help.
      setHelp(p.querySelector('.pan-bar'), '{name}: where it sits on the stage — double-click to recentre', { name });
      return p;
    };
    let fader = makeFader();
    let pan = makePan();
    const mute = buildHardwareKey({ label: 'M', small: true, title: TIPS.mute,
      onClick() { s.mute[i] = !s.mute[i]; paintKeys(); save(); } });
    mute.classList.add('cls-mute');
    const solo = buildHardwareKey({ label: 'S', small: true, title: TIPS.solo,
      onClick() { s.solo[i] = !s.solo[i]; paintKeys(); save(); } });
    solo.classList.add('cls-solo');
    const patchKey = buildHardwareKey({ label: '', small: true, onClick() {
      openPatchPicker({ title: 'Sound for {name}', name: translate(sec.strip), value: s.patches[i],
        apply(v) { s.patches[i] = v; paintPatch(); save(); } });
    } });
    patchKey.classList.add('cls-patch');
    const label = h('div', 'cls-strip-name');
    const chip = h('span', 'cls-chip');
    chip.style.background = sec.colour;
    label.append(chip, h('span', '', translate(sec.strip)));
    const levelsBox = h('div', 'cls-strip-levels');
    levelsBox.append(fader, meter.el);
    el.append(levelsBox, pan, buildRow(mute, solo), patchKey, label);
    function paintPatch() {
      const file = patchLabel(s.patches[i]);
      // A file's name is shown as it is, never as a text to translate.
      patchKey.querySelector('.hw-key-label').textContent = file || translate('Browse');
      setHelp(patchKey, file
        ? '{name}: {patch} — click to choose another sound'
        : '{name}: built-in sound — click to play it with a Moravox patch', { name, patch: file });
    }
    function paintOwn() {
      mute.setOn(s.mute[i]);
      solo.setOn(s.solo[i]);
      el.classList.toggle('muted', sectionSilenced(s, i));
    }
    paintPatch();
    return {
      el,
      meter,
      paintOwn,
      repaint() {
        const f = makeFader();
        fader.replaceWith(f);
        fader = f;
        const p = makePan();
        pan.replaceWith(p);
        pan = p;
        paintOwn();
      },
    };
  }
  function paintKeys() { for (const x of strips) x.paintOwn(); }
  for (const x of strips) x.paintOwn();

  function paintPlay() {
    const awaiting = selector.isAwaiting();
    play.setLabel(textKeys(state.playing ? '❚❚' : awaiting ? '…' : '▶'));
    play.setOn(state.playing);
    play.classList.toggle('waiting', !selector.isReady() && !state.playing);
  }
  function pressPlay() {
    if (!state.playing && !selector.requestPlay()) { paintPlay(); return; }
    state.playing = !state.playing;
    if (state.playing && !s.on) { s.on = true; repaintAll(); save(); }
    invokeCommand('cls_play', { play: state.playing }).catch(status);
    paintPlay();
  }
  paintPlay();

  function paintNow(st) {
    const playing = st.playing === true;
    const [us, fr] = keyLines(st, playing);
    keyUs.textContent = us;
    keyFr.textContent = fr;
    movement.textContent = movementLine(st, playing);
    chord.textContent = chordLine(st, playing);
    now.classList.toggle('playing', playing);
    now.classList.toggle('tick', playing && Math.trunc(Number(st.bar) || 0) % 2 === 0);
  }

  onMeters((reply) => {
    if (!group.isConnected) return group.dataset.mounted !== '1';
    group.dataset.mounted = '1';
    const st = reply?.cls;
    if (!st || typeof st !== 'object') return true;
    const lv = Array.isArray(st.levels) ? st.levels : [];
    strips.forEach((x, i) => x.meter.setLevel(Number(lv[i]) || 0));
    paintNow(st);
    requestScore(st.seed, st.style, st.ensemble, st.movement);
    view.moveTo(st.tick, st.playing === true);
    paintPlay();
    if (st.playing === true && s.autoMinutes > 0 && Number.isInteger(st.seed) && st.seed !== s.seed) {
      s.seed = clampSeed(st.seed);
      seedField.value = String(s.seed);
      saver.saveNow();
    }
    return true;
  });

  const top = h('div', 'cls-top');
  top.append(transport.el, midi);
  const middle = h('div', 'cls-middle');
  middle.append(piece.el, tempo.el, seedBox.el);
  const nowRow = h('div', 'cls-now-row');
  nowRow.append(now, levels.el);
  body.append(top, middle, nowRow, view.el, orchestra.el);

  invokeCommand('cls_set', { settings: structuredClone(s) }).catch(() => {});
  invokeCommand('cls_play', { play: state.playing }).catch(() => {});
  return group;
}
