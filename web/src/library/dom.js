// The library's select helpers. Texts from the library (names, folders, categories, moods,
// designers, authors) only ever go in as text.
import { h } from '../dom.js';

// A <select> of [value, shown text] pairs, the texts set as they are.
export function choiceSelect(choices) {
  const select = h('select', 'setting-select');
  fillSelect(select, choices);
  return select;
}

export function fillSelect(select, choices) {
  select.replaceChildren();
  for (const [value, text] of choices) {
    const option = h('option', '', text);
    option.value = value;
    select.append(option);
  }
}
