// The Move to category dialog: a choice of the 20 categories; answers the chosen one, or
// undefined when the user backs out (Cancel, ✕, Escape, a click beside it).
import { openDialog } from '../dialogs.js';
import { buildLampButton } from '../controls.js';
import { translate } from '../i18n.js';
import { CATEGORIES } from './words.js';
import { h as el } from '../dom.js';
import { choiceSelect } from './dom.js';

export function openMoveDialog(category) {
  return new Promise((resolve) => {
    let settled = false;
    const answer = (value) => { if (!settled) { settled = true; resolve(value); } };
    const d = openDialog('Move to another category', () => answer(undefined));
    d.box.classList.add('move-category');
    const select = choiceSelect(CATEGORIES.map((c) => [c, c]));
    select.classList.add('move-category-choice');
    select.value = CATEGORIES.includes(category) ? category : CATEGORIES[0];
    const field = el('label', 'reg-field');
    field.append(el('span', 'reg-cap', translate('Category')), select);
    const cancel = buildLampButton('Cancel', 'red');
    const move = buildLampButton('Move', 'cyan', 'primary');
    cancel.classList.add('move-cancel');
    move.classList.add('move-confirm');
    cancel.addEventListener('click', () => { d.dismiss(); answer(undefined); });
    move.addEventListener('click', () => { const chosen = select.value; d.dismiss(); answer(chosen); });
    const foot = el('div', 'modal-foot reg-foot');
    foot.append(cancel, move);
    d.body.append(field, foot);
    select.focus();
  });
}
