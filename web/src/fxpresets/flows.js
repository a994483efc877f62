// The dialog's flows that change the store: saving the chain or a copy, renaming and
// deleting a user preset, new, renamed and deleted user folders, and the factory rebuild.
// Each asks through the frame's prompt or confirmation, sends one command and ends with the
// dialog's refresh; a cancelled prompt or a blank answer sends nothing. The failures of the
// saves, of a new folder and of the rebuild go to the status line; those of renaming and
// deleting to a notice. A failed change leaves the lists as they were.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { translate, textKeys } from '../i18n.js';
import { askText, confirmDelete, showNotice, busyOverlay } from '../dialogs.js';
import { chainPreset, inFolder, USERS } from './model.js';

const errorText = (err) => (err instanceof Error ? err.message : String(err));
const MY_PRESETS = 'My Presets';
const USERS_PREFIX = `${USERS}/`;
const insideUsers = (key) => (key.startsWith(USERS_PREFIX) ? key.slice(USERS_PREFIX.length) : '');
const lastSegment = (p) => p.slice(p.lastIndexOf('/') + 1);

// A notice: the failure's title (a key, filled from params) over the error text, which
// comes from the backend and is shown as it is; one OK closes it.
function notice(titleKey, err, params) {
  return showNotice(titleKey, params, errorText(err), { textClass: 'reg-intro' });
}

// A preset file's text as the object it holds.
export const parsePreset = (text) => {
  const preset = typeof text === 'string' ? JSON.parse(text) : text;
  if (!preset || typeof preset !== 'object' || Array.isArray(preset)) throw new Error(translate('The file holds no FX preset'));
  return preset;
};

export function makeFlows(d) {
  // Both saves: two prompts, one command, then the new entry selected (not loaded).
  async function save(initialName, initialFolder, mood, note, json) {
    const asked = await askText('Save the FX preset', 'Name', initialName, 'Save');
    const name = asked?.trim();
    if (!name) return false;
    const where = await askText('Where', 'Folder inside Users', initialFolder, 'Save');
    if (where === undefined) return false;
    let path;
    try {
      path = await invokeCommand('save_fxpreset', { name, folder: where.trim() || MY_PRESETS, mood, note, json });
    } catch (err) {
      showStatus(errorText(err));
      return false;
    }
    await d.reload(() => { d.selected = d.entries.find((e) => e.path === path) ?? null; });
    showStatus(translate('Saved {name}', { name }));
    return true;
  }

  return {
    async saveChain() {
      const chain = chainPreset(d.patch());
      if (!chain) return false;
      const folder = d.view.folder.startsWith(USERS_PREFIX) ? insideUsers(d.view.folder) : MY_PRESETS;
      return save('', folder, '', '', JSON.stringify(chain));
    },

    async saveCopy(e) {
      let preset;
      try {
        preset = parsePreset(await invokeCommand('load_fxpreset', { path: e.path }));
      } catch (err) {
        showStatus(errorText(err));
        return false;
      }
      const folder = e.owned ? insideUsers(e.folder) : MY_PRESETS;
      return save(`${e.name} copy`, folder, e.mood, e.note, JSON.stringify(preset));
    },

    async renamePreset(e) {
      if (!e.owned) return false;
      const asked = await askText('Rename the preset', 'Name', e.name, 'Rename');
      const name = asked?.trim();
      if (!name || name === e.name.trim()) return false;
      let path;
      try {
        path = await invokeCommand('rename_fxpreset', { path: e.path, name });
      } catch (err) {
        notice(textKeys('Could not rename the preset'), err);
        return false;
      }
      await d.reload(() => { d.selected = d.entries.find((x) => x.path === path) ?? null; });
      showStatus(translate('Renamed to {name}', { name }));
      return true;
    },

    async deletePreset(e) {
      if (!e.owned) return false;
      const yes = await confirmDelete('Delete {name}?', 'The preset file is deleted. This cannot be undone.', 'Delete',
        { name: e.name });
      if (!yes) return false;
      try {
        await invokeCommand('delete_fxpreset', { path: e.path });
      } catch (err) {
        notice(textKeys('Could not delete the preset'), err);
        return false;
      }
      if (d.selected?.path === e.path || d.loadedPath === e.path) {
        d.selected = null;
        d.loaded = null;
        d.loadedPath = null;
      }
      await d.reload();
      showStatus(translate('{name} deleted', { name: e.name }));
      return true;
    },

    // A folder inside `key`: "Users" or a user folder's key.
    async newFolder(key) {
      const top = key === USERS;
      const asked = await askText(top ? 'New folder' : 'New sub-folder', 'Name', '', 'Create');
      const name = asked?.trim();
      if (!name) return false;
      let made;
      try {
        made = await invokeCommand('create_fx_folder', { name: top ? name : `${insideUsers(key)}/${name}` });
      } catch (err) {
        showStatus(errorText(err));
        return false;
      }
      d.view.folder = `${USERS_PREFIX}${made}`;
      d.store.setFolder(d.view.folder);
      await d.reload();
      showStatus(translate('Folder {name} created', { name: made }));
      return true;
    },

    async renameFolder(key) {
      const path = insideUsers(key);
      if (!path) return false;
      const current = lastSegment(path);
      const asked = await askText('Rename the folder', 'Name', current, 'Rename');
      const name = asked?.trim();
      if (!name || name === current) return false;
      let moved;
      try {
        moved = await invokeCommand('rename_fx_folder', { folder: path, name });
      } catch (err) {
        notice(textKeys('Could not rename the folder'), err);
        return false;
      }
      d.view.folder = `${USERS_PREFIX}${moved}`;
      d.store.setFolder(d.view.folder);
      await d.reload();
      showStatus(translate('Folder renamed to {name}', { name: moved }));
      return true;
    },

    async deleteFolder(key) {
      const path = insideUsers(key);
      if (!path) return false;
      const n = d.entries.filter((e) => e.owned && inFolder(e.folder, key)).length;
      const yes = await confirmDelete('Delete the folder {name}?', n > 0
        ? 'The {n} preset(s) in it, and in any folder inside it, are deleted with it. This cannot be undone.'
        : 'The folder is empty.', 'Delete', { name: path, n });
      if (!yes) return false;
      let deleted;
      try {
        deleted = Number(await invokeCommand('delete_fx_folder', { folder: path })) || 0;
      } catch (err) {
        notice(textKeys('Could not delete {name}'), err, { name: path });
        return false;
      }
      await d.reload(() => {
        if (inFolder(d.view.folder, key)) {
          d.view.folder = USERS;
          d.store.setFolder(USERS);
        }
      });
      showStatus(deleted > 0 ? translate('Folder {name} deleted, with {n} preset(s)', { name: path, n: deleted })
        : translate('Folder {name} deleted', { name: path }));
      return true;
    },

    async rebuildFactory() {
      const yes = await confirmDelete('Rebuild the factory FX presets?',
        'This resets every factory FX preset to its original settings. Your own presets in Users are not affected.', 'Yes, rebuild');
      if (!yes) return false;
      const button = d.parts.rebuild;
      button.disabled = true;
      busyOverlay.begin(200);
      busyOverlay.set(translate('Rebuilding the factory FX presets'), 0);
      try {
        const report = await invokeCommand('rebuild_factory_fx');
        showStatus(translate('{n} factory FX presets ready', { n: Number(report?.written) || 0 }));
        await d.reload();
        return true;
      } catch (err) {
        showStatus(errorText(err));
        return false;
      } finally {
        busyOverlay.end();
        button.disabled = false;
      }
    },
  };
}
