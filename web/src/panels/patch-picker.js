// The patch picker of the composing panels' strips: the built-in sound or any patch of the
// library, searched by name, category and bank. A click applies a row at once; OK or a
// double-click keeps it; Cancel, the close key, Escape or a click outside put back the
// value the picker opened with.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { openDialog } from '../dialogs.js';
import { buildLampButton } from '../controls.js';
import { translate } from '../i18n.js';
import { h } from '../dom.js';

export const PICKER_ROWS = 400;

const text = (v) => (typeof v === 'string' ? v : '');
const byCategoryThenName = (a, b) => text(a.category).localeCompare(text(b.category))
  || text(a.name).localeCompare(text(b.name));

// The patches of a `list_morpatches` reply that match the typed text, in picker order.
export function pickerMatches(list, query) {
  const q = String(query ?? '').trim().toLowerCase();
  const usable = (Array.isArray(list) ? list : []).filter((p) => p && typeof p === 'object' && text(p.path));
  const hits = q ? usable.filter((p) => [p.name, p.category, p.bank].some((f) => text(f).toLowerCase().includes(q)))
    : usable;
  return hits.sort(byCategoryThenName);
}

// title: the English title with {name}; name: the section's name for it; value: the
// current patch path ('' for the built-in sound); apply(value): sets and saves a value.
export function openPatchPicker({ title, name, value, apply }) {
  const original = value;
  let current = value;
  const dlg = openDialog(title, () => { if (current !== original) apply(original); }, { name });
  dlg.box.classList.add('patch-picker');
  const search = h('input', 'setting-input picker-search');
  search.type = 'search';
  search.placeholder = translate('Search patches…');
  const list = h('div', 'picker-list');
  list.setAttribute('role', 'listbox');
  const foot = h('div', 'modal-foot reg-foot');
  const cancel = buildLampButton('Cancel', 'red');
  const ok = buildLampButton('OK', 'green', 'primary');
  foot.append(cancel, ok);
  dlg.body.append(search, list, foot);
  cancel.addEventListener('click', () => dlg.close());
  ok.addEventListener('click', () => dlg.dismiss());

  let patches = null;
  function choose(v) {
    current = v;
    apply(v);
    for (const row of list.querySelectorAll('.picker-row')) row.classList.toggle('chosen', row.dataset.value === v);
  }
  function row(v, main, sub) {
    const r = h('div', 'picker-row');
    r.setAttribute('role', 'option');
    r.dataset.value = v;
    r.append(h('span', 'picker-name', main), h('span', 'picker-sub', sub));
    r.classList.toggle('chosen', v === current);
    r.addEventListener('click', () => choose(v));
    r.addEventListener('dblclick', () => { choose(v); dlg.dismiss(); });
    return r;
  }
  function paint() {
    list.replaceChildren(row('', translate('Built-in'), translate('the generator’s own sound')));
    if (patches === null) return;
    const hits = pickerMatches(patches, search.value);
    for (const p of hits.slice(0, PICKER_ROWS)) {
      list.append(row(p.path, text(p.name), [text(p.category), text(p.bank)].filter(Boolean).join(' · ')));
    }
    if (hits.length > PICKER_ROWS) {
      list.append(h('div', 'picker-more',
        translate('{n} more — type to narrow the list', { n: hits.length - PICKER_ROWS })));
    }
  }
  search.addEventListener('input', paint);
  paint();
  invokeCommand('list_morpatches').then((reply) => { patches = Array.isArray(reply) ? reply : []; paint(); },
    (err) => { patches = []; showStatus(String(err)); paint(); });
  search.focus();
  return dlg;
}
