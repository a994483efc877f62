// The two layout containers and folding groups. Until the draggable arrangement
// arrives, groups are laid out in their build order; folds are kept per fold key.
import { readSetting, writeSetting } from './settings.js';

export function registerLayout(container, settingKey, groups) {
  container.textContent = '';
  container.dataset.layoutKey = settingKey;
  for (const [key, el] of groups) {
    el.dataset.groupKey = key;
    container.append(el);
  }
  requestAnimationFrame(() => window.dispatchEvent(new Event('resize')));
}

export function makeFoldable(group, foldKey) {
  const title = group.querySelector(':scope > h3');
  const apply = (folded) => group.classList.toggle('folded', folded);
  apply(readSetting(`fold:${foldKey}`, false) === true);
  title?.addEventListener('click', () => {
    const folded = !group.classList.contains('folded');
    apply(folded);
    writeSetting(`fold:${foldKey}`, folded);
    window.dispatchEvent(new Event('resize'));
  });
  return group;
}

export function resetAllLayouts() {}

export function buildGroup(key, title, extraClass = '') {
  const el = document.createElement('section');
  el.className = `group${extraClass ? ` ${extraClass}` : ''}`;
  el.dataset.groupKey = key;
  const h3 = document.createElement('h3');
  h3.textContent = title;
  const body = document.createElement('div');
  body.className = 'group-body';
  el.append(h3, body);
  return { el, body };
}
