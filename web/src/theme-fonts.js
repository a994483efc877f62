// The fonts of the built-in themes: the base stacks every theme starts from, and the table of
// the 52 themes that bring their own interface face, monospaced face, base size or brand face.
// `mergeThemeFonts` folds the table into the theme list once, when the page script loads.

export const BASE_FONT_UI = "'Inter', system-ui, -apple-system, 'Segoe UI', 'Noto Sans', 'Microsoft YaHei', " +
  "'PingFang SC', 'Yu Gothic UI', 'Meiryo', 'Hiragino Sans', 'Malgun Gothic', 'Apple SD Gothic Neo', " +
  "'Noto Sans CJK SC', 'Nirmala UI', 'Noto Sans Devanagari', 'Noto Sans Bengali', 'Segoe UI Arabic', " +
  "'Noto Sans Arabic', sans-serif";
export const BASE_FONT_MONO = "'JetBrains Mono', ui-monospace, 'Cascadia Code', Menlo, monospace";

const MONO_TAIL = "'JetBrains Mono', ui-monospace, monospace";

const quoted = (families) => families.map((f) => `'${f}'`).join(', ');

// An interface stack: the listed families, then the base interface stack.
export function plainStack(families) {
  return `${quoted(families)}, ${BASE_FONT_UI}`;
}

// A monospaced stack: the listed families, then JetBrains Mono and the generic monospace.
export function monoStack(families) {
  return `${quoted(families)}, ${MONO_TAIL}`;
}

// A rule for the brand name (and any further selectors) in a display face; the face falls back
// to the interface stack unless another fallback is named.
export function brandRule(face, declarations, { selectors = ['.brand'], fallback = 'var(--font-ui)' } = {}) {
  const decls = [`font-family: '${face}', ${fallback}`, ...declarations].map((d) => `${d};`).join(' ');
  return `${selectors.join(', ')} { ${decls} }`;
}

// One row per theme: `ui` the interface families (built the monospaced way when `uiMono`),
// `mono` the monospaced families, `size` the base size, `css` the extra style text.
const row = (id, ui, { uiMono = false, mono = null, size = null, css = null } = {}) =>
  Object.freeze({ id, ui, uiMono, mono, size, css });

const PIXEL = { fallback: 'monospace' };

export const THEME_FONTS = Object.freeze([
  row('harbor', ['IBM Plex Sans Variable']),
  row('daylight', ['Source Sans 3 Variable'], { size: '14.5px' }),
  row('nord', ['Nunito Sans Variable']),
  row('dracula', ['Fira Sans']),
  row('solarized', ['Source Sans 3 Variable'], { size: '14.5px' }),
  row('classic', ['IBM Plex Mono'], { uiMono: true, mono: ['IBM Plex Mono'], size: '13px' }),
  row('terminal', ['Share Tech Mono'], { uiMono: true, mono: ['Share Tech Mono'], size: '14px' }),
  row('matrix', ['Share Tech Mono'], { uiMono: true, mono: ['Share Tech Mono'], size: '14px' }),
  row('linux', ['Ubuntu Mono'], { uiMono: true, mono: ['Ubuntu Mono'], size: '15.5px' }),
  row('cartoon', ['Comic Neue', 'Comic Sans MS'], { size: '15.5px' }),
  row('highvis', ['Atkinson Hyperlegible', 'Verdana']),
  row('western', ['Roboto Slab Variable', 'Rockwell'], { mono: ['Courier Prime', 'Courier New'] }),
  row('aquamarine', ['Nunito Variable']),
  row('mars', ['Exo 2 Variable']),
  row('chocolate', ['Alegreya Sans'], { size: '15px' }),
  row('tropical', ['Poppins'], { size: '14px' }),
  row('rainy', ['Work Sans Variable']),
  row('france', ['Montserrat Variable'], { size: '13.5px' }),
  row('pizza', ['Fredoka Variable']),
  row('rockies', ['Cabin Variable']),
  row('iceland', ['Manrope Variable']),
  row('swamps', ['Barlow'], { size: '14.5px' }),
  row('nude', ['DM Sans Variable']),
  row('sugar', ['Baloo 2 Variable'], { size: '15px' }),
  row('halloween', ['Rubik Variable'], {
    css: brandRule('Creepster', ['font-size: 19px', 'letter-spacing: .04em']) }),
  row('christmas', ['Merriweather Sans Variable'], {
    size: '13.5px', css: brandRule('Mountains of Christmas', ['font-size: 20px', 'font-weight: 700']) }),
  row('easter', ['Quicksand Variable'], { css: 'body { font-weight: 500; }' }),
  row('lightning', ['Titillium Web'], {
    size: '14.5px', css: brandRule('Orbitron Variable', ['font-weight: 700', 'letter-spacing: .1em']) }),
  row('metallic', ['Saira Variable']),
  row('underwater', ['Lexend Variable'], { size: '13.5px' }),
  row('aliens', ['Space Grotesk Variable'], { css: brandRule('Orbitron Variable', ['font-weight: 700']) }),
  row('bloody', ['Libre Franklin Variable'], {
    size: '13.5px', css: brandRule('Nosifer', ['font-size: 15px', 'letter-spacing: .04em']) }),
  row('channel', ['Jost Variable'], {
    size: '14.5px', css: brandRule('Playfair Display Variable', ['font-weight: 600']) }),
  row('lightblue', ['Figtree Variable']),
  row('sunny', ['Nunito Variable']),
  row('purplerain', ['Outfit Variable']),
  row('rainforest', ['Signika Variable']),
  row('moon', ['DM Sans Variable'], { size: '14.5px' }),
  row('america', ['Libre Franklin Variable'], { size: '14px' }),
  row('pattaya', ['Outfit Variable'], { size: '14.5px' }),
  row('burgers', ['Baloo 2 Variable'], { size: '14.5px' }),
  row('sushi', ['Jost Variable'], { size: '14.5px' }),
  row('amiga', ['IBM Plex Sans Variable'], { size: '13.5px' }),
  row('msx', ['VT323'], { uiMono: true, size: '18px' }),
  row('colecovision', ['Share Tech Mono'], { uiMono: true, mono: ['Share Tech Mono'], size: '14px' }),
  row('zx-spectrum', ['Share Tech Mono'], { uiMono: true, mono: ['Share Tech Mono'], size: '14px' }),
  row('catlife', ['Nunito Variable'], { size: '14.5px' }),
  row('doglife', ['Nunito Variable'], { size: '14.5px' }),
  row('mario', ['Baloo 2 Variable'], { size: '15px', css: brandRule('Press Start 2P', ['font-size: 11px'], PIXEL) }),
  row('cs', ['Barlow'], { size: '14px' }),
  row('chess', ['DM Sans Variable'], { size: '14.5px' }),
  row('8bit', ['VT323'], {
    uiMono: true, mono: ['VT323'], size: '19px',
    css: brandRule('Press Start 2P', ['font-size: 10px', 'line-height: 1.6'], { ...PIXEL, selectors: ['.brand', '.btn'] }),
  }),
]);

// Folds the table into a list of theme records (changed in place and returned): each listed
// theme gets its stacks and size in `vars` and its extra text appended to `css` after a line
// break; themes outside the table are left as they are.
export function mergeThemeFonts(themes) {
  const rows = new Map(THEME_FONTS.map((r) => [r.id, r]));
  for (const theme of themes) {
    const r = rows.get(theme?.id);
    if (!r) continue;
    const vars = { ...(theme.vars ?? {}) };
    vars['font-ui'] = r.uiMono ? monoStack(r.ui) : plainStack(r.ui);
    if (r.mono) vars['font-mono'] = monoStack(r.mono);
    if (r.size) vars['font-size'] = r.size;
    theme.vars = vars;
    if (r.css) theme.css = `${theme.css ?? ''}\n${r.css}`;
  }
  return themes;
}
