// The kit every panel is built from: knobs (or their slider form), faders, pan bars,
// step bars, level meters, switches, keys, selects, lamp buttons and layout boxes.
// Value controls send through sendParam; switches and selects only call their owner.
import { defaultOfHook } from './bridge.js';
import { readSetting, writeSetting } from './settings.js';
import { translate } from './i18n.js';
import { sendParam } from './patch-sync.js';
import { setHelp, setHelpText } from './help.js';
import { pageZoom, pointerInPage, rectInPage } from './page-coords.js';
import {
  clamp, clampToRange, unitOf, valueOfUnit, formatValue, makeCoalescer, glowColor, roundToStep,
} from './values.js';

export { formatValue, defaultOf, makeCoalescer } from './values.js';

const SEND_EVERY_MS = 40;

function h(tag, cls, text) {
  const el = document.createElement(tag);
  if (cls) el.className = cls;
  if (text !== undefined) el.textContent = text;
  return el;
}

const SVG = 'http://www.w3.org/2000/svg';
function svg(tag, attrs) {
  const el = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs || {})) el.setAttribute(k, String(v));
  return el;
}

// ---- registries ------------------------------------------------------------------

const entries = new Map();     // name -> [{el, repaint}]
const dispatchers = new Map(); // name -> function(value)

export const controlRegistry = {
  set(name, repaint, element) {
    const list = (entries.get(name) || []).filter((e) => e.el.isConnected);
    const el = element || (list.length ? list[list.length - 1].el : document.body);
    list.push({ el, repaint });
    entries.set(name, list);
    if (!dispatchers.has(name)) {
      dispatchers.set(name, (value) => {
        for (const e of entries.get(name) || []) if (e.el.isConnected) e.repaint(value);
      });
    }
  },
  get(name) {
    return dispatchers.get(name);
  },
};

export const learnRanges = new Map();

export function registerLearnRange(name, lo, hi, isSwitch = false) {
  learnRanges.set(name, { lo, hi, switch: isSwitch });
}

function markLearn(el, name, lo, hi, isSwitch) {
  if (!name) return;
  el.setAttribute('data-learn', name);
  registerLearnRange(name, lo, hi, isSwitch);
}

function storeInRegister(register, name, repaint) {
  if (!register || !name) return;
  if (register instanceof Map) register.set(name, repaint); else register[name] = repaint;
}

// ---- knobs or sliders -------------------------------------------------------------

const STYLES = ['knobs', 'sliders'];

export function controlStyle(panelKey, fallback = 'knobs') {
  const own = readSetting(`controls:${panelKey}`, '');
  if (STYLES.includes(own)) return own;
  const all = readSetting('controls', '');
  if (STYLES.includes(all)) return all;
  return fallback;
}

export function setControlStyle(panelKey, style) {
  writeSetting(`controls:${panelKey}`, style);
}

// ---- glow ----------------------------------------------------------------------------

const glow = {
  colored: readSetting('coloredGlow', true) !== false,
  size: readSetting('glowSize', 'soft') === 'small' ? 'small' : 'soft',
};

export function applyGlowSettings() {
  const root = document.documentElement;
  root.setAttribute('data-glow', glow.colored ? 'colored' : 'skin');
  root.setAttribute('data-glow-size', glow.size);
  const small = glow.size === 'small';
  root.style.setProperty('--glow-blur', small ? '0px' : '6px');
  root.style.setProperty('--glow-skin-min', small ? '0px' : '2px');
  root.style.setProperty('--glow-skin-span', small ? '0px' : '5px');
}

export function previewColoredGlow(on) { glow.colored = on !== false; applyGlowSettings(); }
export function chooseColoredGlow(on) { writeSetting('coloredGlow', on !== false); previewColoredGlow(on); }
export function previewGlowSize(size) { glow.size = size === 'small' ? 'small' : 'soft'; applyGlowSettings(); }
export function chooseGlowSize(size) { writeSetting('glowSize', size === 'small' ? 'small' : 'soft'); previewGlowSize(size); }
export const glowSettings = () => ({ ...glow });

// ---- dragging --------------------------------------------------------------------------

// Follows one pointer from a press on target until release, cancel, loss of capture or
// the window losing focus; onEnd runs exactly once per drag.
function startDrag(target, event, { onMove, onEnd, onShift }) {
  if (target.__endDrag) target.__endDrag();
  const id = event.pointerId;
  try { target.setPointerCapture(id); } catch { /* pointer already gone */ }
  globalThis.getSelection?.()?.removeAllRanges();
  document.body.classList.add('dragging-control');
  const noNative = (e) => e.preventDefault();
  let ended = false;
  const move = (e) => { if (e.pointerId === id) onMove(e); };
  const key = (e) => { if (e.key === 'Shift' && onShift) onShift(e.type === 'keydown'); };
  const end = () => {
    if (ended) return;
    ended = true;
    target.__endDrag = null;
    target.removeEventListener('pointermove', move);
    target.removeEventListener('pointerup', up);
    target.removeEventListener('pointercancel', up);
    target.removeEventListener('lostpointercapture', up);
    window.removeEventListener('blur', end);
    window.removeEventListener('keydown', key, true);
    window.removeEventListener('keyup', key, true);
    document.removeEventListener('selectstart', noNative, true);
    document.removeEventListener('dragstart', noNative, true);
    document.body.classList.remove('dragging-control');
    try { target.releasePointerCapture(id); } catch { /* released already */ }
    onEnd();
  };
  const up = (e) => { if (e.pointerId === id) end(); };
  target.addEventListener('pointermove', move);
  target.addEventListener('pointerup', up);
  target.addEventListener('pointercancel', up);
  target.addEventListener('lostpointercapture', up);
  window.addEventListener('blur', end);
  window.addEventListener('keydown', key, true);
  window.addEventListener('keyup', key, true);
  document.addEventListener('selectstart', noNative, true);
  document.addEventListener('dragstart', noNative, true);
  target.__endDrag = end;
  return end;
}

function resetValueOf(opts, builtWith) {
  if (typeof opts.default === 'number') return opts.default;
  try {
    const d = opts.param ? defaultOfHook(opts.param) : undefined;
    if (typeof d === 'number' && Number.isFinite(d)) return d;
  } catch { /* before the app is wired there is no table */ }
  return builtWith;
}

// Turns a typed text into a number: spaces trimmed, the first comma a decimal point.
export function parseTyped(text) {
  const s = String(text).trim().replace(',', '.');
  if (s === '' || !/^[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/i.test(s)) return null;
  const n = Number(s);
  return Number.isFinite(n) ? n : null;
}

// ---- knob --------------------------------------------------------------------------------

const KNOB_SIZES = { xs: 38, sm: 44, md: 52, xl: 76 };

export function buildKnob(opts) {
  if (opts.lever && controlStyle(opts.lever, opts.leverDefault || 'knobs') === 'sliders') {
    return buildSlider(opts);
  }
  const range = normaliseRange(opts.range);
  const size = KNOB_SIZES[opts.size] ? opts.size : 'md';
  const builtWith = clampToRange(opts.value ?? range.min, range);
  let value = builtWith;
  const coalescer = makeCoalescer(SEND_EVERY_MS, sendParam);

  const el = h('div', `ctl ctl-${size}`);
  el.style.setProperty('--knob-size', `${KNOB_SIZES[size]}px`);
  const knob = h('div', `knob ${size}`);
  knob.tabIndex = 0;
  knob.setAttribute('role', 'slider');
  // Back to front: the picture layer with its mark, the arc drawing, the vector face with
  // its pointer. A pictured skin hides the face, the pointer and the unlit arc, so the lit
  // arc is drawn over the picture.
  const img = h('div', 'knob-img');
  img.append(h('div', 'knob-mark'));
  const arcs = svg('svg', { viewBox: '0 0 100 100', class: 'knob-arc', 'aria-hidden': 'true' });
  const track = svg('circle', { cx: 50, cy: 50, r: 44, pathLength: 100, class: 'knob-track',
    transform: 'rotate(135 50 50)', 'stroke-dasharray': '75 100' });
  const arc = svg('circle', { cx: 50, cy: 50, r: 44, pathLength: 100, class: 'knob-value',
    transform: 'rotate(135 50 50)' });
  arcs.append(track, arc);
  const face = h('div', 'knob-face');
  const pointer = h('div', 'knob-ptr');
  face.append(pointer);
  knob.append(img, arcs, face);
  const valueText = h('div', 'ctl-value');
  valueText.tabIndex = -1;
  el.append(knob, valueText);
  if (!opts.hideLabel && opts.label) el.append(h('div', 'ctl-label', translate(opts.label, opts.labelParams)));
  if (opts.hint) setHelp(el, opts.hint);
  if (opts.label) knob.setAttribute('aria-label', translate(opts.label, opts.labelParams));
  knob.setAttribute('aria-valuemin', String(range.min));
  knob.setAttribute('aria-valuemax', String(range.max));

  const text = (v) => (opts.format ? String(opts.format(v)) : formatValue(v, range, opts.kind));

  function paint() {
    const u = unitOf(value, range);
    arc.setAttribute('stroke-dasharray', `${75 * u} 100`);
    arc.style.visibility = u < 0.004 ? 'hidden' : 'visible';
    const turn = `rotate(${-135 + 270 * u}deg)`;
    pointer.style.transform = turn;
    img.style.transform = turn;
    el.style.setProperty('--glow-up', String(u));
    el.style.setProperty('--glow-color', glowColor(u));
    if (!valueText.querySelector('input')) valueText.textContent = text(value);
    knob.setAttribute('aria-valuenow', String(Math.round(value * 1000) / 1000));
    knob.setAttribute('aria-valuetext', text(value));
  }

  function userSet(v, how) {
    const next = clampToRange(v, range);
    if (next === value && how !== 'force') return;
    value = next;
    paint();
    if (opts.param) {
      if (how === 'coalesce') coalescer.push(opts.param, value);
      else { coalescer.flushNow(); sendParam(opts.param, value); }
    }
    opts.onChange?.(value);
  }

  knob.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    knob.focus({ preventScroll: true });
    let u0 = unitOf(value, range);
    let y0 = e.clientY;
    let lastY = e.clientY;
    let shift = e.shiftKey;
    let u = u0;
    const reanchor = (nowShift) => {
      if (nowShift === shift) return;
      shift = nowShift; u0 = u; y0 = lastY;
    };
    el.classList.add('active');
    startDrag(knob, e, {
      onShift: reanchor,
      onMove(ev) {
        reanchor(ev.shiftKey);
        lastY = ev.clientY;
        u = clamp(u0 + (y0 - ev.clientY) * 0.005 * (shift ? 0.2 : 1), 0, 1);
        userSet(valueOfUnit(u, range), 'coalesce');
      },
      onEnd() { el.classList.remove('active'); coalescer.flushNow(); },
    });
  });

  knob.addEventListener('wheel', (e) => {
    e.preventDefault();
    const dir = e.deltaY < 0 ? 1 : e.deltaY > 0 ? -1 : 0;
    if (!dir) return;
    // A stepped knob moves one step per notch, so short stepped ranges move at all.
    if (range.step > 0) userSet(value + dir * range.step);
    else userSet(valueOfUnit(unitOf(value, range) + dir * 0.012, range));
  }, { passive: false });

  knob.addEventListener('keydown', (e) => {
    const span = range.max - range.min;
    const inc = range.step > 0 ? range.step : (span / 100) * (e.shiftKey ? 10 : 1);
    let next = null;
    if (e.key === 'ArrowUp' || e.key === 'ArrowRight') next = value + inc;
    else if (e.key === 'ArrowDown' || e.key === 'ArrowLeft') next = value - inc;
    else if (e.key === 'Home') next = range.min;
    else if (e.key === 'End') next = range.max;
    if (next === null) return;
    e.preventDefault();
    userSet(next);
  });

  knob.addEventListener('dblclick', (e) => {
    e.preventDefault();
    userSet(resetValueOf(opts, builtWith), 'force');
  });

  attachTypedValue(valueText, () => value, (v) => userSet(v, 'force'), paint);

  const repaint = (v) => {
    const n = Number(v);
    if (!Number.isFinite(n)) return;
    value = clamp(n, range.min, range.max);
    paint();
  };
  if (opts.param) {
    controlRegistry.set(opts.param, repaint, el);
    storeInRegister(opts.register, opts.param, repaint);
    markLearn(el, opts.param, range.min, range.max);
  }
  paint();
  el.setValue = repaint;
  el.getValue = () => value;
  return el;
}

function normaliseRange(range) {
  const min = Number(range?.min ?? 0);
  const max = Number(range?.max ?? 1);
  const out = { min: Math.min(min, max), max: Math.max(min, max) };
  if (range?.step > 0) out.step = Number(range.step);
  return out;
}

function attachTypedValue(valueText, getValue, commit, repaint) {
  valueText.addEventListener('click', () => {
    if (valueText.querySelector('input')) return;
    const input = h('input', 'setting-input ctl-input');
    input.type = 'text';
    input.value = String(Math.round(getValue() * 1000) / 1000);
    valueText.textContent = '';
    valueText.append(input);
    input.focus();
    input.select();
    let done = false;
    const finish = (take) => {
      if (done) return;
      done = true;
      const typed = take ? parseTyped(input.value) : null;
      input.remove();
      if (typed !== null) commit(typed);
      repaint();
    };
    input.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (e.key === 'Enter') { e.preventDefault(); finish(true); }
      else if (e.key === 'Escape') { e.preventDefault(); finish(false); }
    });
    input.addEventListener('blur', () => finish(true));
  });
}

// ---- slider form of a knob -------------------------------------------------------------------

function buildSlider(opts) {
  const range = normaliseRange(opts.range);
  const builtWith = clampToRange(opts.value ?? range.min, range);
  let value = builtWith;
  let dragging = false;
  const coalescer = makeCoalescer(SEND_EVERY_MS, sendParam);

  const el = h('div', 'ctl lever');
  const valueText = h('div', 'ctl-value');
  setHelp(valueText, 'Click to type a value');
  const slot = h('div', 'lever-slot');
  slot.tabIndex = 0;
  slot.setAttribute('role', 'slider');
  const trackEl = h('div', 'lever-track');
  const fill = h('div', 'lever-fill');
  const cap = h('div', 'lever-cap');
  slot.append(trackEl, fill, cap);
  if (range.step > 0) {
    const steps = Math.round((range.max - range.min) / range.step);
    if (steps >= 1 && steps <= 20) {
      for (let i = 0; i <= steps; i++) {
        for (const side of ['left', 'right']) {
          const tick = h('div', `lever-tick ${side}`);
          tick.style.top = `calc(8px + (100% - 16px) * ${1 - i / steps})`;
          slot.append(tick);
        }
      }
    }
  }
  el.append(valueText, slot);
  if (!opts.hideLabel && opts.label) el.append(h('div', 'ctl-label', translate(opts.label, opts.labelParams)));
  if (opts.hint) setHelp(el, opts.hint);
  if (opts.label) slot.setAttribute('aria-label', translate(opts.label, opts.labelParams));
  slot.setAttribute('aria-valuemin', String(range.min));
  slot.setAttribute('aria-valuemax', String(range.max));
  const text = (v) => (opts.format ? String(opts.format(v)) : formatValue(v, range, opts.kind));

  function paint() {
    const u = unitOf(value, range);
    cap.style.top = `calc(8px + (100% - 16px) * ${1 - u})`;
    fill.style.height = `calc((100% - 16px) * ${u})`;
    el.style.setProperty('--glow-up', String(u));
    el.style.setProperty('--glow-color', glowColor(u));
    if (!valueText.querySelector('input')) valueText.textContent = text(value);
    slot.setAttribute('aria-valuenow', String(Math.round(value * 1000) / 1000));
    slot.setAttribute('aria-valuetext', text(value));
  }
  function userSet(v, how) {
    const next = clampToRange(v, range);
    if (next === value && how !== 'force') return;
    value = next;
    paint();
    if (opts.param) {
      if (how === 'coalesce') coalescer.push(opts.param, value);
      else { coalescer.flushNow(); sendParam(opts.param, value); }
    }
    opts.onChange?.(value);
  }

  slot.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const rect = rectInPage(slot);
    const travel = Math.max(20, rect.height - 16);
    let u = unitOf(value, range);
    if (e.target !== cap) {
      u = clamp(1 - (pointerInPage(e).y - rect.top - 8) / travel, 0, 1);
      userSet(valueOfUnit(u, range), 'coalesce');
    }
    let u0 = u;
    let y0 = e.clientY;
    let lastY = e.clientY;
    let shift = e.shiftKey;
    const reanchor = (now) => { if (now !== shift) { shift = now; u0 = u; y0 = lastY; } };
    dragging = true;
    el.classList.add('active');
    startDrag(slot, e, {
      onShift: reanchor,
      onMove(ev) {
        reanchor(ev.shiftKey);
        lastY = ev.clientY;
        u = clamp(u0 + ((y0 - ev.clientY) / pageZoom() / travel) * (shift ? 0.2 : 1), 0, 1);
        userSet(valueOfUnit(u, range), 'coalesce');
      },
      onEnd() { dragging = false; el.classList.remove('active'); coalescer.flushNow(); },
    });
  });
  slot.addEventListener('wheel', (e) => {
    e.preventDefault();
    const dir = e.deltaY < 0 ? 1 : e.deltaY > 0 ? -1 : 0;
    if (!dir) return;
    userSet(value + dir * (range.step > 0 ? range.step : 0.012 * (range.max - range.min)));
  }, { passive: false });
  slot.addEventListener('keydown', (e) => {
    const span = range.max - range.min;
    const inc = range.step > 0 ? range.step : (span / 100) * (e.shiftKey ? 10 : 1);
    let next = null;
    if (e.key === 'ArrowUp' || e.key === 'ArrowRight') next = value + inc;
    else if (e.key === 'ArrowDown' || e.key === 'ArrowLeft') next = value - inc;
    else if (e.key === 'Home') next = range.min;
    else if (e.key === 'End') next = range.max;
    if (next === null) return;
    e.preventDefault();
    userSet(next);
  });
  slot.addEventListener('dblclick', (e) => { e.preventDefault(); userSet(resetValueOf(opts, builtWith), 'force'); });
  attachTypedValue(valueText, () => value, (v) => userSet(v, 'force'), paint);

  const repaint = (v) => {
    const n = Number(v);
    if (dragging || !Number.isFinite(n)) return;
    value = clamp(n, range.min, range.max);
    paint();
  };
  if (opts.param) {
    controlRegistry.set(opts.param, repaint, el);
    storeInRegister(opts.register, opts.param, repaint);
    markLearn(el, opts.param, range.min, range.max);
  }
  paint();
  el.setValue = repaint;
  el.getValue = () => value;
  return el;
}

// ---- fader ---------------------------------------------------------------------------------------

export function buildFader(opts) {
  const range = normaliseRange(opts.range);
  let value = clampToRange(opts.value ?? range.min, range);
  const coalescer = makeCoalescer(SEND_EVERY_MS, sendParam);
  const el = h('div', 'fader');
  const slot = h('div', 'fader-slot');
  const trackEl = h('div', 'fader-track');
  const fill = h('div', 'fader-fill');
  const cap = h('div', 'fader-cap');
  slot.append(trackEl, fill, cap);
  const valueText = h('div', 'fader-value');
  el.append(slot, valueText);

  function paint() {
    const u = unitOf(value, range);
    const capH = cap.offsetHeight || 24;
    cap.style.bottom = `calc(${u * 100}% - ${u * capH}px)`;
    fill.style.height = `${u * 100}%`;
    valueText.textContent = formatValue(value, range, opts.kind);
  }
  function userSet(v, how) {
    const next = clampToRange(v, range);
    if (next === value && how !== 'force') return;
    value = next;
    paint();
    if (opts.param) {
      if (how === 'coalesce') coalescer.push(opts.param, value);
      else { coalescer.flushNow(); sendParam(opts.param, value); }
    }
    opts.onChange?.(value);
  }
  slot.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const hgt = Math.max(20, rectInPage(slot).height * pageZoom());
    let u = unitOf(value, range);
    let u0 = u;
    let y0 = e.clientY;
    let lastY = e.clientY;
    let shift = e.shiftKey;
    const reanchor = (now) => { if (now !== shift) { shift = now; u0 = u; y0 = lastY; } };
    el.classList.add('active');
    startDrag(slot, e, {
      onShift: reanchor,
      onMove(ev) {
        reanchor(ev.shiftKey);
        lastY = ev.clientY;
        u = clamp(u0 + ((y0 - ev.clientY) / hgt) * (shift ? 0.1 : 1), 0, 1);
        userSet(valueOfUnit(u, range), 'coalesce');
      },
      onEnd() { el.classList.remove('active'); coalescer.flushNow(); },
    });
  });
  slot.addEventListener('wheel', (e) => {
    e.preventDefault();
    const dir = e.deltaY < 0 ? 1 : e.deltaY > 0 ? -1 : 0;
    if (dir) userSet(valueOfUnit(unitOf(value, range) + dir * 0.02, range));
  }, { passive: false });
  slot.addEventListener('dblclick', (e) => {
    e.preventDefault();
    userSet(typeof opts.dblDefault === 'number' ? opts.dblDefault : valueOfUnit(0.75, range), 'force');
  });
  const repaint = (v) => {
    const n = Number(v);
    if (!Number.isFinite(n)) return;
    value = clamp(n, range.min, range.max);
    paint();
  };
  if (opts.param) {
    controlRegistry.set(opts.param, repaint, el);
    markLearn(el, opts.param, range.min, range.max);
  }
  paint();
  el.getValue = () => value;
  return el;
}

// ---- pan bar -------------------------------------------------------------------------------------------

export function panText(p) {
  const pct = Math.round(Math.abs(p) * 100);
  if (pct === 0) return 'C';
  return `${p < 0 ? 'L' : 'R'} ${pct}`;
}

export function buildPan(opts) {
  let p = clamp(Number(opts.value ?? 0.5) * 2 - 1, -1, 1);
  if (!Number.isFinite(p)) p = 0;
  const coalescer = makeCoalescer(SEND_EVERY_MS, sendParam);
  const el = h('div', 'pan');
  const bar = h('div', 'pan-bar');
  const fill = h('div', 'pan-fill');
  const dot = h('div', 'pan-dot');
  bar.append(fill, dot);
  const valueText = h('div', 'pan-value');
  el.append(bar, valueText);
  function paint() {
    const at = (p + 1) / 2;
    dot.style.left = `calc(${at * 100}% - 4px)`;
    fill.style.width = `calc(${at * 100}% - 4px)`;
    valueText.textContent = panText(p);
    setHelpText(el, panText(p));
  }
  function userSet(next) {
    const q = clamp(next, -1, 1);
    if (q === p) return;
    p = q;
    paint();
    const value = (p + 1) / 2;
    if (opts.param) coalescer.push(opts.param, value);
    opts.onChange?.(value);
  }
  bar.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const p0 = p;
    const x0 = e.clientX;
    startDrag(bar, e, {
      onMove(ev) { userSet(p0 + (ev.clientX - x0) * 0.02); },
      onEnd() { coalescer.flushNow(); },
    });
  });
  bar.addEventListener('dblclick', (e) => {
    e.preventDefault();
    p = 0;
    paint();
    if (opts.param) coalescer.push(opts.param, 0.5);
    opts.onChange?.(0.5);
  });
  const repaint = (v) => {
    const n = Number(v);
    if (!Number.isFinite(n)) return;
    p = clamp(n, 0, 1) * 2 - 1;
    paint();
  };
  if (opts.param) {
    controlRegistry.set(opts.param, repaint, el);
    markLearn(el, opts.param, 0, 1);
  }
  paint();
  return el;
}

// ---- step bar --------------------------------------------------------------------------------------------

export function buildStepBar(opts) {
  const step = opts.step > 0 ? opts.step : 1;
  const min = Number(opts.min ?? 0);
  const max = Number(opts.max ?? min + step);
  const fit = (v) => clamp(roundToStep(Number(v), step), min, max);
  let value = fit(opts.value ?? min);
  const coalescer = makeCoalescer(SEND_EVERY_MS, sendParam);
  const el = h('div', 'step-bar');
  const minus = h('button', 'step-btn step-minus', '\u2212');
  const plus = h('button', 'step-btn step-plus', '+');
  minus.type = plus.type = 'button';
  const trackEl = h('div', 'step-track');
  trackEl.tabIndex = 0;
  trackEl.setAttribute('role', 'slider');
  const fill = h('div', 'step-fill');
  const valueText = h('span', 'step-value');
  trackEl.append(fill, valueText);
  el.append(minus, trackEl, plus);
  if (opts.label) el.append(h('span', 'step-label', translate(opts.label)));
  if (opts.hint) setHelp(el, opts.hint);

  function paint() {
    const u = max > min ? (value - min) / (max - min) : 0;
    fill.style.width = `${u * 100}%`;
    valueText.textContent = String(value);
    minus.disabled = value <= min;
    plus.disabled = value >= max;
    el.classList.toggle('at-min', value <= min);
    el.classList.toggle('at-max', value >= max);
    trackEl.setAttribute('aria-valuenow', String(value));
  }
  function userSet(v, how) {
    const next = fit(v);
    if (next === value) return;
    value = next;
    paint();
    if (opts.param) {
      if (how === 'coalesce') coalescer.push(opts.param, value);
      else { coalescer.flushNow(); sendParam(opts.param, value); }
    }
    opts.onChange?.(value);
  }
  for (const [button, dir] of [[minus, -1], [plus, 1]]) {
    let delay = null;
    let repeat = null;
    const stop = () => {
      clearTimeout(delay); clearInterval(repeat); delay = repeat = null;
      window.removeEventListener('blur', stop);
    };
    button.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      stop();
      try { button.setPointerCapture(e.pointerId); } catch { /* pointer already gone */ }
      userSet(value + dir * step);
      window.addEventListener('blur', stop);
      delay = setTimeout(() => { repeat = setInterval(() => userSet(value + dir * step), 70); }, 420);
    });
    button.addEventListener('pointerup', stop);
    button.addEventListener('pointercancel', stop);
    button.addEventListener('lostpointercapture', stop);
    // Activation from the keyboard (Enter or Space) comes as a click without a pointer.
    button.addEventListener('click', (e) => { if (e.detail === 0) userSet(value + dir * step); });
  }
  const fromX = (e) => {
    const r = rectInPage(trackEl);
    return min + ((pointerInPage(e).x - r.left) / (r.width || 1)) * (max - min);
  };
  trackEl.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    userSet(fromX(e), 'coalesce');
    startDrag(trackEl, e, {
      onMove(ev) { userSet(fromX(ev), 'coalesce'); },
      onEnd() { coalescer.flushNow(); },
    });
  });
  trackEl.addEventListener('wheel', (e) => {
    e.preventDefault();
    if (e.deltaY > 0) userSet(value - step); else if (e.deltaY < 0) userSet(value + step);
  }, { passive: false });
  trackEl.addEventListener('keydown', (e) => {
    const moves = { ArrowUp: step, ArrowRight: step, ArrowDown: -step, ArrowLeft: -step,
      PageUp: 4 * step, PageDown: -4 * step };
    let next = null;
    if (e.key in moves) next = value + moves[e.key];
    else if (e.key === 'Home') next = min;
    else if (e.key === 'End') next = max;
    if (next === null) return;
    e.preventDefault();
    userSet(next);
  });
  paint();
  el.getValue = () => value;
  return el;
}

// ---- level meter --------------------------------------------------------------------------------------------

export function meterLitCount(level) {
  const L = level > 0.00001 ? 20 * Math.log10(level) : -60;
  if (!(L > -48)) return 0;
  return Math.min(16, Math.round(((L + 48) / 48) * 15) + 1);
}

export function buildVuMeter() {
  const el = h('div', 'vu');
  const segs = [];
  for (let d = 0; d < 16; d++) {
    const db = -48 + (48 * d) / 15;
    const seg = h('div', `vu-seg ${db > -3 ? 'red' : db > -12 ? 'amber' : 'green'}`);
    seg.style.bottom = `${(d / 16) * 100}%`;
    segs.push(seg);
    el.append(seg);
  }
  for (const db of [-24, -12, -6]) {
    const tick = h('div', 'vu-tick');
    tick.style.bottom = `${((db + 48) / 48) * 100}%`;
    el.append(tick);
  }
  const peakMark = h('div', 'vu-peak');
  el.append(peakMark);
  let peak = -60;
  let held = 0;
  function setLevel(x) {
    const L = x > 0.00001 ? 20 * Math.log10(x) : -60;
    const lit = meterLitCount(x);
    segs.forEach((s, i) => s.classList.toggle('lit', i < lit));
    if (L > peak) { peak = L; held = 0; } else if (++held > 4) peak -= 1.4;
    peakMark.style.bottom = `${clamp((peak + 48) / 48, 0, 1) * 100}%`;
    peakMark.hidden = !(peak > -47);
  }
  setLevel(0);
  return { el, setLevel, peak: () => peak };
}

// ---- switches and keys ------------------------------------------------------------------------------------------

export function buildSectionKey(opts) {
  let on = !!opts.on;
  const el = h('button', 'section-key');
  el.type = 'button';
  const dot = h('span', 'sk-dot');
  const word = h('span', 'sk-word');
  el.append(dot, word);
  if (opts.title) setHelp(el, opts.title);
  const label = opts.label ? translate(opts.label) : '';
  function paint() {
    word.textContent = translate(on ? 'On' : 'Off');
    el.classList.toggle('on', on);
    el.setAttribute('aria-pressed', String(on));
    el.setAttribute('aria-label', `${label}: ${translate(on ? 'On' : 'Off')}`);
    el.closest('.group')?.classList.toggle('group-off', !on);
  }
  el.addEventListener('click', (e) => {
    e.stopPropagation();
    const next = !on;
    if (opts.guard && opts.guard(next) === false) return;
    on = next;
    paint();
    opts.onChange?.(on);
  });
  if (opts.param) markLearn(el, opts.param, 0, 1, true);
  paint();
  el.setOn = (state) => { on = !!state; paint(); };
  el.refreshGroup = paint;
  return el;
}

export function buildSquareSwitch(opts) {
  let on = !!opts.on;
  const el = h('button', 'sq-sw');
  el.type = 'button';
  if (opts.title) setHelp(el, opts.title);
  const paint = () => { el.classList.toggle('on', on); el.setAttribute('aria-pressed', String(on)); };
  el.addEventListener('click', (e) => { e.stopPropagation(); on = !on; paint(); opts.onChange?.(on); });
  el.setOn = (state) => { on = !!state; paint(); };
  paint();
  return el;
}

export function buildHardwareKey(opts) {
  const el = h('button', 'hw-key');
  el.type = 'button';
  if (opts.small) el.classList.add('small');
  if (opts.glyph) el.classList.add('glyph');
  let lamp = null;
  if (opts.led) { lamp = h('span', `led ${opts.led}`); el.append(lamp); }
  const label = h('span', 'hw-key-label', translate(opts.label ?? ''));
  el.append(label);
  if (opts.title) setHelp(el, opts.title);
  el.setOn = (state) => { el.classList.toggle('on', !!state); el.setAttribute('aria-pressed', String(!!state)); };
  el.setLabel = (text) => { label.textContent = translate(text); };
  el.setOn(!!opts.on);
  el.addEventListener('click', (e) => opts.onClick?.(e));
  if (opts.learn) markLearn(el, opts.learn, 0, 1, true);
  return el;
}

// label: an English key, labelParams its placeholders' values.
export function buildSelectField(label, choices, currentValue, onChoose, labelParams = undefined) {
  const el = h('label', 'hw-field');
  const select = h('select', 'setting-select');
  // A choice is [value, text] or [value, text, parameters of the text]; a text marked
  // verbatim (a value the patch holds that the list lacks) is shown as it is.
  for (const [value, text, params, verbatim] of choices) {
    const option = h('option', '', verbatim ? String(text) : translate(String(text), params));
    option.value = String(value);
    select.append(option);
  }
  select.value = String(currentValue);
  select.addEventListener('change', () => onChoose?.(select.value));
  el.append(select, h('span', 'hw-field-label', translate(label, labelParams)));
  el.select = select;
  return el;
}

const LAMP_COLOURS = ['green', 'red', 'cyan', 'amber', 'pink'];

// label: an English key; params fill its placeholders.
export function buildLampButton(label, colour = 'cyan', extraClass = '', params = undefined) {
  const el = h('button', `btn${extraClass ? ` ${extraClass}` : ''}`);
  el.type = 'button';
  el.append(h('span', `led ${LAMP_COLOURS.includes(colour) ? colour : 'cyan'}`));
  el.append(h('span', 'btn-label', translate(label, params)));
  return el;
}

export function buildStyleToggle(panelKey, onToggle, fallback = 'knobs') {
  const el = h('button', 'ctl-key');
  el.type = 'button';
  el.setAttribute('aria-label', translate("Draw this panel's controls as knobs or as sliders"));
  const style = controlStyle(panelKey, fallback);
  const sliders = style === 'sliders';
  el.append(h('span', 'led cyan'), h('span', `ctl-key-icon ${sliders ? 'icon-slider' : 'icon-knob'}`),
    h('span', 'ctl-key-word', translate(sliders ? 'Sliders' : 'Knobs')));
  el.classList.toggle('on', sliders);
  el.setAttribute('aria-pressed', String(sliders));
  setHelp(el, sliders ? 'Sliders \u2014 click for knobs' : 'Knobs \u2014 click for sliders');
  el.addEventListener('click', (e) => {
    e.stopPropagation();
    const next = sliders ? 'knobs' : 'sliders';
    setControlStyle(panelKey, next);
    onToggle?.(next);
  });
  return el;
}

// ---- layout boxes --------------------------------------------------------------------------------------------------

export function buildCluster(label, head) {
  const el = h('div', 'fx-cluster hw-cluster');
  el.setAttribute('role', 'group');
  const labelEl = h('div', 'hw-cluster-label', label ? translate(label) : '');
  const top = h('div', 'hw-cluster-head');
  top.append(labelEl);
  if (head) top.append(head);
  const body = h('div', 'hw-cluster-body');
  el.append(top, body);
  return { el, body, label: labelEl };
}

export function buildBox(label) {
  const el = h('div', 'fx-cluster fm-box');
  el.setAttribute('role', 'group');
  if (label) el.append(h('div', 'fm-box-label', translate(label)));
  const body = h('div', 'fm-box-body');
  el.append(body);
  return { el, body };
}

export function buildRow(...children) {
  const el = h('div', 'hw-row');
  el.append(...children);
  return el;
}

export function buildPowerSlot(switchEl, caption) {
  const el = h('div', 'hw-power-slot');
  el.append(switchEl, h('span', 'hw-power-caption', translate(caption ?? '')));
  return el;
}

export function buildSectionHead(title, element) {
  const el = h('div', 'section-head');
  el.append(h('span', 'section-title', translate(title)));
  if (element) el.append(element);
  return el;
}

export function addMidiTag(heading) {
  heading.append(h('span', 'midi-tag', 'MIDI'));
  return heading;
}
