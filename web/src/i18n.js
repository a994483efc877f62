// Translation of the page's texts. The English wording is the key. Until the language
// tables arrive this gives the English text back, with {placeholders} filled in and the
// singular or plural form picked.

function fill(text, params) {
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (whole, key) =>
    Object.prototype.hasOwnProperty.call(params, key) ? String(params[key]) : whole);
}

export function translate(key, params) {
  return fill(String(key), params);
}

// one: the singular text, other: the plural text, count: the number that picks.
export function translatePlural(one, other, count, params) {
  const all = { n: count, ...(params || {}) };
  return fill(Math.abs(count) === 1 ? one : other, all);
}

export const t = translate;
