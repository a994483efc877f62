// The classical composer panel's "Sound" selector: the orchestra synthesized or played
// from one of the bundled SoundFonts, the loading line fed by the meter poll, and the
// play request that waits until the orchestra is loaded. The panel mounts it and passes
// its settings object and its settings send.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { onMeters } from '../audio-panels.js';
import { setHelp } from '../help.js';
import { translate, textKeys } from '../i18n.js';
import { h as el } from '../dom.js';
import { cachedSoundFontList, readSoundFontList } from './soundfont-list.js';

const SELECTOR_TIP = textKeys('The orchestra’s sound: Moravox’s own synthesis, or one of the bundled SoundFonts, each instrument playing its own sampled preset (strings with their pizzicato and tremolo). The Browse keys still override a section.');

const fileSf3 = (f) => typeof f?.file === 'string' && /\.sf3$/i.test(f.file) && !f.error;

// [value, label, tooltip] of the choices a SoundFont list gives, "Synthesized" first.
export function soundChoices(files) {
  const usable = (Array.isArray(files) ? files : []).filter(fileSf3);
  const has = (f, words) => words.some((w) => f.file.toLowerCase().includes(w)
    || String(f.name ?? '').toLowerCase().includes(w));
  const out = [['', translate('Synthesized'), '']];
  const muse = usable.find((f) => has(f, ['musescore']));
  if (muse) out.push([muse.file, 'MuseScore', muse.file]);
  const small = usable.find((f) => has(f, ['timbres', 'small orchestra']));
  if (small) out.push([small.file, 'Small Orchestra', small.file]);
  return { choices: out, anySf3: usable.length > 0 };
}

// settings: the composer settings object ("soundSet", "on"); sendSettings: the panel's
// settings send; isPlaying: whether the composer plays now; onStarted: told when a
// waiting play request started the music.
export function buildSoundSelector({ settings, sendSettings, isPlaying = () => false, onStarted } = {}) {
  const box = el('label', 'hw-field cls-sound');
  const select = el('select', 'setting-select cls-sound-select');
  setHelp(select, SELECTOR_TIP);
  const line = el('div', 'cls-loading');
  line.hidden = true;
  box.append(select, el('span', 'hw-field-label', translate('Sound')), line);

  let ready = !settings.soundSet;
  let awaiting = false;
  let loadStart = null;

  function fill(files) {
    const { choices, anySf3 } = soundChoices(files);
    select.replaceChildren();
    for (const [value, label, tip] of choices) {
      const o = el('option', '', label);
      o.value = value;
      if (tip) o.title = tip;
      select.append(o);
    }
    const current = typeof settings.soundSet === 'string' ? settings.soundSet : '';
    if (choices.some(([v]) => v === current)) {
      select.value = current;
    } else {
      select.value = '';
      if (anySf3) { settings.soundSet = ''; sendSettings?.(); }
    }
  }

  select.addEventListener('pointerdown', () => { readSoundFontList().then(fill); });
  select.addEventListener('change', () => {
    const value = select.value;
    settings.soundSet = value;
    ready = !value;
    sendSettings?.();
    showStatus(value ? translate('Loading the orchestra from {name}…', { name: value })
      : translate('Synthesized orchestra'));
  });

  onMeters((reply) => {
    if (!box.isConnected && box.dataset.mounted === '1') return false;
    if (box.isConnected) box.dataset.mounted = '1';
    const cls = reply?.cls && typeof reply.cls === 'object' ? reply.cls : {};
    const done = Number(cls.loadDone) || 0;
    const total = Number(cls.loadTotal) || 0;
    if (total > 0) {
      if (loadStart === null) loadStart = performance.now();
      const s = ((performance.now() - loadStart) / 1000).toFixed(1);
      line.textContent = translate('Loading the orchestra… {d}/{n} ({s} s)', { d: done, n: total, s });
      line.hidden = false;
    } else {
      line.hidden = true;
      loadStart = null;
    }
    ready = cls.ready === undefined ? true : Number(cls.ready) !== 0;
    if (ready && awaiting && !isPlaying()) {
      awaiting = false;
      if (!settings.on) { settings.on = true; sendSettings?.(); }
      invokeCommand('cls_play', { play: true }).then(() => onStarted?.(), (err) => showStatus(String(err)));
    }
    return true;
  });

  cachedSoundFontList().then(fill);

  return {
    el: box,
    select,
    line,
    // The panel's play key asks first: false means the request waits for the orchestra.
    requestPlay() {
      if (!isPlaying() && settings.soundSet && !ready) {
        awaiting = true;
        showStatus(translate('The orchestra is still loading: the music starts as soon as it is ready.'));
        return false;
      }
      awaiting = false;
      return true;
    },
    isAwaiting: () => awaiting,
    isReady: () => ready,
  };
}
