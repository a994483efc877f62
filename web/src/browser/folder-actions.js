// What the user does to folders: new folders and sub-folders, deleting one or all of Users,
// folder colours, exporting a folder or the ticked patches as a soundbank, importing one,
// and the folder's context menu with the volumes it offers.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { translate, textKeys } from '../i18n.js';
import { openMenu, confirmDelete, askText, busyOverlay } from '../dialogs.js';
import { userFolderPath, folderExport, FOLDER_COLORS, inFolder } from './model.js';
import { reloadLibrary, selectFolder } from './navigation.js';
import { errorNotice, errText } from './notice.js';
import { SQ80, WAVE, EXTRA, EXTRA_NAME, generateSq80, generateWave, buildExtra } from './volume-actions.js';

// The soundbank export and import dialogs arrive later; until then they say so.
const notYet = () => showStatus(translate('Soundbank packs are not available yet'));
export const soundbank = { openExport: notYet, openImport: notYet };
export function setSoundbankDialogs(next) {
  Object.assign(soundbank, next || {});
}

// parent: "Users" or a folder below it.
export async function newFolder(state, parent) {
  const answer = await askText(parent === 'Users' ? 'New folder' : 'New sub-folder', 'Name', '', 'Create');
  const name = typeof answer === 'string' ? answer.trim() : '';
  if (!name) return;
  const sent = parent === 'Users' ? name : `${userFolderPath(parent)}/${name}`;
  try {
    const created = await invokeCommand('create_user_folder', { name: sent });
    const path = typeof created === 'string' && created ? created : sent;
    state.view.folder = `Users/${path}`;
    state.store.setFolder(state.view.folder);
    await reloadLibrary(state);
    showStatus(translate('Folder {name} created', { name: path }));
  } catch (err) { showStatus(errText(err)); }
}

export async function deleteFolder(state, folder) {
  const name = userFolderPath(folder);
  const n = state.library.entries.filter((e) => inFolder(e.display, folder)).length;
  if (!await confirmDelete('Delete the folder {name}?', n > 0
    ? 'The {n} patch(es) in it, and in any folder inside it, are deleted with it. This cannot be undone.'
    : 'The folder is empty.', 'Delete', { name, n })) return;
  try {
    const deleted = Number(await invokeCommand('delete_user_folder', { folder: name })) || 0;
    const selectedInside = inFolder(state.view.folder, folder);
    if (selectedInside) { state.view.folder = 'Users'; state.store.setFolder('Users'); }
    if (!await reloadLibrary(state)) throw new Error(state.library.lastError);
    showStatus(deleted > 0 ? translate('Folder {name} deleted, with {n} patch(es)', { name, n: deleted })
      : translate('Folder {name} deleted', { name }));
  } catch (err) {
    await errorNotice(textKeys('Could not delete {name}'), { name }, errText(err));
  }
}

export async function clearUsers(state) {
  const n = state.library.entries.filter((e) => e.display.startsWith('Users')).length;
  if (!await confirmDelete('Delete everything in Users?',
    'All {n} patch(es) and every folder under Users are deleted. This cannot be undone.', 'Delete', { n })) return;
  busyOverlay.begin(200);
  busyOverlay.set(translate('Clearing Users'), 0);
  try {
    const answer = await invokeCommand('delete_all_user_patches');
    state.view.folder = 'Users';
    state.store.setFolder('Users');
    await reloadLibrary(state);
    // The answer is [folders removed, patch files removed].
    const [folders, patches] = Array.isArray(answer) ? answer : [];
    showStatus(translate('Users cleared: {n} patch(es) and {f} folder(s) deleted',
      { n: Number(patches) || 0, f: Number(folders) || 0 }));
  } catch (err) {
    busyOverlay.end();
    await errorNotice(textKeys('Users could not be fully cleared'), undefined, errText(err));
    await reloadLibrary(state);
  }
  busyOverlay.end();
}

export function exportFolder(state, folder) {
  const x = folderExport(state.library.entries, folder, state.marks.favourites);
  soundbank.openExport({ name: x.name, paths: x.paths, factory: x.factory });
}

// The bar's Export: the ticked patches, else the shown folder.
export function exportFromBar(state) {
  const { exportSet } = state.marks;
  if (exportSet.size) {
    const paths = [...exportSet];
    const picked = state.library.entries.filter((e) => exportSet.has(e.path || e.id));
    soundbank.openExport({ name: 'My Soundbank', paths, factory: !picked.some((e) => e.owned) });
  } else if (state.view.folder !== 'All') {
    exportFolder(state, state.view.folder);
  } else {
    showStatus(translate('Select patches, or right-click a folder to export it whole'));
  }
}

export const openImport = () => soundbank.openImport(null);

export function setFolderColor(state, folder, value) {
  const { colors } = state.marks;
  if (value) colors[folder] = value; else delete colors[folder];
  state.store.setColors(colors);
  const name = folder === 'favourites' ? translate('Favourites') : folder;
  const chosen = FOLDER_COLORS.find((c) => c.value === value);
  showStatus(value ? translate('{folder} is now {color}', { folder: name, color: translate(chosen?.label ?? value) })
    : translate('{folder} has no colour', { folder: name }));
  selectFolder(state, state.view.folder);
}

export function folderMenuItems(state, folder) {
  const items = [
    { label: 'Export as soundbank (.mor)…', run: () => exportFolder(state, folder) },
    { label: 'Import a soundbank (.mor)…', run: () => openImport() },
  ];
  const users = folder === 'Users';
  const below = folder.startsWith('Users/');
  if (folder !== 'All' && folder !== 'favourites') {
    items.push({ label: 'Folder colour', swatches: FOLDER_COLORS.map((c) => ({ value: c.value, label: c.label })),
      swatchCurrent: state.marks.colors[folder] ?? '', onSwatch: (v) => setFolderColor(state, folder, v) });
  }
  if (users) items.push({ label: 'New folder…', run: () => newFolder(state, 'Users') });
  if (below) items.push({ label: 'New sub-folder…', run: () => newFolder(state, folder) });
  if (below) items.push({ label: 'Delete this folder…', danger: true, run: () => deleteFolder(state, folder) });
  if (users) items.push({ label: 'Delete everything in Users…', danger: true, run: () => clearUsers(state) });
  if (users) items.push({ label: 'Create the SQ-80 volume (300 patches)…', run: () => generateSq80(state) });
  if (folder === SQ80) items.push({ label: 'Rebuild the SQ-80 volume', run: () => generateSq80(state) });
  if (users) items.push({ label: 'Create the WAVE volume (200 patches)…', run: () => generateWave(state) });
  if (folder === WAVE) items.push({ label: 'Rebuild the WAVE volume', run: () => generateWave(state) });
  if (users && !state.library.userFolders.includes(EXTRA_NAME)) {
    items.push({ label: 'Create the extra volume (500 patches)…', run: () => buildExtra(state, true) });
  }
  if (folder === EXTRA) items.push({ label: 'Rebuild this volume', run: () => buildExtra(state, false) });
  return items;
}

export const openFolderMenu = (state, folder, x, y) => openMenu(x, y, folderMenuItems(state, folder));
