// The state of one opened browser, grouped by what each part holds. Every browser module
// takes it as its first argument; nothing is bolted onto it but data.
import { getCurrentPatch } from '../patch-sync.js';
import { loadedPatch } from '../library/loaded-patch.js';
import { makeBankInfoCache } from '../library/details.js';
import { makeCollator, makeSortedCache } from './model.js';
import { store } from './storage.js';
import { pageZoom } from '../page-coords.js';

export function createBrowserState(docked) {
  const collator = makeCollator(document.documentElement.lang);
  return {
    docked,
    store,
    // What the backend listed: the patches, the user's folders, the last listing's error.
    library: { entries: [], userFolders: [], lastError: '' },
    // What the list shows: the folder, the search, the sort and the chips.
    view: { folder: store.folder(), search: '', sort: 'name', uses: store.uses(), waves: store.waves() },
    // The user's marks, kept in the settings (all but the export picks).
    marks: { favourites: store.favourites(), collapsed: store.collapsed(), colors: store.colors(), exportSet: new Set() },
    // The drawn list: the shown order, how many rows are built, the columns and the tree's rows.
    list: {
      shown: [], built: 0, narrow: true, columns: store.columns(), treeRows: [], fillPending: false,
      collator, sorted: makeSortedCache(collator),
    },
    // This opening: the selected entry, the newest audition's number, what Cancel goes back
    // to, and what ends with it.
    session: {
      selected: null, request: 0, ended: false, ready: false, justDragged: false, cleanups: [],
      remembered: { params: structuredClone(getCurrentPatch() ?? null), record: loadedPatch() },
    },
    // The browser's elements; dialog or aside is the frame it lives in.
    parts: {},
    dialog: null,
    aside: null,
    details: null,
    bankInfo: makeBankInfoCache(),
    zoom: () => pageZoom(),
  };
}
