// Moving about the list: reading the library again, choosing a folder or a sort, folding a
// folder, starring a patch.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { prepareEntries } from './model.js';
import { paintChips, drawTree, drawList, markSelectedRow } from './view.js';

export function setSort(state, key) {
  state.view.sort = key;
  const { sort } = state.parts;
  if (sort && [...sort.options].some((o) => o.value === key)) sort.value = key;
  drawList(state);
}

export function selectFolder(state, path) {
  state.view.folder = path;
  state.store.setFolder(path);
  drawTree(state);
  drawList(state);
}

export function toggleCollapsed(state, path) {
  const { collapsed } = state.marks;
  if (collapsed.has(path)) collapsed.delete(path); else collapsed.add(path);
  state.store.setCollapsed(collapsed);
  drawTree(state);
}

export function toggleFavourite(state, e) {
  const { favourites } = state.marks;
  if (favourites.has(e.id)) favourites.delete(e.id); else favourites.add(e.id);
  state.store.setFavourites(favourites);
  drawTree(state);
  drawList(state, { keepScroll: true });
  markSelectedRow(state);
}

// The user's folders as the backend lists them; none when the listing fails.
export async function readUserFolders(state) {
  try {
    const folders = await invokeCommand('list_user_folders');
    state.library.userFolders = Array.isArray(folders) ? folders.filter((f) => typeof f === 'string') : [];
  } catch {
    state.library.userFolders = [];
  }
}

// Reads the library again; answers false when the listing failed (the list is then empty).
export async function reloadLibrary(state, { report = false } = {}) {
  const { library, session } = state;
  let ok = true;
  try {
    library.entries = prepareEntries(await invokeCommand('list_morpatches'));
  } catch (err) {
    library.entries = [];
    ok = false;
    if (report) showStatus(String(err));
    library.lastError = String(err);
  }
  await readUserFolders(state);
  if (session.ended) return ok;
  if (session.selected) session.selected = library.entries.find((x) => x.id === session.selected.id) ?? null;
  paintChips(state);
  drawTree(state);
  drawList(state);
  markSelectedRow(state);
  return ok;
}
