// The title bar's language box: a button with the current language's flag and native
// name that opens a menu of every language. Choosing one stores it and reloads the page.
import { LANGUAGES, currentLanguage, findLanguage, setLanguage } from '../i18n.js';
import { setHelp } from '../help.js';
import { buildFlag } from './flags.js';
import { h } from '../dom.js';

// choose: what an item does with its code (the page's setLanguage unless a caller says).
export function buildLanguageBox({ choose = (code) => setLanguage(code) } = {}) {
  const box = h('div', 'lang-box');
  const button = h('button', 'lang-btn');
  button.type = 'button';
  setHelp(button, 'Language');
  button.setAttribute('aria-haspopup', 'menu');
  button.setAttribute('aria-expanded', 'false');
  const lang = findLanguage();
  button.append(buildFlag(lang, 'lang-flag'), h('span', 'lang-name', lang.native), h('span', 'lang-caret', '\u25be'));
  box.append(button);

  let menu = null;
  // Listened for only while the menu is open.
  const onPress = (e) => { if (!box.contains(e.target)) close(); };
  const onKey = (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    close();
  };
  function close() {
    if (!menu) return;
    document.removeEventListener('pointerdown', onPress, true);
    document.removeEventListener('keydown', onKey, true);
    menu.remove();
    menu = null;
    button.classList.remove('open');
    button.setAttribute('aria-expanded', 'false');
  }
  function open() {
    menu = h('div', 'lang-menu');
    menu.setAttribute('role', 'menu');
    for (const l of LANGUAGES) {
      const item = h('button', 'lang-item');
      item.type = 'button';
      item.setAttribute('role', 'menuitem');
      item.lang = l.code;
      item.dataset.code = l.code;
      if (l.code === currentLanguage()) item.classList.add('selected');
      item.append(buildFlag(l), h('span', 'lang-native', l.native), h('span', 'lang-en', l.code === 'en' ? '' : l.english));
      item.addEventListener('click', () => { close(); choose(l.code); });
      menu.append(item);
    }
    box.append(menu);
    button.classList.add('open');
    button.setAttribute('aria-expanded', 'true');
    document.addEventListener('pointerdown', onPress, true);
    document.addEventListener('keydown', onKey, true);
  }
  button.addEventListener('click', () => { if (menu) close(); else open(); });
  box.close = close;
  return box;
}
