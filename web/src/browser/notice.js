// A failure told in a small dialog: the title in the page's words, the backend's error text
// as it is.
import { showNotice } from '../dialogs.js';

// title: an English key with params; text: the backend's error, shown as it is.
export const errorNotice = (title, params, text) => showNotice(title, params, text, { boxClass: 'pb-notice' });

export const errText = (err) => (err instanceof Error ? err.message : String(err));
