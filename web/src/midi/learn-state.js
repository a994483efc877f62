// The page's copy of the backend's learn status and what is drawn from it: the marks on
// learnable controls and the learn bar at the bottom of the window. The backend is the
// truth; every reply that carries a learn status replaces the copy whole and repaints.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { translate } from '../i18n.js';
import { buildLampButton, learnRanges } from '../controls.js';
import { setHelp } from '../help.js';
import { h } from '../dom.js';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const textOr = (v, fallback) => (typeof v === 'string' ? v : fallback);

function initialStatus() {
  return { on: false, armed: null, capture: null, active: null, path: null, owned: true, dirty: false, mappings: [] };
}

// A status from the backend, with every field the painters read in a usable shape.
function normalised(s) {
  return {
    on: s.on === true,
    armed: isObject(s.armed) && typeof s.armed.target === 'string' ? s.armed : null,
    capture: isObject(s.capture) && typeof s.capture.target === 'string' ? s.capture : null,
    active: textOr(s.active, null),
    path: textOr(s.path, null),
    owned: s.owned !== false,
    dirty: s.dirty === true,
    mappings: Array.isArray(s.mappings) ? s.mappings.filter((m) => isObject(m) && typeof m.target === 'string') : [],
  };
}

export const learn = {
  status: initialStatus(),
  targets: [],
};

export function setLearnTargets(list) {
  learn.targets = Array.isArray(list) ? list.filter((t) => isObject(t) && typeof t.id === 'string') : [];
}

export const targetOf = (id) => learn.targets.find((t) => t.id === id) ?? null;

export function targetLabel(id) {
  const label = targetOf(id)?.label;
  return typeof label === 'string' && label ? label : String(id);
}

// "CC 74 · ch 2" or "Note 36": the channel is shown counted from one.
export function controlText(m) {
  const head = m?.kind === 'note' ? `Note ${m.number}` : `CC ${m?.number}`;
  return Number.isInteger(m?.channel) ? `${head} \u00b7 ch ${m.channel + 1}` : head;
}

export function takeStatus(reply) {
  if (isObject(reply)) learn.status = normalised(reply);
  paintLearnMarks();
  paintLearnBar();
}

export function takeCapture(capture) {
  learn.status = { ...learn.status, capture: isObject(capture) && typeof capture.target === 'string' ? capture : null };
  paintLearnMarks();
  paintLearnBar();
}

// A learn or map command whose reply is the new status. A failure is shown (unless
// quiet) and leaves the copy as it was; the answer is the reply, or null on failure.
export async function learnCall(name, args = {}, { quiet = false } = {}) {
  let reply;
  try {
    reply = await invokeCommand(name, args);
  } catch (err) {
    if (!quiet) showStatus(String(err));
    return null;
  }
  takeStatus(reply);
  return isObject(reply) ? reply : {};
}

export async function refreshLearnStatus() {
  try {
    takeStatus(await invokeCommand('midi_learn_status'));
  } catch { /* the page goes on with what it had */ }
}

// ---- marks ---------------------------------------------------------------------------------

export function paintLearnMarks() {
  const s = learn.status;
  document.body.classList.toggle('midi-learn', s.on);
  const all = document.querySelectorAll('[data-learn]');
  if (!s.on) {
    for (const el of all) el.classList.remove('learn-armed', 'learn-mapped', 'learn-open');
    return;
  }
  const armed = s.capture ? s.capture.target : (s.armed?.target ?? null);
  const mapped = new Set(s.mappings.map((m) => m.target));
  for (const el of all) {
    const id = el.getAttribute('data-learn');
    el.classList.add('learn-open');
    el.classList.toggle('learn-armed', armed !== null && id === armed);
    el.classList.toggle('learn-mapped', mapped.has(id));
  }
}

// ---- the learn bar -------------------------------------------------------------------------

function barMessage(s) {
  if (s.capture) {
    return translate('{name}: {control} captured \u2014 move it all the way down and up, then Save',
      { name: targetLabel(s.capture.target), control: controlText(s.capture) });
  }
  if (s.armed && targetOf(s.armed.target)) {
    return translate('{name} is armed \u2014 move the knob or button on your controller',
      { name: targetLabel(s.armed.target) });
  }
  return translate('Click a control to teach it, or pick one in the MIDI box');
}

export function mapText(s) {
  if (s.active === null) return translate('No controller map');
  return translate('Map: {name}{dirty}', { name: s.active, dirty: s.dirty ? ' \u2022' : '' });
}

export function paintLearnBar() {
  const s = learn.status;
  let bar = document.querySelector('.midi-bar');
  if (!s.on) {
    bar?.remove();
    document.body.classList.remove('midi-learning');
    return;
  }
  document.body.classList.add('midi-learning');
  if (!bar) {
    bar = h('div', 'midi-bar');
    bar.setAttribute('role', 'status');
    document.body.append(bar);
  }
  const save = buildLampButton('Save', 'green', 'midi-bar-save');
  setHelp(save, 'Save this assignment to the map');
  save.disabled = !s.capture;
  save.addEventListener('click', () => commitCapture());
  const cancel = buildLampButton('Cancel', 'amber', 'midi-bar-cancel');
  cancel.addEventListener('click', () => learnCall('midi_learn_cancel', {}, { quiet: true }));
  const done = buildLampButton('Done', 'red', 'midi-bar-off');
  setHelp(done, 'Leave MIDI Learn');
  done.addEventListener('click', () => learnCall('midi_learn_set', { on: false }));
  bar.replaceChildren(h('span', 'midi-bar-lamp'), h('span', 'midi-bar-what', barMessage(s)),
    h('span', 'midi-bar-map', mapText(s)), save, cancel, done);
}

// ---- committing a capture ------------------------------------------------------------------

// The arguments of midi_learn_commit for a capture: the observed travel when it spans at
// least 8 steps, else the full 0..127; the control's own range, else the target list's.
export function commitArgs(capture) {
  const min = Number(capture.min);
  const max = Number(capture.max);
  const travelled = Number.isFinite(min) && Number.isFinite(max) && max - min >= 8;
  const args = { ccMin: travelled ? min : 0, ccMax: travelled ? max : 127, mode: 'abs' };
  const range = learnRanges.get(capture.target);
  const row = targetOf(capture.target);
  const lo = range?.lo ?? row?.lo;
  const hi = range?.hi ?? row?.hi;
  if (typeof lo === 'number' && Number.isFinite(lo)) args.lo = lo;
  if (typeof hi === 'number' && Number.isFinite(hi)) args.hi = hi;
  if (range) args.switch = range.switch === true;
  else if (row && typeof row.kind === 'string') args.switch = row.kind !== 'num';
  return args;
}

export async function commitCapture() {
  const capture = learn.status.capture;
  if (!capture) return;
  const reply = await learnCall('midi_learn_commit', commitArgs(capture));
  if (reply) showStatus(translate('{name} saved', { name: targetLabel(capture.target) }));
}
