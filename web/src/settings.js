// The page's only access to its stored preferences: JSON values in the web view's
// local storage under the prefix "moravox.". Neither function ever throws; a broken,
// missing or blocked store simply gives defaults and refuses writes.

const PREFIX = 'moravox.';

let storageOverride = null;

// Lets tests (and nothing else) put a fake storage in place of localStorage.
// Passing null goes back to the web view's own storage.
export function useStorage(storage) {
  storageOverride = storage;
}

function storage() {
  if (storageOverride) return storageOverride;
  return globalThis.localStorage; // may itself throw when access is refused
}

export function readSetting(name, fallback = null) {
  try {
    const text = storage().getItem(PREFIX + name);
    if (text === null || text === undefined) return fallback;
    return JSON.parse(text);
  } catch {
    return fallback;
  }
}

export function writeSetting(name, value) {
  try {
    const text = JSON.stringify(value);
    // JSON.stringify gives undefined for functions, symbols and undefined itself:
    // such a value cannot be stored, and the old one stays.
    if (typeof text !== 'string') return false;
    storage().setItem(PREFIX + name, text);
    return true;
  } catch {
    return false;
  }
}
