// The saving routine of the composing panels: every change of a setting comes here, and
// after a quiet spell the whole settings object is written to the page's store and sent
// with the panel's settings command. A burst of changes (a fader drag) gives one write.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { writeSetting } from '../settings.js';

export const SAVE_QUIET_MS = 40;

// storeKey: the setting name under "moravox."; command: the settings command;
// settings(): the object to keep and send; before(): run at once on every change (the
// classical panel asks for the score of the new settings there).
export function makePlayerSaver({ storeKey, command, settings, before }) {
  let timer = null;
  function write() {
    timer = null;
    // A copy: the message is the settings as they are now, whatever changes next.
    const s = structuredClone(settings());
    writeSetting(storeKey, s);
    invokeCommand(command, { settings: s }).catch((err) => showStatus(String(err)));
  }
  return {
    save() {
      before?.();
      clearTimeout(timer);
      timer = setTimeout(write, SAVE_QUIET_MS);
    },
    // Writes and sends now (the seed taken over from a playing piece).
    saveNow() {
      clearTimeout(timer);
      write();
    },
    pending: () => timer !== null,
  };
}
