// The small dialog that asks for a sequence's name and genre, for saving and renaming.
// The genres offered are the factory table's, then those of the listed sequences that the
// table lacks, in list order; the last choice, "New genre…", takes a genre typed in.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { openDialog } from '../dialogs.js';
import { buildLampButton } from '../controls.js';
import { translate } from '../i18n.js';
import { h as el } from '../dom.js';

// The genre table first, then every listed genre not yet in the list, each once.
export function genreChoices(table, entries) {
  const out = [];
  const seen = new Set();
  const add = (g) => {
    if (typeof g !== 'string' || g === '' || seen.has(g)) return;
    seen.add(g);
    out.push(g);
  };
  for (const g of Array.isArray(table) ? table : []) add(g);
  for (const e of Array.isArray(entries) ? entries : []) add(e?.genre);
  return out;
}

// Each answer that arrives is kept: a failure of either call leaves what the other gave.
async function gatherGenres() {
  let table = [];
  let entries = [];
  try { table = await invokeCommand('sequence_genres'); } catch { /* the listed genres remain */ }
  try { entries = await invokeCommand('list_sequences'); } catch { /* the table remains */ }
  return genreChoices(table, entries);
}

// Answers {name, genre} trimmed, or null when the dialog is cancelled or closed.
export async function ask_name_and_genre(title, name = '', genre = '') {
  const genres = await gatherGenres();
  return new Promise((resolve) => {
    let answered = false;
    const answer = (value) => { if (!answered) { answered = true; resolve(value); } };
    const d = openDialog(title, () => answer(null));
    d.box.classList.add('seq-ask');

    const nameInput = el('input', 'setting-input reg-input seq-ask-name');
    nameInput.type = 'text';
    nameInput.value = name ?? '';
    nameInput.placeholder = translate('Sequence name');
    const nameField = el('label', 'reg-field');
    nameField.append(el('span', 'reg-cap', translate('Name')), nameInput);

    const select = el('select', 'setting-select seq-ask-genre');
    for (const g of genres) {
      const option = el('option', '', g);
      option.value = g;
      select.append(option);
    }
    const other = el('option', 'seq-ask-other', translate('New genre…'));
    other.value = '';
    select.append(other);
    const genreField = el('label', 'reg-field');
    genreField.append(el('span', 'reg-cap', translate('Genre')), select);

    const newInput = el('input', 'setting-input reg-input seq-ask-new-genre');
    newInput.type = 'text';
    const newField = el('label', 'reg-field seq-ask-new');
    newField.append(el('span', 'reg-cap', translate('Genre name')), newInput);

    const given = typeof genre === 'string' ? genre : '';
    const index = given === '' ? 0 : genres.indexOf(given);
    if (index >= 0) {
      select.selectedIndex = index;
    } else {
      select.selectedIndex = genres.length;
      newInput.value = given;
    }
    const isNew = () => select.selectedIndex === genres.length;
    const showNew = () => { newField.hidden = !isNew(); };
    select.addEventListener('change', () => { showNew(); if (isNew()) newInput.focus(); });
    showNew();

    const take = () => {
      const n = nameInput.value.trim();
      const g = (isNew() ? newInput.value : select.value).trim();
      if (!n || !g) {
        showStatus(translate('A sequence needs a name and a genre'));
        return;
      }
      d.dismiss();
      answer({ name: n, genre: g });
    };
    const onEnter = (e) => { if (e.key === 'Enter') { e.preventDefault(); take(); } };
    nameInput.addEventListener('keydown', onEnter);
    newInput.addEventListener('keydown', onEnter);

    const cancel = buildLampButton('Cancel', 'red');
    const save = buildLampButton('Save', 'green', 'primary');
    cancel.classList.add('seq-ask-cancel');
    save.classList.add('seq-ask-save');
    cancel.addEventListener('click', () => { d.dismiss(); answer(null); });
    save.addEventListener('click', take);
    const foot = el('div', 'modal-foot reg-foot');
    foot.append(cancel, save);
    d.body.append(nameField, genreField, newField, foot);
    nameInput.focus();
    nameInput.select();
  });
}
