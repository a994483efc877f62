// The Save patch dialog: stores the page's current sound as a user patch under a name, a
// user folder and a mood. When the current sound is the loaded library patch (its name
// unchanged), the dialog starts from that patch's name, folder and mood, and saving an
// owned patch overwrites it.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { markPatchClean, forgetPatchList } from '../app-hooks.js';
import { openDialog, askText } from '../dialogs.js';
import { buildLampButton } from '../controls.js';
import { translate } from '../i18n.js';
import { getCurrentPatch } from '../patch-sync.js';
import { initialPatch } from '../initial-patch.js';
import { loadedPatch, setLoadedPatch } from './loaded-patch.js';
import { CATEGORIES, MOODS } from './words.js';
import { h as el } from '../dom.js';
import { choiceSelect, fillSelect } from './dom.js';

const errorText = (err) => (err instanceof Error ? err.message : String(err));

// The folder choices in order without repeats: the loaded patch's folder (overwrite mode
// only), the user folders, the categories.
export function folderChoices(loadedCategory, userFolders) {
  const seen = new Set();
  const out = [];
  const add = (v) => {
    if (typeof v !== 'string' || v === '' || seen.has(v)) return;
    seen.add(v);
    out.push(v);
  };
  add(loadedCategory);
  for (const f of userFolders || []) add(f);
  for (const c of CATEGORIES) add(c);
  return out;
}

export const folderShown = (path) => path.split('/').join(' / ');

export function openSavePatchDialog() {
  const L = loadedPatch();
  const current = getCurrentPatch();
  const N = typeof current?.patchName === 'string' ? current.patchName : '';
  const overwrite = !!L && (N === '' || N === L.name);

  const d = openDialog('Save patch');
  d.box.classList.add('save-patch');
  let intro;
  if (!overwrite) intro = translate('Save your patch');
  else if (L.owned) intro = translate('Save {name} (overwrites your patch)', { name: L.name });
  else intro = translate('Save {name} as your own copy (factory patches are not changed)', { name: L.name });
  d.body.append(el('p', 'reg-intro save-intro', intro));

  const nameInput = el('input', 'setting-input reg-input save-name');
  nameInput.type = 'text';
  nameInput.value = (overwrite ? L.name : N) || translate('My Patch');
  const nameField = el('label', 'reg-field');
  nameField.append(el('span', 'reg-cap', translate('Name')), nameInput);

  let userFolders = [];
  let touched = false;  // the user picked a folder: later answers keep the pick
  const folderSelect = choiceSelect([]);
  folderSelect.classList.add('save-folder');
  const rebuildFolders = (choose) => {
    const keep = folderSelect.value;
    const choices = folderChoices(overwrite ? L.category : '', userFolders);
    fillSelect(folderSelect, choices.map((c) => [c, folderShown(c)]));
    let want = choose;
    if (want === undefined) want = touched ? keep : (overwrite && L.category ? L.category : choices[0]);
    if (choices.includes(want)) folderSelect.value = want;
  };
  folderSelect.addEventListener('change', () => { touched = true; });
  rebuildFolders();
  const listFolders = () => invokeCommand('list_user_folders').then((folders) => {
    userFolders = Array.isArray(folders) ? folders.filter((f) => typeof f === 'string') : [];
  });
  listFolders().then(() => { if (folderSelect.isConnected) rebuildFolders(); }, () => {});

  const newFolder = buildLampButton('New folder…', 'amber');
  newFolder.classList.add('save-new-folder');
  newFolder.addEventListener('click', async () => {
    const chosen = folderSelect.value;
    const inside = chosen.includes('/');
    const text = await askText(inside ? 'New sub-folder' : 'New folder', 'Name', '', 'Create');
    const trimmed = typeof text === 'string' ? text.trim() : '';
    if (!trimmed) return;
    try {
      const created = await invokeCommand('create_user_folder', { name: inside ? `${chosen}/${trimmed}` : trimmed });
      try { await listFolders(); } catch { /* the list stays as it was */ }
      if (!userFolders.includes(String(created))) userFolders.push(String(created));
      touched = true;
      rebuildFolders(String(created));
      showStatus(translate('Folder {name} created', { name: String(created) }));
    } catch (err) {
      showStatus(errorText(err));
    }
  });
  const folderField = el('label', 'reg-field');
  folderField.append(el('span', 'reg-cap', translate('Users folder')), folderSelect);
  const folderRow = el('div', 'save-folder-row');
  folderRow.append(folderField, newFolder);

  const moodSelect = choiceSelect(MOODS.map((m) => [m, m]));
  moodSelect.classList.add('save-mood');
  moodSelect.value = overwrite && MOODS.includes(L.mood) ? L.mood : MOODS[0];
  const moodField = el('label', 'reg-field');
  moodField.append(el('span', 'reg-cap', translate('Mood')), moodSelect);

  const cancel = buildLampButton('Cancel', 'red');
  const save = buildLampButton('Save', 'green', 'primary');
  cancel.classList.add('save-cancel');
  save.classList.add('save-confirm');
  cancel.addEventListener('click', () => d.dismiss());

  let saving = false;
  const doSave = async () => {
    const name = nameInput.value.trim();
    if (!name || saving) return;
    const params = structuredClone(getCurrentPatch() ?? initialPatch);
    params.solo = -1;
    const folder = folderSelect.value;
    const mood = moodSelect.value;
    saving = true;
    try {
      const path = await invokeCommand('save_patch', { name, folder, mood, paramsJson: JSON.stringify(params) });
      showStatus(translate('Saved {name}', { name }));
      setLoadedPatch({ name, category: folder, mood, owned: true, path: String(path) });
      markPatchClean();
      forgetPatchList();
      d.dismiss();
    } catch (err) {
      showStatus(errorText(err));
    } finally {
      saving = false;
    }
  };
  save.addEventListener('click', doSave);
  nameInput.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); doSave(); } });

  const foot = el('div', 'modal-foot reg-foot');
  foot.append(cancel, save);
  d.body.append(nameField, folderRow, moodField, foot);
  nameInput.select();
  save.focus();
  return d;
}
