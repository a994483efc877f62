// Making a sequence the live one: the page's copy of the patch (or its default patch when
// it has none) goes out whole with `set_all`, its `seq` replaced by a copy of the given
// sequence; the answer becomes the copy and the panels are drawn from it. Nothing here
// touches the undo history: a caller that keeps the change says so (schedulePatchSave).
import { invokeCommand } from '../bridge.js';
import { rebuildPanel } from '../app-hooks.js';
import { getCurrentPatch, setCurrentPatch } from '../patch-sync.js';
import { pageDefaultPatch } from '../initial-patch.js';
import { translate } from '../i18n.js';

const isObject = (v) => !!v && typeof v === 'object' && !Array.isArray(v);

// The step sequence of the live copy, or the fallback when there is no copy (or no
// sequence in it).
export function liveSequence(fallback = pageDefaultPatch.seq) {
  const seq = getCurrentPatch()?.seq;
  return isObject(seq) ? seq : fallback;
}

export async function apply_sequence(seq) {
  const base = getCurrentPatch() ?? pageDefaultPatch;
  const params = { ...structuredClone(base), seq: structuredClone(seq) };
  const reply = await invokeCommand('set_all', { params });
  if (!isObject(reply)) throw new Error(translate('The backend answered no patch'));
  setCurrentPatch(reply);
  try { rebuildPanel(reply); } catch { /* before the app is wired there are no panels */ }
  return reply;
}
