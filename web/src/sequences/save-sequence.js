// "Save" of the Sequencer group: the live step sequence becomes a user sequence under a
// name and a genre, and the live copy takes the stored name with the origin "user".
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { schedulePatchSave } from '../patch-sync.js';
import { translate, textKeys } from '../i18n.js';
import { apply_sequence, liveSequence } from './apply-sequence.js';
import { ask_name_and_genre } from './ask-name-and-genre.js';
import { errorText } from './common.js';

// panelSeq: the sequence the panel was drawn from, for a page that has no live copy.
export async function saveSequence(panelSeq) {
  const seq = structuredClone(liveSequence(panelSeq));
  // A factory sequence is saved under a name of the user's own choosing.
  const proposed = seq?.origin === 'user' && typeof seq.name === 'string' ? seq.name : '';
  const asked = await ask_name_and_genre(textKeys('Save sequence'), proposed, '');
  if (!asked) return null;
  try {
    const entry = await invokeCommand('save_sequence', { name: asked.name, genre: asked.genre, seq });
    const name = String(entry?.name ?? asked.name);
    const genre = String(entry?.genre ?? asked.genre);
    await apply_sequence({ ...seq, name, origin: 'user' });
    schedulePatchSave();
    showStatus(translate('Saved sequence {name} in {genre}', { name, genre }));
    return entry;
  } catch (err) {
    showStatus(errorText(err));
    return null;
  }
}
