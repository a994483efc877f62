// What the sequence modules share: the origin tags and the text of a failed call.
import { translate } from '../i18n.js';

// The tag shown beside a sequence's name; an origin the page does not know shows nothing.
export function originTag(origin) {
  if (origin === 'factory') return translate('Factory Seq');
  if (origin === 'user') return translate('User Seq');
  return '';
}

export const errorText = (err) => (err instanceof Error ? err.message : String(err));

// A listed entry as the page uses it: every field a string, so nothing from a file can
// reach the page as anything but text.
export function cleanEntries(reply) {
  if (!Array.isArray(reply)) return [];
  return reply.filter((e) => e && typeof e === 'object' && typeof e.id === 'string').map((e) => ({
    id: e.id,
    name: String(e.name ?? ''),
    genre: String(e.genre ?? ''),
    origin: String(e.origin ?? ''),
  }));
}
