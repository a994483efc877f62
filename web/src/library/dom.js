// Small element helpers of the library's page modules. Texts from the library (names,
// folders, categories, moods, designers, authors) only ever go in as text.
export function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined) node.textContent = text;
  return node;
}

// A <select> of [value, shown text] pairs, the texts set as they are.
export function choiceSelect(choices) {
  const select = el('select', 'setting-select');
  fillSelect(select, choices);
  return select;
}

export function fillSelect(select, choices) {
  select.replaceChildren();
  for (const [value, text] of choices) {
    const option = el('option', '', text);
    option.value = value;
    select.append(option);
  }
}
