// What every control with a value shares: the value itself, sending it to the backend (at
// once, or coalesced while a drag is under way), telling the owner, the registry through
// which the backend's answers repaint every control of a parameter, and the marks that
// MIDI learn finds its targets by.
//
// Knobs, sliders, faders, pan bars and step bars send their parameter themselves. Switches
// go through the same core but leave sending to their owner (`sends: false`), because what a
// switch stands for (a section on or off, a mode) is the owner's to turn into commands.
import { defaultOfHook } from '../app-hooks.js';
import { sendParam } from '../patch-sync.js';
import { makeCoalescer } from '../values.js';

const SEND_EVERY_MS = 40;

// ---- registry -------------------------------------------------------------------------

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

// ---- learn marks ----------------------------------------------------------------------

export const learnRanges = new Map();

export function registerLearnRange(name, lo, hi, isSwitch = false) {
  learnRanges.set(name, { lo, hi, switch: isSwitch });
}

export function markLearn(el, name, lo, hi, isSwitch) {
  if (!name) return;
  el.setAttribute('data-learn', name);
  registerLearnRange(name, lo, hi, isSwitch);
}

function storeInRegister(register, name, repaint) {
  if (!register || !name) return;
  if (register instanceof Map) register.set(name, repaint); else register[name] = repaint;
}

// ---- ranges ---------------------------------------------------------------------------

export function normaliseRange(range) {
  const min = Number(range?.min ?? 0);
  const max = Number(range?.max ?? 1);
  const out = { min: Math.min(min, max), max: Math.max(min, max) };
  if (range?.step > 0) out.step = Number(range.step);
  return out;
}

// What a double click resets to: the control's own default, else the parameter's.
export function resetValueOf(opts, builtWith) {
  if (typeof opts.default === 'number') return opts.default;
  try {
    const d = opts.param ? defaultOfHook(opts.param) : undefined;
    if (typeof d === 'number' && Number.isFinite(d)) return d;
  } catch { /* before the app is wired there is no table */ }
  return builtWith;
}

// ---- the core -------------------------------------------------------------------------

// value: the starting value; fit: what a user's value becomes (clamped, stepped); paint:
// draws ctl.value; outward: the value as sent and told (a pan bar keeps -1..1 but sends
// 0..1); onChange: the owner's; sends: false leaves sending to the owner.
export function valueControl({ param, value, fit = (v) => v, paint, outward = (v) => v, onChange, sends = true }) {
  const coalescer = makeCoalescer(SEND_EVERY_MS, sendParam);
  const ctl = {
    value,
    // A change the user made. Unchanged values do nothing unless forced (a reset sends
    // even when the value is already there); a drag coalesces, anything else sends at once
    // after what a drag left pending.
    change(next, { coalesce = false, force = false } = {}) {
      const fitted = fit(next);
      if (fitted === ctl.value && !force) return;
      ctl.value = fitted;
      paint();
      const out = outward(fitted);
      if (sends && param) {
        if (coalesce) coalescer.push(param, out);
        else { coalescer.flushNow(); sendParam(param, out); }
      }
      onChange?.(out);
    },
    // A value from outside (the backend, a rebuilt patch): painted, never sent.
    show(next) {
      ctl.value = next;
      paint();
    },
    flush: () => coalescer.flushNow(),
    // Lets the backend's answers for the parameter repaint el, marks it for MIDI learn
    // over lo..hi, and hands the repaint to the owner's register when one is given.
    attach(el, repaint, { lo, hi, register, isSwitch = false }) {
      if (!param) return;
      if (repaint) {
        controlRegistry.set(param, repaint, el);
        storeInRegister(register, param, repaint);
      }
      markLearn(el, param, lo, hi, isSwitch);
    },
  };
  return ctl;
}
