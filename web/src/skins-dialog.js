// The Skins dialog: theme, panel material and knob style chosen together. Every click shows
// the combination at once without storing it; "Apply" stores all three, and any other way out
// brings back the look the page had, because applying a theme re-applies the stored material
// and knob style.
import { THEMES, chooseTheme, currentTheme, previewTheme } from './themes.js';
import { MATERIALS, applyMaterial, currentMaterial, findMaterial, materialChip, storeMaterial } from './materials.js';
import { KNOB_STYLES, applyKnobStyle, currentKnobStyle, findKnobStyle, knobChip, storeKnobStyle } from './knob-skins.js';
import { openDialog } from './dialogs.js';
import { buildLampButton } from './controls.js';
import { textKeys, translate } from './i18n.js';
import { h } from './dom.js';

function swatch(theme) {
  const el = h('button', 'swatch');
  el.type = 'button';
  el.dataset.theme = theme.id;
  const chip = h('span', 'swatch-chip');
  chip.style.background = theme.vars['app-bg'] ?? theme.vars.bg ?? '#000000';
  const dot = h('span', 'swatch-dot');
  dot.style.background = theme.vars.accent ?? '#ffffff';
  chip.append(dot);
  el.append(chip, h('span', 'swatch-name', theme.name));
  return el;
}

// A radio group of materials or knob styles; onPick gets the chosen record.
function radioList(kind, title, records, chosenId, chip, onPick) {
  const box = h('div', 'skins-list-box');
  const heading = h('div', 'skins-list-title', translate(title));
  const list = h('div', 'material-list');
  list.dataset.list = kind;  // materials and knob styles share ids such as "glass"
  list.setAttribute('role', 'radiogroup');
  list.setAttribute('aria-label', heading.textContent);
  const buttons = records.map((record) => {
    const btn = h('button', 'material-btn');
    btn.type = 'button';
    btn.setAttribute('role', 'radio');
    btn.dataset.id = record.id;
    const text = h('span', 'material-text');
    text.append(h('span', 'material-name', translate(record.name)), h('span', 'material-note', translate(record.note)));
    btn.append(chip(record), text);
    btn.addEventListener('click', () => {
      for (const b of buttons) b.setAttribute('aria-checked', String(b === btn));
      onPick(record);
    });
    return btn;
  });
  for (const b of buttons) b.setAttribute('aria-checked', String(b.dataset.id === chosenId));
  list.append(...buttons);
  box.append(heading, list);
  return box;
}

export function openSkinsDialog() {
  const before = currentTheme().id;
  let theme = before;
  let material = currentMaterial();
  let knob = currentKnobStyle();

  const dlg = openDialog('Skins', () => previewTheme(before));
  dlg.box.classList.add('modal-skins');

  const show = () => {
    previewTheme(theme);
    applyMaterial(material);
    applyKnobStyle(knob);
  };

  const grid = h('div', 'swatch-grid');
  const swatches = THEMES.map((t) => {
    const el = swatch(t);
    el.classList.toggle('selected', t.id === theme);
    el.addEventListener('click', () => {
      theme = t.id;
      for (const s of swatches) s.classList.toggle('selected', s === el);
      show();
    });
    return el;
  });
  grid.append(...swatches);

  const lists = h('div', 'skins-lists');
  lists.append(
    radioList('material', textKeys('Material'), MATERIALS, material.id, materialChip, (m) => { material = findMaterial(m.id); show(); }),
    radioList('knob', textKeys('Knobs'), KNOB_STYLES, knob.id, knobChip, (k) => { knob = findKnobStyle(k.id); applyKnobStyle(knob); }),
  );

  const layout = h('div', 'skins-layout');
  layout.append(grid, lists);

  const foot = h('div', 'modal-foot');
  const cancel = buildLampButton('Cancel', 'red');
  cancel.addEventListener('click', () => dlg.close());
  const apply = buildLampButton('Apply', 'cyan', 'primary');
  apply.addEventListener('click', () => {
    storeMaterial(material.id);
    storeKnobStyle(knob.id);
    chooseTheme(theme);
    dlg.dismiss();
  });
  foot.append(cancel, apply);
  dlg.body.append(layout, foot);
  swatches.find((s) => s.classList.contains('selected'))?.scrollIntoView?.({ block: 'nearest' });
  return dlg;
}
