// Typing a value: a click on a control's value text opens a small field in its place;
// Enter or leaving it takes the number, Escape keeps the old value.
import { h } from '../dom.js';

// Turns a typed text into a number: spaces trimmed, the first comma a decimal point.
export function parseTyped(text) {
  const s = String(text).trim().replace(',', '.');
  if (s === '' || !/^[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/i.test(s)) return null;
  const n = Number(s);
  return Number.isFinite(n) ? n : null;
}

export function attachTypedValue(valueText, getValue, commit, repaint) {
  valueText.addEventListener('click', () => {
    if (valueText.querySelector('input')) return;
    const input = h('input', 'setting-input ctl-input');
    input.type = 'text';
    input.value = String(Math.round(getValue() * 1000) / 1000);
    valueText.textContent = '';
    valueText.append(input);
    input.focus();
    input.select();
    let done = false;
    const finish = (take) => {
      if (done) return;
      done = true;
      const typed = take ? parseTyped(input.value) : null;
      input.remove();
      if (typed !== null) commit(typed);
      repaint();
    };
    input.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (e.key === 'Enter') { e.preventDefault(); finish(true); }
      else if (e.key === 'Escape') { e.preventDefault(); finish(false); }
    });
    input.addEventListener('blur', () => finish(true));
  });
}
