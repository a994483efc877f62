// The Mixer group: a strip per source with its on key, solo key, level fader and pan,
// and the patch's master level and pan.
import {
  knob, panRow, switchRow, buildSection, panelGroup, addStyleToggle, markTargets, onOff, paintMarks,
} from './kit.js';
import { h } from '../dom.js';
import { buildFader, buildPan, controlRegistry } from '../controls.js';
import { sendParam, getCurrentPatch } from '../patch-sync.js';
import { translate, textKeys } from '../i18n.js';
import { setHelp } from '../help.js';
import { fillNoise } from './osc.js';

export const masterRows = [
  knob('level', 'Level', 0, 128, { fullName: 'level', size: 'md' }),
  panRow('pan', 'Pan', { fullName: 'pan' }),
];

// The marks follow the answer, which holds the backend's own reading of the switch.
export function repaintMarks() {
  const p = getCurrentPatch();
  if (p) paintMarks(p);
}

function key(cls, name, label, hint) {
  const b = h('button', `mix-key ${cls}`, translate(label));
  b.type = 'button';
  b.dataset.param = name;
  b.dataset.send = 'param';
  b.dataset.kind = 'switch';
  b.setAttribute('data-learn', name);
  setHelp(b, hint);
  return b;
}

function strip(patch, index, marks) {
  const isNoise = index >= 8;
  const prefix = isNoise ? `noise${index - 7}` : `osc${index + 1}`;
  const record = isNoise ? patch.noise[index - 8] : patch.oscs[index];
  const el = h('div', 'mix-strip');
  el.dataset.source = String(index);
  const title = h('div', 'mix-strip-title', isNoise ? `N${index - 7}` : String(index + 1));
  const onKey = key('mix-on', `${prefix}On`, textKeys('On'), textKeys('Switch this source on or off'));
  let on = isNoise ? record?.on === true : record?.on !== false;
  const paintOn = () => onKey.classList.toggle('on', on);
  onKey.addEventListener('click', () => {
    on = !on;
    paintOn();
    if (record) record.on = on;
    sendParam(`${prefix}On`, on ? 1 : 0).then(repaintMarks);
  });
  controlRegistry.set(`${prefix}On`, (v) => { on = onOff(v); paintOn(); }, onKey);
  const soloKey = key('mix-solo', 'solo', textKeys('S'), textKeys('Solo: hear only this source'));
  soloKey.dataset.value = String(index);
  soloKey.addEventListener('click', () => {
    const current = getCurrentPatch()?.solo ?? patch.solo;
    sendParam('solo', current === index ? -1 : index).then(repaintMarks);
  });
  const fader = buildFader({ param: `${prefix}Level`, value: Number(record?.level) || 0, range: { min: 0, max: 1 } });
  fader.dataset.param = `${prefix}Level`;
  fader.dataset.send = 'param';
  fader.dataset.kind = 'fader';
  const pan = buildPan({ param: `${prefix}Pan`, value: record?.pan ?? 0.5 });
  pan.dataset.param = `${prefix}Pan`;
  pan.dataset.send = 'param';
  pan.dataset.kind = 'pan';
  el.append(title, onKey, soloKey, fader, pan);
  marks.push({ index, paint: (live, muted, soloed) => {
    on = live;
    paintOn();
    el.classList.toggle('muted', muted);
    soloKey.classList.toggle('on', !!soloed);
  } });
  return el;
}

export function buildMixerGroup(patch) {
  fillNoise(patch);
  const { el, body } = panelGroup('mixer', 'Mixer', null, 'mixer-group');
  const strips = h('div', 'mix-strips');
  const marks = [];
  const count = Math.min(8, Array.isArray(patch.oscs) ? patch.oscs.length : 0);
  for (let i = 0; i < count; i++) strips.append(strip(patch, i, marks));
  for (let i = 8; i < 10; i++) strips.append(strip(patch, i, marks));
  markTargets.set('mixer', marks);
  body.append(strips, buildSection('Master', '', patch, masterRows, 'mix-master', 'mixer'));
  addStyleToggle(el, 'mixer');
  paintMarks(patch);
  return el;
}

export function paramSections(patch) {
  const count = Math.min(8, Array.isArray(patch.oscs) ? patch.oscs.length : 0);
  const strips = [...Array.from({ length: count }, (_, i) => `osc${i + 1}`), 'noise1', 'noise2'];
  return [['', masterRows], ['', [{ kind: 'knob', field: 'solo', fullName: 'solo', min: -1, max: 9 }]],
    ...strips.map((p) => [p, [switchRow('on', 'On'), knob('level', 'Level', 0, 1), panRow('pan', 'Pan')]])];
}
