// Translation of the page's texts. The English wording is the key: every text the page
// shows goes through translate when its element is built, and the ten tables beside this
// module give the other languages. The language is settled once, while the script loads,
// and never changes for the life of the page: choosing another one stores it and reloads.
import { readSetting, writeSetting } from './settings.js';
import { LANGUAGES } from './lang/languages.js';
import fr from './lang/fr.js';
import es from './lang/es.js';
import de from './lang/de.js';
import it from './lang/it.js';
import pt from './lang/pt.js';
import nl from './lang/nl.js';
import pl from './lang/pl.js';
import ru from './lang/ru.js';
import ja from './lang/ja.js';
import zh from './lang/zh.js';

export { LANGUAGES };

export const TABLES = { fr, es, de, it, pt, nl, pl, ru, ja, zh };

const isCode = (code) => typeof code === 'string' && LANGUAGES.some((l) => l.code === code);

// The browser's preferred languages, reduced to the two-letter codes of the list; the
// first known one wins, English when none is or the list cannot be read.
export function detectLanguage(nav = globalThis.navigator) {
  try {
    const list = Array.isArray(nav?.languages) && nav.languages.length ? nav.languages : [nav?.language];
    for (const entry of list) {
      if (typeof entry !== 'string') continue;
      const code = entry.toLowerCase().slice(0, 2);
      if (isCode(code)) return code;
    }
  } catch {
    // an unreadable list falls through to English
  }
  return 'en';
}

// A stored code of the list wins; anything else stored (a removed language, say) is left
// in the store untouched and the system's languages decide.
export function resolveLanguage(stored, nav = globalThis.navigator) {
  return isCode(stored) ? stored : detectLanguage(nav);
}

const current = resolveLanguage(readSetting('lang', ''));
const table = current === 'en' ? null : new Map(Object.entries(TABLES[current]));

export const currentLanguage = () => current;

export function findLanguage(code = current) {
  return LANGUAGES.find((l) => l.code === code) ?? LANGUAGES[0];
}

function fill(text, params) {
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (whole, key) =>
    Object.prototype.hasOwnProperty.call(params, key) ? String(params[key]) : whole);
}

export function translate(text, params) {
  const key = String(text);
  const entry = table ? table.get(key) : undefined;
  return fill(typeof entry === 'string' && entry !== '' ? entry : key, params);
}

// one: the singular wording, used for n exactly 1; many: every other count, 0 and
// negative ones included. n is passed to the wording as {n}.
export function translatePlural(one, many, n, params = {}) {
  return translate(n === 1 ? one : many, { ...params, n });
}

// Stores another language and reloads the page, which comes back built in it. A failed
// store still reloads: the page then returns in the language it had.
export function setLanguage(code, then = () => globalThis.location.reload()) {
  if (code === current) return;
  writeSetting('lang', code);
  then();
}

// Declares texts that reach translate through a variable (label tables, names looked up
// by id): the key extractor reads the literals inside it. It gives its argument back.
export const textKeys = (value) => value;
