// The on-screen keyboard: 37 to 88 keys with pitch and mod wheels, played by mouse
// (glissando, pressure from the height on the key) and by the computer's letter keys,
// lit by MIDI notes, labelled with drum voices while the drum box takes GM drum keys.
import { invokeCommand, isPluginMode } from './bridge.js';
import { showStatus } from './status-line.js';
import { readSetting, writeSetting } from './settings.js';
import { translate, textKeys } from './i18n.js';
import { setHelp, setHelpText } from './help.js';
import { pointerInPage, rectInPage } from './page-coords.js';
import { h } from './dom.js';

export const KEY_COUNTS = [37, 49, 61, 78, 88];

export function nearestKeyCount(n) {
  const v = Number(n);
  if (!Number.isFinite(v)) return 37;
  let best = KEY_COUNTS[0];
  for (const c of KEY_COUNTS) if (Math.abs(c - v) < Math.abs(best - v)) best = c;
  return best;
}

// First note and number of keys for an octave and a chosen count.
export function keyRange(octave, keyCount) {
  const first = octave * 12;
  const n = Math.max(12, Math.min(88, keyCount, 128 - first));
  return { first, count: n, last: first + n - 1 };
}

export const BLACK = new Set([1, 3, 6, 8, 10]);

export const COMPUTER_KEYS = {
  KeyA: 0, KeyW: 1, KeyS: 2, KeyE: 3, KeyD: 4, KeyF: 5, KeyT: 6, KeyG: 7, KeyY: 8,
  KeyH: 9, KeyU: 10, KeyJ: 11, KeyK: 12,
};

export const DRUM_VOICES = textKeys(['Bass drum', 'Snare drum', 'Low tom', 'Mid tom', 'High tom', 'Bongo',
  'Rim shot', 'Claves', 'Cowbell', 'Tambourine', 'Guiro', 'High scratch', 'Low scratch',
  'Closed hi-hat', 'Open hi-hat', 'Cymbal']);

const GM_KEYS = [[1, [35, 36]], [2, [38, 40]], [3, [41, 43, 64]], [4, [45, 47, 63]],
  [5, [48, 50, 62]], [6, [60, 61, 77]], [7, [37]], [8, [75, 76]], [9, [56]], [10, [54]],
  [11, [73, 74]], [12, [39, 69]], [13, [70]], [14, [42, 44]], [15, [46]], [16, [49, 51, 53, 55, 57]]];

export const GM_DRUM_MAP = new Map();
for (const [voice, keys] of GM_KEYS) for (const k of keys) GM_DRUM_MAP.set(k, voice);

// {key, voice} of the mapped key that plays a note, or null outside 35..81.
export function drumVoiceFor(note) {
  if (note < 35 || note > 81) return null;
  if (GM_DRUM_MAP.has(note)) return { key: note, voice: GM_DRUM_MAP.get(note) };
  for (let d = 1; d <= 46; d++) {
    for (const k of [note - d, note + d]) {
      if (k >= 35 && k <= 81 && GM_DRUM_MAP.has(k)) return { key: k, voice: GM_DRUM_MAP.get(k) };
    }
  }
  return null;
}

export function pressureAt(y, top, height) {
  if (!(height > 0)) return 0;
  return Math.min(1, Math.max(0.15, (y - top) / height));
}

const noteName = (note) => `C${Math.floor(note / 12) - 1}`;

const quiet = (p) => { Promise.resolve(p).catch(() => {}); };

const isTyping = (el) => !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' ||
  el.tagName === 'SELECT' || el.isContentEditable);

export class OnScreenKeyboard {
  constructor({ octave = 3 } = {}) {
    const screenWidth = globalThis.screen?.availWidth ?? 1920;
    const screenHeight = globalThis.screen?.availHeight ?? 1080;
    this.octave = Math.min(7, Math.max(0, octave));
    this.keyCount = nearestKeyCount(readSetting('kbKeys', screenWidth < 1400 ? 37 : 78));
    this.held = new Set();
    this.keys = new Map();
    this.pointerDown = false;
    this.pointerNote = null;
    this.pressure = new Map();
    this.drumMap = false;
    this.codeNotes = new Map();
    const storedFold = readSetting('keyboardFolded', screenHeight < 800);
    this.folded = storedFold === true;
    this.onFoldChange = null;
    this.build();
    this.buildKeys();
    this.setFold(this.folded, { store: false });
    quiet(invokeCommand('set_pitch_bend', { bend: 0 }));
    quiet(invokeCommand('set_mod_wheel', { value: 0 }));
    this.installComputerKeys();
    window.addEventListener('drum-map', (e) => this.setDrumMap(e.detail === true));
  }

  build() {
    const wrap = h('div', 'keyboard-wrap');
    const head = h('div', 'kb-head');
    this.foldButton = h('button', 'kb-fold');
    this.foldButton.type = 'button';
    this.foldButton.addEventListener('click', () => this.toggleFold());
    this.rangeLabel = h('span', 'kb-range');
    const down = h('button', 'kb-oct kb-oct-down', '\u2212');
    const up = h('button', 'kb-oct kb-oct-up', '+');
    down.type = up.type = 'button';
    setHelp(down, 'Octave down');
    setHelp(up, 'Octave up');
    down.addEventListener('click', () => this.shift(-1));
    up.addEventListener('click', () => this.shift(1));
    const keysLabel = h('label', 'kb-count');
    const select = h('select', 'setting-select kb-count-select');
    setHelp(select, 'How many keys the on-screen keyboard shows');
    for (const c of KEY_COUNTS) {
      const o = h('option', '', String(c));
      o.value = String(c);
      select.append(o);
    }
    select.value = String(this.keyCount);
    select.addEventListener('change', () => this.setKeyCount(Number(select.value)));
    this.countSelect = select;
    keysLabel.append(h('span', '', translate('Keys')), select);
    const hint = h('span', 'kb-hint', translate('A W S E D F T G Y H U J K plays \u00b7 Z / X changes octave'));
    head.append(this.foldButton, this.rangeLabel, down, up, keysLabel, hint);

    const area = h('div', 'kb-keys-area');
    const wheels = h('div', 'kb-wheels');
    wheels.append(h('div', 'kb-wheels-title', translate('Wheels')));
    wheels.append(this.buildWheel('Pitch', textKeys('Pitch wheel: drag up or down, it springs back to centre'), 0.5, true,
      (v) => quiet(invokeCommand('set_pitch_bend', { bend: (v - 0.5) * 2 }))));
    wheels.append(this.buildWheel('Mod', textKeys('Mod wheel: drag up or down, it stays where you leave it'), 0, false,
      (v) => quiet(invokeCommand('set_mod_wheel', { value: v }))));
    this.piano = h('div', 'piano');
    area.append(wheels, this.piano);
    wrap.append(head, area);
    this.el = wrap;
    this.installMouse();
  }

  buildWheel(label, help, start, springs, send) {
    const box = h('div', 'wheel');
    const slot = h('div', 'wheel-slot');
    const cap = h('div', 'wheel-cap');
    slot.append(cap);
    setHelp(slot, help);
    box.append(slot, h('div', 'wheel-label', translate(label)));
    let value = start;
    // In proportions of the slot, so a keyboard that starts folded draws right when opened.
    const paint = () => { cap.style.bottom = `calc((100% - 18px) * ${value})`; };
    const fromPointer = (e) => {
      const r = rectInPage(slot);
      value = Math.min(1, Math.max(0, 1 - (pointerInPage(e).y - r.top) / (r.height || 1)));
      paint();
      send(value);
    };
    slot.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      try { slot.setPointerCapture(e.pointerId); } catch { /* gone */ }
      slot.classList.add('active');
      fromPointer(e);
      const move = (ev) => fromPointer(ev);
      const end = () => {
        slot.classList.remove('active');
        slot.removeEventListener('pointermove', move);
        slot.removeEventListener('pointerup', end);
        slot.removeEventListener('pointercancel', end);
        if (springs) { value = 0.5; paint(); send(value); }
      };
      slot.addEventListener('pointermove', move);
      slot.addEventListener('pointerup', end);
      slot.addEventListener('pointercancel', end);
    });
    paint();
    return box;
  }

  buildKeys() {
    this.piano.textContent = '';
    this.keys.clear();
    const { first, count, last } = keyRange(this.octave, this.keyCount);
    let whites = 0;
    for (let n = first; n <= last; n++) if (!BLACK.has(n % 12)) whites++;
    const w = 100 / whites;
    let whitesBefore = 0;
    for (let note = first; note <= last; note++) {
      const black = BLACK.has(note % 12);
      const key = h('div', `key ${black ? 'black' : 'white'}`);
      key.dataset.note = String(note);
      if (black) {
        key.style.left = `${(whitesBefore - 0.3) * w}%`;
        key.style.width = `${0.6 * w}%`;
      } else {
        key.style.left = `${whitesBefore * w}%`;
        key.style.width = `${w}%`;
        whitesBefore++;
        if (note % 12 === 0) key.append(h('span', 'key-name', noteName(note)));
      }
      if (this.drumMap) {
        const drum = drumVoiceFor(note);
        if (drum) {
          key.classList.add('drum');
          key.append(h('span', 'drum-label', String(drum.voice)));
          setHelpText(key, translate('{voice} (Vovizozer pad {n}) \u2014 GM key {key}', {
            voice: translate(DRUM_VOICES[drum.voice - 1]), n: drum.voice, key: drum.key }));
        }
      }
      this.keys.set(note, key);
      this.piano.append(key);
    }
    let label = `${noteName(first)} \u2013 ${noteName(last)} \u00b7 ${translate('{n} keys', { n: count })}`;
    if (this.drumMap) label += ` \u00b7 ${translate('GM drum keys')}`;
    this.rangeLabel.textContent = label;
  }

  paint(note, on) {
    this.keys.get(note)?.classList.toggle('on', !!on);
  }

  press(note, pressure = 0) {
    if (this.held.has(note)) return;
    this.held.add(note);
    this.paint(note, true);
    invokeCommand('note_on', { note, velocity: 0.85 }).catch((err) => showStatus(String(err)));
    if (pressure > 0) {
      this.pressure.set(note, pressure);
      quiet(invokeCommand('note_aftertouch', { note, pressure }));
    }
  }

  release(note) {
    if (!this.held.has(note)) return;
    this.held.delete(note);
    this.pressure.delete(note);
    this.paint(note, false);
    quiet(invokeCommand('note_off', { note }));
  }

  external(note, on) {
    this.paint(note, on);
  }

  allOffOnly() {
    for (const note of [...this.held]) this.release(note);
    for (const key of this.keys.values()) key.classList.remove('on');
  }

  allOff() {
    this.allOffOnly();
    quiet(invokeCommand('all_notes_off'));
  }

  setKeyCount(count) {
    const c = Math.min(88, Math.max(37, Math.round(Number(count)) || 37));
    if (c === this.keyCount) return;
    this.allOffOnly();
    this.keyCount = c;
    writeSetting('kbKeys', c);
    this.countSelect.value = String(c);
    this.buildKeys();
    window.dispatchEvent(new Event('resize'));
  }

  setDrumMap(on) {
    if (on === this.drumMap) return;
    this.allOffOnly();
    this.drumMap = on;
    this.el.classList.toggle('drum-map', on);
    this.buildKeys();
  }

  shift(octaves) {
    const next = Math.min(7, Math.max(0, this.octave + octaves));
    if (next === this.octave) return;
    this.allOff();
    this.octave = next;
    this.buildKeys();
  }

  setFold(folded, { store = true } = {}) {
    this.folded = !!folded;
    this.el.classList.toggle('collapsed', this.folded);
    this.foldButton.textContent = this.folded ? '\u25b8' : '\u25be';
    setHelp(this.foldButton, this.folded ? 'Unfold the keyboard' : 'Fold the keyboard away to give the faders room');
    if (store) writeSetting('keyboardFolded', this.folded);
    this.onFoldChange?.(this.folded);
    window.dispatchEvent(new Event('resize'));
  }

  toggleFold() {
    this.setFold(!this.folded);
  }

  keyAt(x, y) {
    const el = document.elementFromPoint(x, y)?.closest?.('.key');
    if (!el || !this.piano.contains(el)) return null;
    const note = Number(el.dataset.note);
    return Number.isInteger(note) && note >= 0 && note <= 127 ? { el, note } : null;
  }

  installMouse() {
    // The height of the pointer on the key, both in page pixels.
    const pressureOn = (el, e) => {
      const r = rectInPage(el);
      return pressureAt(pointerInPage(e).y, r.top, r.height);
    };
    let firstKey = null;
    this.piano.addEventListener('pointerdown', (e) => {
      const key = e.target.closest('.key');
      if (!key) return;
      e.preventDefault();
      try { key.setPointerCapture(e.pointerId); } catch { /* gone */ }
      this.pointerDown = true;
      firstKey = key;
      const note = Number(key.dataset.note);
      this.pointerNote = note;
      this.press(note, pressureOn(key, e));
    });
    this.piano.addEventListener('pointermove', (e) => {
      if (!this.pointerDown) return;
      const under = this.keyAt(e.clientX, e.clientY);
      if (under && under.note !== this.pointerNote) {
        if (this.pointerNote !== null) this.release(this.pointerNote);
        this.pointerNote = under.note;
        firstKey = under.el;
        this.press(under.note, pressureOn(under.el, e));
        return;
      }
      const note = this.pointerNote;
      if (note === null || !this.held.has(note)) return;
      const p = pressureOn(under ? under.el : firstKey, e);
      const last = this.pressure.get(note) ?? 0;
      if (p > 0 && Math.abs(p - last) > 0.03) {
        this.pressure.set(note, p);
        quiet(invokeCommand('note_aftertouch', { note, pressure: p }));
      }
    });
    const up = () => {
      if (!this.pointerDown) return;
      this.pointerDown = false;
      if (this.pointerNote !== null) this.release(this.pointerNote);
      this.pointerNote = null;
    };
    this.piano.addEventListener('pointerup', up);
    this.piano.addEventListener('pointercancel', up);
  }

  installComputerKeys() {
    window.addEventListener('keydown', (e) => {
      if (isPluginMode() || e.repeat || e.ctrlKey || e.metaKey || e.altKey) return;
      if (isTyping(e.target) || isTyping(document.activeElement)) return;
      if (e.code === 'KeyZ') { e.preventDefault(); this.shift(-1); return; }
      if (e.code === 'KeyX') { e.preventDefault(); this.shift(1); return; }
      if (!(e.code in COMPUTER_KEYS)) return;
      e.preventDefault();
      const note = this.octave * 12 + COMPUTER_KEYS[e.code];
      if (note > 127) return;
      this.codeNotes.set(e.code, note);
      this.press(note);
    });
    window.addEventListener('keyup', (e) => {
      const note = this.codeNotes.get(e.code);
      if (note === undefined) return;
      this.codeNotes.delete(e.code);
      this.release(note);
    });
    window.addEventListener('blur', () => {
      this.codeNotes.clear();
      this.allOff();
    });
  }
}
