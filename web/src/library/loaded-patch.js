// The loaded-patch record: which library patch the current sound came from ({name,
// category, mood, owned, path}; path absent after a rename or move until the patch is
// loaded again), or null. It lives in local storage under "loadedPatch"; every change is
// stored at once and repaints the patch bar.
import { readSetting, writeSetting } from '../settings.js';
import { paintPatchBar } from '../app-hooks.js';

const KEY = 'loadedPatch';

// The record's own members, as they were given; anything else is dropped.
function clean(value) {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const record = {};
  for (const key of ['name', 'category', 'mood', 'owned', 'path']) {
    if (value[key] !== undefined && value[key] !== null) record[key] = value[key];
  }
  if (record.path === '') delete record.path;
  return record;
}

let loaded = clean(readSetting(KEY, null));

export function loadedPatch() {
  return loaded ? { ...loaded } : null;
}

export function setLoadedPatch(record) {
  loaded = clean(record);
  writeSetting(KEY, loaded);
  paintPatchBar();
}

// Changes some members (a rename or move passes its new name or category and drops the
// path); nothing happens without a record.
export function updateLoadedPatch(changes) {
  if (!loaded) return;
  const next = { ...loaded, ...changes };
  if (changes && 'path' in changes && !changes.path) delete next.path;
  setLoadedPatch(next);
}
