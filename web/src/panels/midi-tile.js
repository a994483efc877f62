// The MIDI tile of the composing panels: a press makes the panel's music into a Standard
// MIDI File (`midi_prepare`) and hands the file to a native drag out of the window
// (`midi_drag`). The chosen length is kept per kind under "moravox.midiLen.{kind}".
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { readSetting, writeSetting } from '../settings.js';
import { setHelp } from '../help.js';
import { translate } from '../i18n.js';
import { h } from '../dom.js';

// kind: "cls" or "gen"; lengths: [[value, English label, its params]]; defaultLength: one of the values;
// title: the tile's help text (English).
export function buildMidiTile({ kind, lengths, defaultLength, title }) {
  const storeKey = `midiLen.${kind}`;
  const values = lengths.map(([v]) => v);
  const stored = readSetting(storeKey, defaultLength);
  let length = values.includes(stored) ? stored : defaultLength;

  const el = h('div', 'midi-tile');
  const drag = h('button', 'midi-drag');
  drag.type = 'button';
  drag.append(h('span', 'midi-drag-word', 'MIDI'), h('span', 'midi-drag-sub', translate('Drag to DAW')));
  if (title) setHelp(drag, title);
  const field = h('label', 'hw-field midi-length');
  const select = h('select', 'setting-select midi-length-select');
  for (const [v, label, params] of lengths) {
    const o = h('option', '', translate(label, params));
    o.value = String(v);
    select.append(o);
  }
  select.value = String(length);
  select.addEventListener('change', () => {
    const v = Number(select.value);
    if (!values.includes(v)) return;
    length = v;
    writeSetting(storeKey, v);
  });
  field.append(select, h('span', 'hw-field-label', translate('Length')));
  el.append(drag, field);

  let busy = false;
  const setBusy = (on) => {
    busy = on;
    el.classList.toggle('busy', on);
    drag.setAttribute('aria-busy', String(on));
  };
  drag.addEventListener('pointerdown', async (e) => {
    if (e.button !== 0 || busy) return;
    e.preventDefault();
    setBusy(true);
    try {
      const path = await invokeCommand('midi_prepare', { kind, length });
      await invokeCommand('midi_drag', { path });
    } catch (err) {
      showStatus(String(err));
    } finally {
      setBusy(false);
    }
  });
  el.drag = drag;
  el.select = select;
  el.length = () => length;
  return el;
}
