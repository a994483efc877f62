// A labelled choice list in the hardware look.
import { h } from '../dom.js';
import { translate } from '../i18n.js';

// label: an English key, labelParams its placeholders' values.
export function buildSelectField(label, choices, currentValue, onChoose, labelParams = undefined) {
  const el = h('label', 'hw-field');
  const select = h('select', 'setting-select');
  // A choice is [value, text] or [value, text, parameters of the text]; a text marked
  // verbatim (a value the patch holds that the list lacks) is shown as it is.
  for (const [value, text, params, verbatim] of choices) {
    const option = h('option', '', verbatim ? String(text) : translate(String(text), params));
    option.value = String(value);
    select.append(option);
  }
  select.value = String(currentValue);
  select.addEventListener('change', () => onChoose?.(select.value));
  el.append(select, h('span', 'hw-field-label', translate(label, labelParams)));
  el.select = select;
  return el;
}
