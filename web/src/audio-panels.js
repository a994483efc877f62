// The page's side of the audio output: the Settings dialog's audio rows, the spectrum
// panel fed from the scope ring, and the one shared poll of the meters.
import { buildSoundFontsRow } from './sources/soundfont-row.js';
import { invokeCommand } from './bridge.js';
import { showStatus } from './status-line.js';
import { openDialog } from './dialogs.js';
import { translate, textKeys } from './i18n.js';
import { readSetting, writeSetting } from './settings.js';
import { setHelp, previewTooltips, chooseTooltips, tooltipsEnabled } from './help.js';
import {
  buildLampButton, glowSettings, previewColoredGlow, chooseColoredGlow, previewGlowSize, chooseGlowSize,
} from './controls.js';
import { h } from './dom.js';

const kHz = (rate) => `${(rate / 1000).toFixed(1)} kHz`;

// ---- Settings dialog: choices ------------------------------------------------------------

const BUFFER_SIZES = [32, 64, 128, 256, 512, 1024, 2048, 4096];

// The entries of the "Sample rate" row: "Default" (no value), then the device's rates.
export function rateChoices(options) {
  const rates = Array.isArray(options?.rates) ? options.rates.filter((r) => Number(r) > 0) : [];
  return [{ value: null, label: translate('Default') }, ...rates.map((r) => ({ value: Number(r), label: kHz(Number(r)) }))];
}

// The entries of the "Buffer size" row: "Default", then the powers of two the device allows,
// each with its duration at the device's default rate (else the running rate, else 48 kHz).
export function bufferChoices(options, statusRate) {
  const out = [{ value: null, label: translate('Default') }];
  const lo = options?.bufferMin;
  const hi = options?.bufferMax;
  if (typeof lo !== 'number' || typeof hi !== 'number') return out;
  const rate = Number(options?.defaultRate) || Number(statusRate) || 48000;
  for (const n of BUFFER_SIZES) {
    if (n < lo || n > hi) continue;
    out.push({ value: n, label: `${n} ${translate('samples')} (${((n / rate) * 1000).toFixed(1)} ms)` });
  }
  return out;
}

export function storedStreamPrefs() {
  const p = readSetting('streamPrefs', null);
  const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
  return p && typeof p === 'object' ? { sampleRate: num(p.sampleRate), bufferFrames: num(p.bufferFrames) }
    : { sampleRate: null, bufferFrames: null };
}

const listOr = async (name) => {
  try {
    const list = await invokeCommand(name);
    return Array.isArray(list) ? list.filter((x) => typeof x === 'string') : [];
  } catch {
    return [];
  }
};

function fillSelect(select, choices, wanted) {
  select.replaceChildren();
  choices.forEach((c, i) => {
    const o = h('option', '', c.label);
    o.value = String(i);
    select.append(o);
  });
  const at = choices.findIndex((c) => c.value === wanted);
  select.value = String(at >= 0 ? at : 0);
  select.choices = choices;
}

const chosen = (select) => select.choices?.[Number(select.value)]?.value ?? null;

function row(label, control) {
  const r = h('label', 'setting-row');
  r.append(h('span', 'setting-label', translate(label)), control);
  return r;
}

// Applies the dialog's audio and MIDI choices in their order; answers when done.
export async function applyAudioChoices({ device, sampleRate, bufferFrames, midiInput }) {
  if (device) {
    try {
      await invokeCommand('set_audio_device', { name: device });
      writeSetting('audioDevice', device);
    } catch (err) {
      showStatus(String(err instanceof Error ? err.message : err));
    }
  }
  const config = { sampleRate: sampleRate ?? null, bufferFrames: bufferFrames ?? null };
  const stored = storedStreamPrefs();
  if (config.sampleRate !== stored.sampleRate || config.bufferFrames !== stored.bufferFrames) {
    try {
      await invokeCommand('set_audio_config', config);
      writeSetting('streamPrefs', config);
    } catch (err) {
      showStatus(String(err instanceof Error ? err.message : err));
    }
  }
  if (midiInput) {
    try {
      await invokeCommand('set_midi_input', { name: midiInput });
      writeSetting('midiInput', midiInput);
    } catch { /* the input stays as it was */ }
  }
}

export function openSettingsDialog() {
  const found = { tooltips: tooltipsEnabled(), ...glowSettings() };
  let applied = false;
  const d = openDialog('Settings', () => {
    if (applied) return;
    previewTooltips(found.tooltips);
    previewColoredGlow(found.colored);
    previewGlowSize(found.size);
  });
  d.box.classList.add('settings-dialog');
  const output = h('select', 'setting-select audio-output');
  const rate = h('select', 'setting-select audio-rate');
  const buffer = h('select', 'setting-select audio-buffer');
  const midi = h('select', 'setting-select midi-input');
  setHelp(rate, 'The rate the output runs at. Default is the rate the device is set to in the system.');
  setHelp(buffer, 'Smaller buffers lower the delay between a key and its sound, but need more CPU headroom. Raise it if you hear crackles.');

  const tips = h('input', 'setting-tooltips');
  tips.type = 'checkbox';
  tips.checked = found.tooltips;
  tips.addEventListener('change', () => previewTooltips(tips.checked));
  const colored = h('input', 'setting-colored-glow');
  colored.type = 'checkbox';
  colored.checked = found.colored !== false;
  colored.addEventListener('change', () => previewColoredGlow(colored.checked));
  const size = h('select', 'setting-select setting-glow-size');
  for (const [value, label] of textKeys([['soft', 'Soft'], ['small', 'Small']])) {
    const o = h('option', '', translate(label));
    o.value = value;
    size.append(o);
  }
  size.value = found.size === 'small' ? 'small' : 'soft';
  size.addEventListener('change', () => previewGlowSize(size.value));

  const form = h('div', 'settings-rows');
  form.append(row(textKeys('Audio output'), output), row(textKeys('Sample rate'), rate), row(textKeys('Buffer size'), buffer),
    row(textKeys('MIDI input'), midi), row(textKeys('Tooltips'), tips), row(textKeys('Colored glow'), colored),
    row(textKeys('Glow size'), size), buildSoundFontsRow());
  const cancel = buildLampButton('Cancel', 'green');
  const apply = buildLampButton('Apply', 'cyan', 'primary');
  apply.disabled = true;
  const foot = h('div', 'modal-foot');
  foot.append(cancel, apply);
  d.body.append(form, foot);
  cancel.addEventListener('click', () => d.close());

  let status = null;
  const prefs = storedStreamPrefs();
  const fillOptions = async (name) => {
    let options = null;
    if (name) {
      try { options = await invokeCommand('audio_options', { device: name }); } catch { options = null; }
    }
    fillSelect(rate, rateChoices(options), prefs.sampleRate);
    fillSelect(buffer, bufferChoices(options, status?.sampleRate), prefs.bufferFrames);
  };
  const ready = (async () => {
    let devices;
    let ports;
    [devices, ports, status] = await Promise.all([
      listOr('list_audio_devices'), listOr('list_midi_inputs'),
      invokeCommand('audio_status').catch(() => null),
    ]);
    const none = [{ value: null, label: translate('None found') }];
    fillSelect(output, devices.length ? devices.map((n) => ({ value: n, label: n })) : none,
      typeof status?.device === 'string' ? status.device : devices[0]);
    fillSelect(midi, ports.length ? ports.map((n) => ({ value: n, label: n })) : none, status?.midi?.device ?? null);
    await fillOptions(chosen(output));
    output.addEventListener('change', () => fillOptions(chosen(output)));
    apply.disabled = false;
  })();

  apply.addEventListener('click', async () => {
    await ready;
    apply.disabled = true;
    applied = true;
    chooseTooltips(tips.checked);
    chooseColoredGlow(colored.checked);
    chooseGlowSize(size.value);
    await applyAudioChoices({ device: chosen(output), sampleRate: chosen(rate), bufferFrames: chosen(buffer),
      midiInput: chosen(midi) });
    d.close();
    refreshStatus?.();
  });
  d.ready = ready;
  return d;
}

let refreshStatus = null;
// The frame's status poll, run at once after the dialog applied its choices.
export function onAudioApplied(fn) { refreshStatus = fn; }

// ---- the spectrum: analysis --------------------------------------------------------------

export const FFT_SIZE = 4096;
const HALF = FFT_SIZE / 2;
const FLOOR_DB = -90;

export const SPECTRUM_MODES = textKeys([
  { id: 0, name: 'Bars' }, { id: 1, name: '1/24 oct', perOctave: 24 }, { id: 2, name: '1/12 oct', perOctave: 12 },
  { id: 3, name: '1/8 oct', perOctave: 8 }, { id: 4, name: '1/6 oct', perOctave: 6 }, { id: 5, name: '1/4 oct', perOctave: 4 },
  { id: 6, name: '1/3 oct', perOctave: 3 }, { id: 7, name: '1/2 oct', perOctave: 2 }, { id: 8, name: 'Octave bands', perOctave: 1 },
  { id: 10, name: 'Graph line' }, { id: 11, name: 'Terrain' },
]);
const LOG_BANDS = { 0: 64, 10: 220, 11: 160 };
const MAX_BANDS = 256;

export const SPECTRUM_STYLES = textKeys([
  ['classic', 'Classic bars'], ['radial', 'Radial'], ['radial-inverted', 'Radial inverted'], ['radar', 'Radar (spin)'],
  ['mirror-lr', 'Mirror \u2190\u2192'], ['mirror-ud', 'Mirror \u2191\u2193'], ['reflex', 'Reflex'], ['led', 'LED bars'],
  ['true-led', 'True LED'], ['lumi', 'Lumi bars'], ['outline', 'Outline'], ['rounded', 'Rounded'], ['halo', 'Halo'],
]);

const modeOf = (id) => SPECTRUM_MODES.find((m) => m.id === id) ?? SPECTRUM_MODES[0];

// The bands of a mode at a sample rate: {lo, hi} in Hz and the FFT bins {first, last} they cover.
export function bandLayout(modeId, sampleRate) {
  const mode = modeOf(modeId);
  const edges = [];
  if (mode.perOctave) {
    const n = mode.perOctave;
    for (let k = -10 * n; k <= 10 * n; ++k) {
      const centre = 1000 * 2 ** (k / n);
      const lo = centre * 2 ** (-1 / (2 * n));
      const hi = centre * 2 ** (1 / (2 * n));
      if (hi > 20 && lo < 20000) edges.push([lo, hi]);
    }
  } else {
    const n = LOG_BANDS[mode.id] ?? 64;
    for (let k = 0; k < n; ++k) edges.push([20 * 1000 ** (k / n), 20 * 1000 ** ((k + 1) / n)]);
  }
  const binWidth = sampleRate / FFT_SIZE;
  return edges.slice(0, MAX_BANDS).map(([lo, hi]) => ({
    lo, hi,
    first: Math.max(1, Math.floor(lo / binWidth)),
    last: Math.min(HALF - 1, Math.ceil(hi / binWidth)),
  }));
}

// Twiddles and the bit-reversal order of the 4,096-point transform, made once.
const fft = (() => {
  const bits = Math.log2(FFT_SIZE);
  const rev = new Uint32Array(FFT_SIZE);
  for (let i = 0; i < FFT_SIZE; ++i) {
    let r = 0;
    for (let b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    rev[i] = r;
  }
  const cos = new Float64Array(HALF);
  const sin = new Float64Array(HALF);
  for (let i = 0; i < HALF; ++i) {
    cos[i] = Math.cos((2 * Math.PI * i) / FFT_SIZE);
    sin[i] = -Math.sin((2 * Math.PI * i) / FFT_SIZE);
  }
  const hann = new Float64Array(FFT_SIZE);
  for (let n = 0; n < FFT_SIZE; ++n) hann[n] = 0.5 - 0.5 * Math.cos((2 * Math.PI * n) / FFT_SIZE);
  return { rev, cos, sin, hann };
})();

// In-place radix-2 transform of re/im (length 4,096).
function transform(re, im) {
  for (let i = 0; i < FFT_SIZE; ++i) {
    const j = fft.rev[i];
    if (j > i) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let size = 2; size <= FFT_SIZE; size *= 2) {
    const half = size / 2;
    const step = FFT_SIZE / size;
    for (let start = 0; start < FFT_SIZE; start += size) {
      for (let k = 0; k < half; ++k) {
        const wr = fft.cos[k * step];
        const wi = fft.sin[k * step];
        const a = start + k;
        const b = a + half;
        const tr = re[b] * wr - im[b] * wi;
        const ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
}

// The level of bins 1..2,047 in dB from the last 4,096 frames of interleaved stereo
// samples; null when there are fewer frames.
export function spectrumDb(samples) {
  const frames = Math.floor((samples?.length ?? 0) / 2);
  if (frames < FFT_SIZE) return null;
  const re = new Float64Array(FFT_SIZE);
  const im = new Float64Array(FFT_SIZE);
  const from = (frames - FFT_SIZE) * 2;
  for (let n = 0; n < FFT_SIZE; ++n) {
    const l = Number(samples[from + 2 * n]) || 0;
    const r = Number(samples[from + 2 * n + 1]) || 0;
    re[n] = ((l + r) / 2) * fft.hann[n];
  }
  transform(re, im);
  const db = new Float64Array(HALF);
  db[0] = FLOOR_DB;
  for (let k = 1; k < HALF; ++k) {
    const mag = (Math.hypot(re[k], im[k]) * 4) / FFT_SIZE;
    db[k] = mag <= 1e-9 ? FLOOR_DB : 20 * Math.log10(mag);
  }
  return db;
}

// Each band's height 0..1: the loudest of its bins, -90 dB at the floor.
export function bandHeights(db, bands) {
  return bands.map(({ first, last }) => {
    let top = FLOOR_DB;
    for (let k = first; k <= last; ++k) if (db[k] > top) top = db[k];
    return Math.min(1, Math.max(0, (top - FLOOR_DB) / -FLOOR_DB));
  });
}

const FALL_KEEP = 0.78;
const HOLD_FALL_PER_S = 0.35;
const MAX_STEP_S = 0.25;

// The spectrum's state between replies: the counter, the layout, heights and peak holds.
export class SpectrumState {
  constructor(modeId = 0) {
    this.mode = modeId;
    this.sampleRate = 0;
    this.since = null;
    this.bands = [];
    this.heights = [];
    this.holds = [];
    this.failures = 0;
    this.message = '';
    this.lastTime = null;
  }

  setMode(modeId) {
    if (modeId === this.mode) return;
    this.mode = modeId;
    this.relayout();
  }

  relayout() {
    this.bands = this.sampleRate > 0 ? bandLayout(this.mode, this.sampleRate) : [];
    this.heights = new Array(this.bands.length).fill(0);
    this.holds = new Array(this.bands.length).fill(0);
  }

  failed() {
    this.failures += 1;
    if (this.failures > 3) this.message = textKeys('audio unavailable');
  }

  // One scope reply at time `now` (seconds). Answers whether the drawing changed.
  take(reply, now) {
    this.failures = 0;
    const frames = Number(reply?.frames) || 0;
    const rate = Number(reply?.sampleRate) || 0;
    if (frames === 0 || rate === 0) {
      this.message = textKeys('no audio device');
      return true;
    }
    const samples = reply?.samples;
    if (frames === this.since || !Array.isArray(samples) || samples.length === 0) return false;
    this.since = frames;
    this.message = '';
    if (rate !== this.sampleRate) {
      this.sampleRate = rate;
      this.relayout();
    }
    const db = spectrumDb(samples);
    if (!db) return false;
    const fresh = bandHeights(db, this.bands);
    const dt = this.lastTime === null ? 0 : Math.min(MAX_STEP_S, Math.max(0, now - this.lastTime));
    this.lastTime = now;
    for (let i = 0; i < fresh.length; ++i) {
      const old = this.heights[i];
      const next = fresh[i] >= old ? fresh[i] : FALL_KEEP * old + (1 - FALL_KEEP) * fresh[i];
      this.heights[i] = next;
      this.holds[i] = Math.max(next, this.holds[i] - HOLD_FALL_PER_S * dt);
    }
    return true;
  }
}

// ---- the spectrum: drawing ------------------------------------------------------------------

function vuColour(v) {
  if (v > 0.85) return '#ff5a5a';
  if (v > 0.65) return '#ffc46b';
  return '#57e39b';
}

function drawSpectrum(ctx, w, h, state, look, spin) {
  ctx.clearRect(0, 0, w, h);
  const n = state.heights.length;
  if (!n) return;
  const accent = getComputedStyle(document.documentElement).getPropertyValue('--accent').trim() || '#1e9bff';
  const colour = (v) => (look.vu ? vuColour(v) : accent);
  const bw = w / n;
  const bar = (i, v, x0, y0, bh, rounded) => {
    ctx.fillStyle = colour(v);
    if (rounded && ctx.roundRect) { ctx.beginPath(); ctx.roundRect(x0, y0, Math.max(1, bw - 1), bh, 2); ctx.fill(); } else {
      ctx.fillRect(x0, y0, Math.max(1, bw - 1), bh);
    }
  };
  const radial = (inverted, rotation) => {
    const cx = w / 2;
    const cy = h / 2;
    const r0 = Math.min(w, h) * 0.18;
    const span = Math.min(w, h) / 2 - r0;
    ctx.lineWidth = Math.max(1, (2 * Math.PI * r0) / n - 1);
    state.heights.forEach((v, i) => {
      const a = rotation + (i / n) * 2 * Math.PI;
      const from = inverted ? r0 + span : r0;
      const to = inverted ? r0 + span - v * span : r0 + v * span;
      ctx.strokeStyle = colour(v);
      ctx.beginPath();
      ctx.moveTo(cx + Math.cos(a) * from, cy + Math.sin(a) * from);
      ctx.lineTo(cx + Math.cos(a) * to, cy + Math.sin(a) * to);
      ctx.stroke();
    });
  };
  const style = look.style;
  if (state.mode === 10 || state.mode === 11) {
    // Graph line and terrain draw a curve whatever the style.
    ctx.beginPath();
    state.heights.forEach((v, i) => { const x = (i + 0.5) * bw; const y = h - v * h; if (i) ctx.lineTo(x, y); else ctx.moveTo(x, y); });
    if (state.mode === 11) {
      ctx.lineTo(w, h); ctx.lineTo(0, h); ctx.closePath();
      ctx.fillStyle = accent; ctx.globalAlpha = 0.5; ctx.fill(); ctx.globalAlpha = 1;
    }
    ctx.strokeStyle = accent; ctx.lineWidth = 1.5; ctx.stroke();
  } else if (style === 'radial' || style === 'radial-inverted' || style === 'radar') {
    radial(style === 'radial-inverted', style === 'radar' ? spin : -Math.PI / 2);
  } else if (style === 'mirror-lr') {
    const half = w / 2;
    state.heights.forEach((v, i) => {
      const x = (i / n) * half;
      ctx.fillStyle = colour(v);
      ctx.fillRect(half + x, h - v * h, Math.max(1, half / n - 1), v * h);
      ctx.fillRect(half - x - half / n, h - v * h, Math.max(1, half / n - 1), v * h);
    });
  } else if (style === 'mirror-ud') {
    state.heights.forEach((v, i) => bar(i, v, i * bw, h / 2 - (v * h) / 2, v * h, false));
  } else if (style === 'led' || style === 'true-led') {
    const cells = style === 'true-led' ? 16 : 24;
    const ch = h / cells;
    state.heights.forEach((v, i) => {
      const lit = Math.round(v * cells);
      for (let c = 0; c < lit; ++c) {
        ctx.fillStyle = style === 'true-led' ? vuColour(c / cells) : colour(v);
        ctx.fillRect(i * bw, h - (c + 1) * ch + 1, Math.max(1, bw - 1), Math.max(1, ch - 2));
      }
    });
  } else if (style === 'outline') {
    ctx.strokeStyle = accent;
    ctx.lineWidth = 1;
    state.heights.forEach((v, i) => ctx.strokeRect(i * bw + 0.5, h - v * h + 0.5, Math.max(1, bw - 2), v * h));
  } else {
    const bottom = style === 'reflex' ? h * 0.75 : h;
    state.heights.forEach((v, i) => {
      if (style === 'lumi') ctx.globalAlpha = 0.35 + 0.65 * v;
      if (style === 'halo') { ctx.shadowColor = colour(v); ctx.shadowBlur = 8; }
      bar(i, v, i * bw, bottom - v * bottom, v * bottom, style === 'rounded');
      if (style === 'reflex') {
        ctx.globalAlpha = 0.25;
        ctx.fillRect(i * bw, bottom, Math.max(1, bw - 1), v * (h - bottom));
      }
      ctx.globalAlpha = 1;
      ctx.shadowBlur = 0;
    });
  }
  if (look.peaks && state.mode !== 10 && state.mode !== 11 && !style.startsWith('radial') && style !== 'radar') {
    ctx.fillStyle = '#ffffff';
    state.holds.forEach((v, i) => ctx.fillRect(i * bw, h - v * h, Math.max(1, bw - 1), 1.5));
  }
}

const SCOPE_EVERY_MS = 40;

// The spectrum panel: its drawing, its foot line and its choices (mode, style, VU, PK).
export async function createSpectrumDisplay() {
  const el = h('div', 'spectrum');
  const canvas = h('canvas', 'spectrum-canvas');
  canvas.width = 360;
  canvas.height = 110;
  const foot = h('div', 'spectrum-foot');
  const note = h('span', 'spectrum-note');
  const caption = h('span', 'spectrum-caption');
  const look = {
    style: SPECTRUM_STYLES.some(([k]) => k === readSetting('specStyle', 'classic')) ? readSetting('specStyle', 'classic') : 'classic',
    vu: readSetting('specVu', false) === true,
    peaks: readSetting('specPeaks', true) !== false,
  };
  const storedMode = Number(readSetting('specMode', 0));
  const state = new SpectrumState(SPECTRUM_MODES.some((m) => m.id === storedMode) ? storedMode : 0);

  const mode = h('select', 'setting-select spectrum-mode');
  for (const m of SPECTRUM_MODES) { const o = h('option', '', translate(m.name)); o.value = String(m.id); mode.append(o); }
  mode.value = String(state.mode);
  const style = h('select', 'setting-select spectrum-style');
  setHelp(style, 'Visual style');
  for (const [k, label] of SPECTRUM_STYLES) { const o = h('option', '', translate(label)); o.value = k; style.append(o); }
  style.value = look.style;
  const toggle = (label, key, on) => {
    const b = h('button', `spectrum-toggle${on ? ' on' : ''}`, label);
    b.type = 'button';
    b.addEventListener('click', () => {
      look[key] = !look[key];
      b.classList.toggle('on', look[key]);
      writeSetting(key === 'vu' ? 'specVu' : 'specPeaks', look[key]);
      paint();
    });
    return b;
  };
  const controls = h('div', 'spectrum-controls');
  controls.append(mode, style, toggle('VU', 'vu', look.vu), toggle('PK', 'peaks', look.peaks));
  foot.append(caption, note);
  el.append(canvas, foot, controls);

  let spin = 0;
  const paint = () => {
    caption.textContent = `${translate(modeOf(state.mode).name)}${state.sampleRate ? ` \u00b7 ${kHz(state.sampleRate)}` : ''}`;
    note.textContent = state.message ? translate(state.message) : '';
    if (!el.isConnected) return;
    const ctx = canvas.getContext('2d');
    if (ctx) drawSpectrum(ctx, canvas.width, canvas.height, state, look, spin);
  };
  mode.addEventListener('change', () => {
    state.setMode(Number(mode.value));
    writeSetting('specMode', state.mode);
    paint();
  });
  style.addEventListener('change', () => {
    look.style = style.value;
    writeSetting('specStyle', look.style);
    paint();
  });

  let inFlight = false;
  const tick = async () => {
    if (globalThis.document?.hidden || inFlight) return;
    inFlight = true;
    try {
      const reply = await invokeCommand('audio_scope', { frames: FFT_SIZE, since: state.since });
      if (state.take(reply, performance.now() / 1000)) {
        spin += 0.05;
        paint();
      }
    } catch {
      state.failed();
      paint();
    } finally {
      inFlight = false;
    }
  };
  el.spectrum = state;
  el.stop = () => clearInterval(timer);
  const timer = setInterval(tick, SCOPE_EVERY_MS);
  paint();
  return el;
}

// ---- the meters poll ---------------------------------------------------------------------

const METERS_EVERY_MS = 60;
let subscribers = [];
let pollTimer = null;
let inFlight = false;

async function pollOnce() {
  if (globalThis.document?.hidden || inFlight) return;
  inFlight = true;
  try {
    const reply = await invokeCommand('meters');
    for (const sub of [...subscribers]) {
      let keep = true;
      try { keep = sub(reply) !== false; } catch { keep = false; }
      if (!keep) subscribers = subscribers.filter((s) => s !== sub);
    }
  } catch { /* a missed round changes nothing */ } finally {
    inFlight = false;
  }
  if (!subscribers.length && pollTimer !== null) { clearInterval(pollTimer); pollTimer = null; }
}

// A subscriber gets every reply until it answers false.
export function onMeters(subscriber) {
  subscribers.push(subscriber);
  if (pollTimer === null) pollTimer = setInterval(pollOnce, METERS_EVERY_MS);
}

export const metersPolling = () => pollTimer !== null;
