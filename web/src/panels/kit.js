// What every panel is built from: description tables of rows (the parameter's field,
// label, control kind and range) turned into controls of the kit. A row's flat name is
// the section prefix and its field with a capital first letter (`osc3` + `tune` is
// `osc3Tune`) unless the row names itself; numbers go out with `set_param`, words and
// the textual switches with `set_text_param`.
import {
  buildKnob, buildPan, buildSelectField, buildHardwareKey, buildStyleToggle, controlRegistry, registerLearnRange,
} from '../controls.js';
import { rebuildPanel } from '../app-hooks.js';
import { getCurrentPatch } from '../patch-sync.js';
import { buildGroup, makeFoldable } from '../layout.js';
import { translate } from '../i18n.js';
import { readSetting, writeSetting } from '../settings.js';
import { sendParam, sendTextParam } from '../patch-sync.js';
import { setHelp } from '../help.js';
import { h } from '../dom.js';

export const cap = (s) => s.charAt(0).toUpperCase() + s.slice(1);

// ---- rows ---------------------------------------------------------------------------
// field: the JSON key in the section record (or a path of keys); more.name: the part of
// the flat name after the prefix when it is not the capitalised field.

const row = (kind) => (field, label, more = {}) => ({ kind, field, label, ...more });
export const knob = (field, label, min, max, more = {}) => ({ kind: 'knob', field, label, min, max, ...more });
export const switchRow = row('switch');   // a number switch: set_param 1 or 0
export const toggleRow = row('toggle');   // a textual switch: set_text_param "on" or "off"
export const panRow = row('pan');
export const textRow = row('text');       // free text: set_text_param as typed
export const wordRow = (field, label, choices, more = {}) => ({ kind: 'word', field, label, choices, ...more });
export const choiceRow = (field, label, choices, more = {}) => ({ kind: 'choice', field, label, choices, ...more });

export function flatName(prefix, r) {
  if (r.fullName) return r.fullName;
  const key = Array.isArray(r.field) ? r.field[r.field.length - 1] : r.field;
  return prefix + (r.name ?? cap(key));
}

function readField(record, field) {
  if (!record || typeof record !== 'object') return undefined;
  if (!Array.isArray(field)) return record[field];
  let v = record;
  for (const k of field) v = v && typeof v === 'object' ? v[k] : undefined;
  return v;
}

export function sendsText(r) {
  return r.kind === 'toggle' || r.kind === 'word' || r.kind === 'text';
}

// ---- controls -------------------------------------------------------------------------

const asNumber = (v, fallback) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

function onOff(v) {
  if (typeof v === 'string') return ['1', 'on', 'true'].includes(v.toLowerCase());
  return v === true || (typeof v === 'number' && v > 0.5);
}

function choicesWith(choices, value) {
  const list = choices.map((c) => (Array.isArray(c) ? c : [c, c]));
  if (value !== undefined && value !== null && !list.some(([v]) => String(v) === String(value))) {
    list.push([value, String(value), undefined, true]);
  }
  return list;
}

function buildSwitch(name, label, on, send) {
  let state = on;
  const key = buildHardwareKey({ label, led: 'green', small: true, on: state, learn: name,
    onClick: () => { state = !state; key.setOn(state); send(state); } });
  controlRegistry.set(name, (v) => { state = onOff(v); key.setOn(state); }, key);
  return key;
}

// Builds one control for a row of a section; the element carries the flat name. A lever
// key names the panel whose knobs-or-sliders choice the row's knob follows.
export function buildControl(prefix, record, r, lever) {
  const name = flatName(prefix, r);
  const value = readField(record, r.field);
  let el;
  switch (r.kind) {
    case 'knob': {
      const range = { min: r.min, max: r.max };
      if (r.step) range.step = r.step;
      el = buildKnob({ param: name, label: r.label, labelParams: r.labelParams, value: asNumber(value, r.min), range, size: r.size ?? 'sm',
        kind: r.format, hint: r.hint, onChange: r.onChange, lever, leverDefault: 'knobs' });
      break;
    }
    case 'switch':
      el = buildSwitch(name, r.label, onOff(value), (on) => { sendParam(name, on ? 1 : 0); r.onChange?.(on); });
      break;
    case 'toggle':
      el = buildSwitch(name, r.label, onOff(value), (on) => { sendTextParam(name, on ? 'on' : 'off'); r.onChange?.(on); });
      break;
    case 'pan':
      el = buildPan({ param: name, value: asNumber(value, 0.5) });
      el.append(h('div', 'ctl-label', translate(r.label)));
      break;
    case 'word':
    case 'choice': {
      const list = choicesWith(r.choices, value);
      const numeric = r.kind === 'choice';
      el = buildSelectField(r.label, list, value ?? list[0][0], (v) => {
        const done = numeric ? sendParam(name, Number(v)) : sendTextParam(name, v);
        r.onChange?.(v, done);
      }, r.labelParams);
      el.select.setAttribute('data-learn', name);
      controlRegistry.set(name, (v) => { el.select.value = String(v); }, el);
      break;
    }
    case 'text': {
      el = h('label', 'hw-field hw-text');
      const input = h('input', 'setting-input');
      input.type = 'text';
      input.value = Array.isArray(value) ? value.join(',') : String(value ?? '');
      input.addEventListener('change', () => sendTextParam(name, input.value));
      el.append(input, h('span', 'hw-field-label', translate(r.label)));
      el.input = input;
      break;
    }
    default:
      throw new Error(`unknown control kind ${r.kind}`);
  }
  el.dataset.param = name;
  el.dataset.send = sendsText(r) ? 'text' : 'param';
  el.dataset.kind = r.kind;
  if (r.hint && r.kind !== 'knob') setHelp(el, r.hint);
  return el;
}

// A labelled box of the rows of one section record; params fill the label's placeholders.
export function buildSection(label, prefix, record, rows, cls = '', lever = undefined, params = undefined) {
  const box = h('div', `fx-cluster hw-cluster panel-section${cls ? ` ${cls}` : ''}`);
  box.setAttribute('role', 'group');
  if (label) box.append(h('div', 'hw-cluster-label', translate(label, params)));
  const body = h('div', 'hw-cluster-body');
  for (const r of rows) body.append(buildControl(prefix, record, r, lever));
  box.append(body);
  box.body = body;
  return box;
}

// A group of the frame: section, title, body; foldable when given a fold key.
export function panelGroup(key, title, foldKey, extraClass = '') {
  const { el, body } = buildGroup(key, translate(title), extraClass);
  if (foldKey) makeFoldable(el, foldKey);
  return { el, body };
}

// The knobs-or-sliders switch in a group's title row: the panels are built again, so every
// knob of that panel comes back in the chosen form.
export function addStyleToggle(group, panelKey) {
  const toggle = buildStyleToggle(panelKey, () => {
    const p = getCurrentPatch();
    if (p) rebuildPanel(p);
  });
  group.querySelector(':scope > h3')?.append(toggle);
  return toggle;
}

// Tabs over panes: one pane shown at a time; the open tab is kept under the setting key
// when one is given, else for as long as the page runs.
const openTabs = new Map();
export function buildTabs(settingKey, tabs) {
  const wrap = h('div', 'panel-tabs');
  const bar = h('div', 'panel-tab-bar');
  bar.setAttribute('role', 'tablist');
  const panes = h('div', 'panel-tab-panes');
  const memo = tabs.map((t) => t.key).join(',');
  const stored = settingKey ? readSetting(settingKey, null) : openTabs.get(memo);
  let open = tabs.some((t) => t.key === stored) ? stored : tabs[0]?.key;
  const buttons = [];
  for (const t of tabs) {
    const b = h('button', 'panel-tab', translate(t.label, t.params));
    b.type = 'button';
    b.setAttribute('role', 'tab');
    b.dataset.tab = t.key;
    t.pane.dataset.tab = t.key;
    b.addEventListener('click', () => {
      open = t.key;
      if (settingKey) writeSetting(settingKey, open); else openTabs.set(memo, open);
      paint();
    });
    buttons.push(b);
    bar.append(b);
    panes.append(t.pane);
  }
  function paint() {
    for (const b of buttons) b.classList.toggle('on', b.dataset.tab === open);
    for (const t of tabs) t.pane.hidden = t.key !== open;
  }
  paint();
  wrap.append(bar, panes);
  return wrap;
}

// Oscillator level displays {index, setLevel}; the OSC group fills it on every build.
export const oscLevelDisplays = [];

export { onOff, registerLearnRange };

// Strips that show whether a source sounds: {index, paint(on, muted)}; index 0..7 the
// oscillators, 8 and 9 the noise sources. Each build replaces its own entries.
export const markTargets = new Map(); // owner -> [{index, paint}]

export function sourceIsOn(patch, index) {
  if (index < 8) return patch?.oscs?.[index]?.on !== false && !!patch?.oscs?.[index];
  return patch?.noise?.[index - 8]?.on === true;
}

export function paintMarks(patch) {
  const solo = Number.isInteger(patch?.solo) ? patch.solo : -1;
  for (const list of markTargets.values()) {
    for (const t of list) {
      const on = sourceIsOn(patch, t.index);
      t.paint(on, !on || (solo >= 0 && solo !== t.index), solo === t.index);
    }
  }
}
