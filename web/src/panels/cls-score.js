// The classical panel's score view: the notes of the movement as coloured bars over eight
// bars of time that follow the playhead, with the playhead carried forward between the
// status ticks of the meter poll.
import { translate } from '../i18n.js';
import { CLS_SECTIONS } from './cls-settings.js';

export const SCORE_BACKGROUND = '#05070D';
export const WINDOW_BARS = 8;
export const EXTRAPOLATE_MS = 250;
const MAX_W = 4096;
const MAX_H = 1024;
const MAX_PIXELS = 8000000;

// The playhead between status ticks: the measured rate (ticks per millisecond, smoothed)
// carries it on for at most 250 ms after the last tick; it never runs backwards, and a tick
// more than one behind the last starts it again from there.
export function makePlayhead() {
  let tick = 0;      // the last status tick
  let at = 0;        // when it came
  let rate = null;   // ticks per millisecond
  let shown = 0;     // never below what was shown before
  let playing = false;
  return {
    update(t, isPlaying, now) {
      const next = Math.max(0, Number(t) || 0);
      if (next < tick - 1) {
        tick = next; at = now; rate = null; shown = next;
      } else if (next > tick) {
        const dt = now - at;
        if (dt > 0) {
          const measured = (next - tick) / dt;
          rate = rate === null ? measured : 0.6 * rate + 0.4 * measured;
        }
        tick = next; at = now;
      }
      playing = !!isPlaying;
      if (!playing) rate = null;
      shown = Math.max(shown, tick);
    },
    position(now) {
      if (playing && rate !== null) {
        shown = Math.max(shown, tick + rate * Math.min(Math.max(0, now - at), EXTRAPOLATE_MS));
      }
      return shown;
    },
    reset() { tick = 0; at = 0; rate = null; shown = 0; },
    moving: () => playing,
  };
}

// The pitch rows shown: the notes' range widened by 2 each side and to at least 36
// semitones around its middle, within 0..127.
export function pitchRange(notes) {
  let lo = Infinity;
  let hi = -Infinity;
  for (const n of notes) { if (n.pitch < lo) lo = n.pitch; if (n.pitch > hi) hi = n.pitch; }
  if (!(lo <= hi)) { lo = 48; hi = 72; }
  lo -= 2; hi += 2;
  if (hi - lo < 36) {
    const mid = (lo + hi) / 2;
    lo = mid - 18; hi = mid + 18;
  }
  lo = Math.max(0, Math.floor(lo));
  hi = Math.min(127, Math.ceil(hi));
  return { lo, hi };
}

// The ticks shown: eight bars ending at the larger of eight bars and the playhead plus a
// fifth of the window.
export function timeWindow(barTicks, playhead) {
  const span = WINDOW_BARS * Math.max(1, Number(barTicks) || 1920);
  const end = Math.max(span, playhead + 0.2 * span);
  return { start: Math.max(0, end - span), end: Math.max(0, end - span) + span, span };
}

// The canvas's device size for a box of w x h CSS pixels at a device pixel ratio.
export function canvasSize(w, h, ratio) {
  const dpr = Math.min(2, Math.max(1, Number(ratio) || 1));
  let W = Math.min(MAX_W, Math.max(1, Math.round(w * dpr)));
  let H = Math.min(MAX_H, Math.max(1, Math.round(h * dpr)));
  if (W * H > MAX_PIXELS) {
    const k = Math.sqrt(MAX_PIXELS / (W * H));
    W = Math.floor(W * k); H = Math.floor(H * k);
  }
  return { W, H, dpr };
}

const clean = (score) => {
  if (!score || typeof score !== 'object') return null;
  const groups = Array.isArray(score.groups) ? score.groups : [];
  const notes = (Array.isArray(score.notes) ? score.notes : [])
    .filter((n) => n && Number.isFinite(n.t) && Number.isFinite(n.dur) && Number.isFinite(n.pitch))
    .map((n) => ({ t: n.t, end: n.t + Math.max(0, n.dur), pitch: n.pitch,
      vel: Math.min(1, Math.max(0, Number(n.vel) || 0)),
      colour: CLS_SECTIONS[groups[n.inst]]?.colour ?? CLS_SECTIONS[0].colour }))
    .sort((a, b) => a.t - b.t);
  let longest = 0;
  for (const n of notes) longest = Math.max(longest, n.end - n.t);
  return { notes, longest, barTicks: Number(score.barTicks) > 0 ? Number(score.barTicks) : 1920,
    range: pitchRange(notes) };
};

export function buildScoreView({ isPlaying = () => false } = {}) {
  const el = document.createElement('div');
  el.className = 'cls-score';
  const canvas = document.createElement('canvas');
  canvas.className = 'cls-score-canvas';
  const msg = document.createElement('div');
  msg.className = 'cls-score-msg';
  el.append(canvas, msg);
  const playhead = makePlayhead();
  let score = null;
  let frame = null;

  function draw(now = performance.now()) {
    const { W, H, dpr } = canvasSize(el.clientWidth || 300, el.clientHeight || 120, globalThis.devicePixelRatio);
    if (canvas.width !== W) canvas.width = W;
    if (canvas.height !== H) canvas.height = H;
    const g = canvas.getContext('2d');
    g.globalAlpha = 1;
    g.fillStyle = SCORE_BACKGROUND;
    g.fillRect(0, 0, W, H);
    msg.textContent = score === null ? translate('Composing the score…')
      : score.notes.length === 0 ? translate('No notes in this movement.') : '';
    msg.hidden = msg.textContent === '';
    if (!score || score.notes.length === 0) return;
    const pos = playhead.position(now);
    const { start, span } = timeWindow(score.barTicks, pos);
    const { lo, hi } = score.range;
    const rows = hi - lo + 1;
    const rowH = H / rows;
    const xOf = (t) => ((t - start) / span) * W;
    const yOf = (p) => H - (p - lo + 1) * rowH;
    g.globalAlpha = 0.13;
    g.fillStyle = '#ffffff';
    for (let p = Math.ceil(lo / 12) * 12; p <= hi; p += 12) g.fillRect(0, Math.round(yOf(p) + rowH / 2), W, Math.max(1, dpr / 2));
    for (let b = Math.ceil(start / score.barTicks) * score.barTicks; b <= start + span; b += score.barTicks) {
      g.fillRect(Math.round(xOf(b)), 0, Math.max(1, dpr / 2), H);
    }
    const noteH = Math.max(2, Math.min(0.9 * rowH, 9 * dpr));
    const begun = isPlaying() || pos > 0;
    // Notes are sorted by start; none that starts before this can reach the window.
    const from = start - score.longest;
    let i = 0;
    let j = score.notes.length;
    while (i < j) { const m = (i + j) >> 1; if (score.notes[m].t < from) i = m + 1; else j = m; }
    for (const n = score.notes; i < n.length && n[i].t < start + span; ++i) {
      const note = n[i];
      if (note.end < start) continue;
      g.globalAlpha = !begun || note.t <= pos ? 0.78 + 0.22 * note.vel : 0.26;
      g.fillStyle = note.colour;
      const x = xOf(note.t);
      g.fillRect(x, yOf(note.pitch) + (rowH - noteH) / 2, Math.max(1, xOf(note.end) - x), noteH);
    }
    g.globalAlpha = 1;
    g.fillStyle = '#ffffff';
    g.fillRect(Math.round(xOf(pos)), 0, Math.max(1, Math.round(dpr)), H);
  }

  // A frame is drawn after each change; while the music plays the frames go on, so the
  // playhead moves between the status ticks.
  function loop() {
    frame = null;
    if (!el.isConnected) return;
    draw();
    if (playhead.moving()) frame = requestAnimationFrame(loop);
  }
  const kick = () => { if (frame === null) frame = requestAnimationFrame(loop); };
  if (typeof ResizeObserver === 'function') new ResizeObserver(kick).observe(el);

  return {
    el,
    canvas,
    draw,
    start: kick,
    setScore(next) {
      score = clean(next);
      playhead.reset();
      kick();
    },
    hasScore: () => score !== null,
    moveTo(tick, playing, now = performance.now()) {
      playhead.update(tick, playing, now);
      kick();
    },
    position: (now = performance.now()) => playhead.position(now),
  };
}
