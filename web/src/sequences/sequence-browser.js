// The sequence browser: the factory and user sequences filtered by origin, genre and a
// search, auditioned on the live patch by a click. "Keep" keeps what is auditioned; every
// other way out puts back the sequence that was live when the browser opened, with its
// own `enabled`. Auditions and the restore leave the undo history alone; Keep makes one
// entry. Names and genres come from files and are only ever set as text.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { openDialog } from '../dialogs.js';
import { buildLampButton } from '../controls.js';
import { setHelp } from '../help.js';
import { translate, textKeys } from '../i18n.js';
import { schedulePatchSave } from '../patch-sync.js';
import { apply_sequence, liveSequence } from './apply-sequence.js';
import { ask_name_and_genre } from './ask-name-and-genre.js';
import { h as el } from '../dom.js';
import { originTag, errorText, cleanEntries } from './common.js';

export const ORIGIN_FILTERS = textKeys([['all', 'All'], ['factory', 'Factory Seq'], ['user', 'User Seq']]);
const PREVIEW_NOTE = 48;
const PREVIEW_VELOCITY = 0.9;

export const byOrigin = (entries, origin) => (origin === 'all' ? entries : entries.filter((e) => e.origin === origin));

// The genre column: "All" with the count of the entries given, then every genre in the
// order of its first appearance with its own count.
export function genreColumn(entries) {
  const counts = new Map();
  for (const e of entries) counts.set(e.genre, (counts.get(e.genre) ?? 0) + 1);
  return [{ genre: null, count: entries.length }, ...[...counts].map(([genre, count]) => ({ genre, count }))];
}

// The rows that pass the three filters, in list order; genre null passes every genre.
export function filterEntries(entries, { origin = 'all', genre = null, search = '' } = {}) {
  const needle = search.trim().toLowerCase();
  return byOrigin(entries, origin).filter((e) => (genre === null || e.genre === genre)
    && (!needle || e.name.toLowerCase().includes(needle) || e.genre.toLowerCase().includes(needle)));
}

// The confirmation of a removal. Its text holds the name, so it is filled here and set as
// text; the dialog is the frame's confirmation in every other way.
function confirmRemoval(name) {
  return new Promise((resolve) => {
    let answered = false;
    const answer = (yes) => { if (!answered) { answered = true; resolve(yes); } };
    const d = openDialog('Remove sequence', () => answer(false));
    d.box.classList.add('modal-confirm');
    d.body.append(el('p', 'confirm-text', translate('Remove "{name}"? This cannot be undone.', { name })));
    const cancel = buildLampButton('Cancel', 'green');
    const remove = buildLampButton('Remove', 'red', 'primary');
    cancel.addEventListener('click', () => { d.dismiss(); answer(false); });
    remove.addEventListener('click', () => { d.dismiss(); answer(true); });
    const foot = el('div', 'modal-foot reg-foot');
    foot.append(cancel, remove);
    d.body.append(foot);
    remove.focus();
  });
}

// onClosed runs once the browser has gone and the live sequence is settled.
export function openSequenceBrowser({ panelSeq, onClosed } = {}) {
  const kept = structuredClone(liveSequence(panelSeq));
  let entries = [];
  let origin = 'all';
  let genre = null;
  let marked = null;          // {id, name} of the auditioned row
  let auditioned = false;     // some audition reached the live copy
  let keepPressed = false;
  let closed = false;
  let previewOn = false;
  let pending = null;         // {id, done} of the latest audition not yet finished
  // The page's calls that change the live sequence go out one after another, so the
  // backend never takes an older audition after a newer one or after the restore.
  let chain = Promise.resolve();
  const inTurn = (work) => { chain = chain.then(work, work); return chain; };

  const d = openDialog('Sequences', () => finish(false));
  d.box.classList.add('seq-browser');

  const top = el('div', 'seq-browser-top');
  const originKeys = el('div', 'seq-origins');
  const search = el('input', 'setting-input seq-search');
  search.type = 'search';
  search.placeholder = translate('Search');
  const preview = buildLampButton('Preview', 'amber');
  preview.classList.add('seq-preview');
  setHelp(preview, 'Hold a note so the sequence plays while you browse');
  top.append(originKeys, search, preview);

  const split = el('div', 'seq-split');
  const genreList = el('div', 'seq-genres');
  const rows = el('div', 'seq-rows');
  split.append(genreList, rows);

  const foot = el('div', 'modal-foot');
  const cancel = buildLampButton('Cancel', 'red');
  const keep = buildLampButton('Keep', 'green', 'primary');
  cancel.classList.add('seq-cancel');
  keep.classList.add('seq-keep');
  foot.append(cancel, keep);
  d.body.append(top, split, foot);

  for (const [value, label] of ORIGIN_FILTERS) {
    const key = el('button', 'seq-origin', translate(label));
    key.type = 'button';
    key.dataset.origin = value;
    key.addEventListener('click', () => { origin = value; draw(); });
    originKeys.append(key);
  }
  search.addEventListener('input', () => drawRows());

  function drawGenres() {
    const column = genreColumn(byOrigin(entries, origin));
    if (genre !== null && !column.some((c) => c.genre === genre)) genre = null;
    genreList.replaceChildren();
    for (const c of column) {
      const key = el('button', 'seq-genre', `${c.genre === null ? translate('All') : c.genre} (${c.count})`);
      key.type = 'button';
      if (c.genre !== null) key.dataset.genre = c.genre;
      key.classList.toggle('marked', c.genre === genre);
      key.addEventListener('click', () => { genre = c.genre; draw(); });
      genreList.append(key);
    }
  }

  function drawRows() {
    rows.replaceChildren();
    const shown = filterEntries(entries, { origin, genre, search: search.value });
    if (!shown.length) {
      const noneOfYours = origin === 'user' && !entries.some((e) => e.origin === 'user');
      rows.append(el('div', 'seq-none', noneOfYours
        ? translate('No user sequences yet: save one from the Sequencer.') : translate('Nothing matches')));
      return;
    }
    for (const e of shown) {
      const row = el('div', 'seq-row');
      row.dataset.id = e.id;
      row.classList.toggle('marked', marked?.id === e.id);
      const name = el('button', 'seq-row-name', e.name);
      name.type = 'button';
      setHelp(name, 'Listen to {name}', { name: e.name });
      name.addEventListener('click', () => { audition(e); });
      // The clicks of a double click have started (or finished) its audition already.
      name.addEventListener('dblclick', async () => { await audition(e); pressKeep(); });
      row.append(name, el('span', 'seq-row-genre', e.genre), el('span', 'seq-row-origin', originTag(e.origin)));
      if (e.origin === 'user') {
        const rename = el('button', 'seq-row-rename', '\u270e');
        rename.type = 'button';
        setHelp(rename, 'Rename or move {name}', { name: e.name });
        rename.addEventListener('click', () => renameEntry(e));
        const remove = el('button', 'seq-row-remove', '\u{1f5d1}');
        remove.type = 'button';
        setHelp(remove, 'Remove {name}', { name: e.name });
        remove.addEventListener('click', () => removeEntry(e));
        row.append(rename, remove);
      }
      rows.append(row);
    }
  }

  // The rows stay in place while the mark moves, so a double click lands on the row it began on.
  function paintMarks() {
    for (const row of rows.children) row.classList.toggle('marked', !!marked && row.dataset.id === marked.id);
  }

  function draw() {
    for (const key of originKeys.children) key.classList.toggle('marked', key.dataset.origin === origin);
    drawGenres();
    drawRows();
  }

  async function loadList() {
    try {
      entries = cleanEntries(await invokeCommand('list_sequences'));
    } catch (err) {
      entries = [];
      showStatus(errorText(err));
    }
    if (!closed) draw();
  }

  // A click on a name: the sequence comes from the backend switched on and becomes the
  // live one. A further click on the row being auditioned (the second click of a double
  // click) fetches nothing again: it waits for the audition under way, if any.
  function audition(e) {
    if (pending?.id === e.id) return pending.done;
    if (!pending && marked?.id === e.id) return Promise.resolve();
    const done = inTurn(async () => {
      if (closed && !keepPressed) return;
      try {
        const seq = await invokeCommand('get_sequence', { id: e.id });
        if (closed && !keepPressed) return;
        if (!seq || typeof seq !== 'object' || Array.isArray(seq)) throw new Error(translate('Not a sequence'));
        seq.enabled = true;
        await apply_sequence(seq);
        auditioned = true;
        marked = { id: e.id, name: e.name };
        if (!closed) {
          paintMarks();
          showStatus(translate('Sequence: {name} (auditioning)', { name: e.name }));
        }
      } catch (err) {
        showStatus(errorText(err));
      }
    }).finally(() => { if (pending?.done === done) pending = null; });
    pending = { id: e.id, done };
    return done;
  }

  async function renameEntry(e) {
    const asked = await ask_name_and_genre(textKeys('Rename sequence'), e.name, e.genre);
    if (!asked || closed) return;
    try {
      const moved = await invokeCommand('rename_sequence', { id: e.id, name: asked.name, genre: asked.genre });
      const newName = String(moved?.name ?? asked.name);
      if (marked?.id === e.id && typeof moved?.id === 'string') marked = { id: moved.id, name: newName };
      await loadList();
      showStatus(translate('Renamed to {name}', { name: newName }));
    } catch (err) {
      showStatus(errorText(err));
    }
  }

  async function removeEntry(e) {
    const yes = await confirmRemoval(e.name);
    if (!yes || closed) return;
    try {
      await invokeCommand('delete_sequence', { id: e.id });
      if (marked?.id === e.id) marked = null;
      await loadList();
      showStatus(translate('Removed {name}', { name: e.name }));
    } catch (err) {
      showStatus(errorText(err));
    }
  }

  async function setPreview(on) {
    if (on === previewOn) return;
    previewOn = on;
    preview.classList.toggle('on', on);
    try {
      if (on) await invokeCommand('note_on', { note: PREVIEW_NOTE, velocity: PREVIEW_VELOCITY });
      else await invokeCommand('note_off', { note: PREVIEW_NOTE });
    } catch (err) {
      if (on) { previewOn = false; preview.classList.remove('on'); }
      showStatus(errorText(err));
    }
  }
  preview.addEventListener('click', () => setPreview(!previewOn));

  // Keep, or any other way out (Cancel, the close key, Escape, a click beside the box).
  async function finish(keepIt) {
    if (closed) return;
    closed = true;
    keepPressed = keepIt;
    if (previewOn) await setPreview(false);
    await inTurn(async () => {
      if (keepIt) {
        // One undo entry for what was kept; nothing when nothing was auditioned.
        if (auditioned) schedulePatchSave();
        if (marked) showStatus(translate('Sequence: {name}', { name: marked.name }));
        return;
      }
      try {
        await apply_sequence(kept);
        showStatus(translate('Cancelled'));
      } catch (err) {
        showStatus(errorText(err));
      }
    });
    onClosed?.();
  }
  function pressKeep() {
    if (closed) return;
    d.dismiss();
    finish(true);
  }
  keep.addEventListener('click', pressKeep);
  cancel.addEventListener('click', () => { if (!closed) { d.dismiss(); finish(false); } });

  draw();
  loadList();
  search.focus();
  return d;
}
