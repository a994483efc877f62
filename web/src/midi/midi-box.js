// The MIDI box: the learn switch, the list of assigned controls with their ranges, the
// map actions and the state of the active map; and the dialog that edits one assignment.
// The box draws from the page's learn status as it opens and after its own actions.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { translate, translatePlural, textKeys } from '../i18n.js';
import { buildLampButton, buildSectionKey, buildSectionHead } from '../controls.js';
import { openDialog, askText } from '../dialogs.js';
import { setHelp } from '../help.js';
import {
  learn, learnCall, refreshLearnStatus, controlText, paintLearnBar, paintLearnMarks,
} from './learn-state.js';
import { openControllerMaps } from './controller-maps.js';
import { h } from '../dom.js';

const HINT = textKeys('In learn mode every control you can remote control is red and blinking. Click one: it turns blue and waits. Move a knob or press a pad on your controller, sweep it to both ends, then Save. A saved control turns green.');

export const rangeText = (m) => (typeof m.mode === 'string' && m.mode.startsWith('rel')
  ? m.mode : `${m.ccMin}\u2026${m.ccMax}`);

// The mappings by group: groups in the order they first occur, each keeping its order.
export function groupedMappings(mappings) {
  const groups = new Map();
  for (const m of mappings) {
    const g = typeof m.group === 'string' ? m.group : '';
    if (!groups.has(g)) groups.set(g, []);
    groups.get(g).push(m);
  }
  return [...groups];
}

export async function openMidiBox() {
  const d = openDialog('MIDI');
  d.box.classList.add('modal-midi');

  const key = buildSectionKey({ on: learn.status.on, label: 'MIDI Learn',
    onChange: async (on) => { await learnCall('midi_learn_set', { on }); key.setOn(learn.status.on); } });
  const learnPart = h('div', 'midi-box-learn');
  learnPart.append(buildSectionHead('Learn', key), h('p', 'midi-box-hint', translate(HINT)));

  const list = h('div', 'midi-box-list');
  const state = h('div', 'midi-box-state');

  function paintState() {
    const s = learn.status;
    const line = h('div', 'midi-box-state-line');
    line.append(h('span', 'midi-box-map', s.active ?? translate('No controller map')),
      h('span', 'midi-box-count', translatePlural('{n} control assigned', '{n} controls assigned', s.mappings.length)));
    let note;
    if (s.active === null) note = textKeys('Plug a keyboard in and it will be recognised, or choose one in the browser.');
    else if (s.owned) note = textKeys('This is your own map: learning writes straight into it.');
    else note = textKeys('This is a factory map. Learning copies it into Users first, so the original stays intact.');
    state.replaceChildren(line, h('p', 'midi-box-note', translate(note)));
  }

  function paintList() {
    const { mappings } = learn.status;
    if (!mappings.length) {
      list.replaceChildren(h('div', 'midi-box-none', translate('Nothing assigned yet.')));
      return;
    }
    const rows = [];
    for (const [group, items] of groupedMappings(mappings)) {
      rows.push(h('div', 'midi-box-group', group));
      for (const m of items) {
        const row = h('div', `midi-box-row-item${m.known === false ? ' midi-box-unknown' : ''}`);
        row.dataset.target = m.target;
        const range = h('button', 'midi-box-range', rangeText(m));
        range.type = 'button';
        setHelp(range, 'The values this control sends \u2014 click to change them');
        range.addEventListener('click', () => openEditDialog(m, repaint));
        const del = h('button', 'midi-box-del', '\u00d7');
        del.type = 'button';
        setHelp(del, 'Remove this assignment');
        del.addEventListener('click', async () => {
          if (await learnCall('midi_learn_remove', { target: m.target })) repaint();
        });
        row.append(h('span', 'midi-box-label', typeof m.label === 'string' ? m.label : m.target),
          h('span', 'midi-box-ctl', controlText(m)), range, del);
        rows.push(row);
      }
    }
    list.replaceChildren(...rows);
  }

  function repaint() {
    key.setOn(learn.status.on);
    paintState();
    paintList();
  }

  const maps = buildLampButton('Controller maps\u2026', 'amber', 'midi-box-maps');
  maps.addEventListener('click', () => openControllerMaps({ onLoaded: repaint }));
  const saveAs = buildLampButton('Save as\u2026', 'green', 'midi-box-saveas');
  setHelp(saveAs, 'Save this map into Users under a name you choose');
  saveAs.addEventListener('click', async () => {
    const name = await askText('Save this MIDI map', 'Name', learn.status.active ?? translate('My controller'), 'Save');
    if (typeof name !== 'string' || name === '') return;
    if (await learnCall('save_midi_map', { name })) {
      repaint();
      showStatus(translate('{name} saved in Users', { name }));
    }
  });
  const rebuild = buildLampButton('Rebuild factory', 'green', 'midi-box-rebuild');
  rebuild.addEventListener('click', async () => {
    try {
      const n = Number(await invokeCommand('rebuild_factory_maps'));
      showStatus(translatePlural('{n} controller map ready', '{n} controller maps ready', n));
    } catch (err) {
      showStatus(String(err));
    }
  });
  const actions = h('div', 'midi-box-actions');
  actions.append(maps, saveAs, rebuild);

  d.body.append(learnPart, h('div', 'midi-box-sub', translate('Assigned controls')), list, actions, state);
  repaint();
  d.ready = refreshLearnStatus().then(() => { if (d.box.isConnected) repaint(); paintLearnBar(); paintLearnMarks(); });
  return d;
}

// ---- editing one assignment ----------------------------------------------------------------

const MODES = textKeys([
  ['abs', 'Absolute (knob or fader)'],
  ['rel2', "Relative, two's complement (endless encoder)"],
  ['rel1', 'Relative, sign bit (endless encoder)'],
]);

// A field's text as a controller value: rounded, 0..127, an empty or unreadable field as 0.
export function fieldValue(text) {
  const v = Math.round(Number(String(text).trim() === '' ? 0 : text));
  return Number.isFinite(v) ? Math.min(127, Math.max(0, v)) : 0;
}

export function openEditDialog(m, onApplied) {
  const d = openDialog('Edit {name}', undefined, { name: typeof m.label === 'string' ? m.label : m.target });
  d.box.classList.add('modal-midi-edit');
  const number = (cls, value) => {
    const input = h('input', `setting-input ${cls}`);
    input.type = 'number';
    input.min = '0';
    input.max = '127';
    input.step = '1';
    input.value = String(value ?? '');
    return input;
  };
  const lowest = number('midi-edit-min', m.ccMin);
  const highest = number('midi-edit-max', m.ccMax);
  const mode = h('select', 'setting-select midi-edit-mode');
  for (const [value, label] of MODES) {
    const o = h('option', '', translate(label));
    o.value = value;
    mode.append(o);
  }
  mode.value = MODES.some(([v]) => v === m.mode) ? m.mode : 'abs';
  const ends = h('div', 'midi-edit-row');
  const lowCap = h('label', 'midi-edit-cap', translate('Lowest'));
  const highCap = h('label', 'midi-edit-cap', translate('Highest'));
  lowCap.append(lowest);
  highCap.append(highest);
  ends.append(lowCap, highCap);
  const kind = h('div', 'midi-edit-row');
  const kindCap = h('label', 'midi-edit-cap', translate('Kind'));
  kindCap.append(mode);
  kind.append(kindCap);
  const cancel = buildLampButton('Cancel', 'amber', 'midi-edit-cancel');
  const apply = buildLampButton('Apply', 'green', 'primary midi-edit-apply');
  cancel.addEventListener('click', () => d.close());
  apply.addEventListener('click', async () => {
    apply.disabled = true;
    const reply = await learnCall('midi_learn_retravel', { target: m.target, ccMin: fieldValue(lowest.value),
      ccMax: fieldValue(highest.value), mode: mode.value });
    apply.disabled = false;
    if (!reply) return;
    d.close();
    onApplied?.();
  });
  const foot = h('div', 'modal-foot');
  foot.append(cancel, apply);
  d.body.append(h('p', 'midi-edit-hint', translate('The lowest and highest values this control sends. A knob that only travels part of the way still needs both ends; swap them to reverse it.')), ends, kind, foot);
  return d;
}
