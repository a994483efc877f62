// The page's look: 89 built-in themes, each a set of custom properties on the document's root,
// a dark-or-light flag and, for some, a little extra style text. Applying a theme touches only
// those properties and at most two style elements, so nothing of the interface is rebuilt.
// The list is built once, when this script loads: base variables, each theme's own, then the
// theme font table; custom themes from the settings follow the built-in ones in every lookup.
import { readSetting, writeSetting } from './settings.js';
import { BASE_FONT_MONO, BASE_FONT_UI, mergeThemeFonts } from './theme-fonts.js';
import { BACKDROPS } from './backdrops.js';
import { applyMaterial, currentMaterial } from './materials.js';
import { applyKnobStyle, currentKnobStyle } from './knob-skins.js';

export const DEFAULT_THEME_ID = 'tolvane';

export const BASE_VARS = Object.freeze({
  'font-ui': BASE_FONT_UI,
  'font-mono': BASE_FONT_MONO,
  'font-size': '14px',
  radius: '10px',
  'radius-sm': '6px',
  gap: '10px',
});

// ---- colour helpers (authoring the list, and the derived variables) ------------------------

// [r, g, b] of "#rgb" or "#rrggbb" (either case, surrounding blanks allowed), else null.
export function parseHex(text) {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(String(text ?? '').trim());
  if (!m) return null;
  const digits = m[1].length === 3 ? [...m[1]].map((d) => d + d).join('') : m[1];
  return [0, 2, 4].map((i) => parseInt(digits.slice(i, i + 2), 16));
}

const GREY = [128, 128, 128];

// The weighted brightness the plate rule compares, 0..1; grey's 0.5 for anything not hex.
export function plateLuminance(text) {
  const c = parseHex(text);
  if (!c) return 0.5;
  return (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) / 255;
}

// The colour with every channel scaled by f, as "rgb(r, g, b)"; non-hex counts as grey.
export function scaleColour(text, f) {
  const c = parseHex(text) ?? GREY;
  const ch = c.map((v) => Math.min(255, Math.max(0, Math.round(v * f))));
  return `rgb(${ch[0]}, ${ch[1]}, ${ch[2]})`;
}

const hex2 = (v) => Math.min(255, Math.max(0, Math.round(v))).toString(16).padStart(2, '0').toUpperCase();

// a mixed towards b by t (0 keeps a), both six-digit hex; answers six-digit hex.
function mix(a, b, t) {
  const x = parseHex(a);
  const y = parseHex(b);
  return `#${x.map((v, i) => hex2(v + (y[i] - v) * t)).join('')}`;
}

function rgba(hex, alpha) {
  const [r, g, b] = parseHex(hex);
  return `rgba(${r},${g},${b},${alpha})`;
}

// ---- page backgrounds ------------------------------------------------------------------------

// Soft radial glows over a vertical linear gradient.
function glowSky(stops, glows) {
  const layers = glows.map(([colour, at = '50% -10%', size = '1200px 600px']) =>
    `radial-gradient(${size} at ${at}, ${colour}, transparent 60%)`);
  return [...layers, vertical(stops)].join(', ');
}

function vertical(stops) {
  const n = stops.length - 1;
  // A stop that names its own position keeps it; the others are spread evenly.
  const at = (c, i) => (c.includes(' ') ? c : `${c} ${Math.round((100 * i) / n)}%`);
  return `linear-gradient(180deg, ${stops.map(at).join(', ')})`;
}

// Repeating patterns over a base colour or gradient.
const PATTERNS = {
  dots: (c, size) => `radial-gradient(circle, ${c} 0 ${size / 6}px, transparent ${size / 6 + 0.5}px) 0 0 / ${size}px ${size}px`,
  checks: (c, size) => `repeating-conic-gradient(${c} 0 25%, transparent 0 50%) 0 0 / ${size}px ${size}px`,
  stripes: (c, size, angle = 45) => `repeating-linear-gradient(${angle}deg, ${c} 0 ${size / 2}px, transparent ${size / 2}px ${size}px)`,
  rain: (c, size) => `repeating-linear-gradient(100deg, ${c} 0 1px, transparent 1px ${size}px)`,
  snow: (c, size) => `radial-gradient(circle, ${c} 0 1.5px, transparent 2px) 0 0 / ${size}px ${size}px, ` +
    `radial-gradient(circle, ${c} 0 1px, transparent 1.5px) ${size / 2}px ${size / 3}px / ${size}px ${size}px`,
  drips: (c, size) => `radial-gradient(${size / 4}px ${size}px at 50% 0, ${c} 0 70%, transparent 72%) 0 0 / ${size}px ${size * 2}px repeat-x`,
  tiles: (c, size) => `linear-gradient(${c} 1px, transparent 1px) 0 0 / ${size}px ${size}px, ` +
    `linear-gradient(90deg, ${c} 1px, transparent 1px) 0 0 / ${size}px ${size}px`,
};

function pattern(kind, colour, size, base, extra) {
  return `${PATTERNS[kind](colour, size, extra)}, ${base}`;
}

// A drawn scene placed over a vertical gradient of its own colours.
function scene(name, stops) {
  return `${BACKDROPS[name]} center / cover no-repeat, ${vertical(stops)}`;
}

// ---- building a theme ------------------------------------------------------------------------

// p: the palette in short names. What a theme leaves out is derived from its accent, so every
// theme sets the thirteen variables the style sheet needs; `plain` themes set no accent-soft,
// track or glow and the style sheet's fallbacks serve.
function theme(id, name, dark, p, { app = null, metrics = {}, font = null, css = null, plain = false } = {}) {
  const vars = {
    ...BASE_VARS,
    bg: p.bg,
    panel: p.panel,
    'panel-alt': p.alt,
    fg: p.fg,
    'fg-dim': p.dim,
    accent: p.accent,
    'accent-fg': p.afg ?? (plateLuminance(p.accent) > 0.55 ? '#000000' : '#FFFFFF'),
    cursor: p.cursor ?? rgba(p.accent, dark ? 0.3 : 0.2),
    'cursor-off': p.cursorOff ?? rgba(p.accent, dark ? 0.1 : 0.08),
    marked: p.marked ?? (dark ? '#FFD166' : '#C2410C'),
    border: p.border ?? rgba(p.accent, dark ? 0.22 : 0.28),
    danger: p.danger ?? (dark ? '#FF6B7A' : '#D42A44'),
    ok: p.ok ?? (dark ? '#3DDC97' : '#12A870'),
  };
  if (!plain) {
    vars['accent-soft'] = p.soft ?? mix(p.accent, dark ? '#FFFFFF' : '#000000', 0.3);
    vars.track = p.track ?? mix(p.alt, p.fg, 0.12);
    vars.glow = p.glow ?? rgba(p.accent, dark ? 0.55 : 0.35);
  }
  if (app) vars['app-bg'] = app;
  if (font) vars['font-ui'] = font;
  Object.assign(vars, metrics);
  const record = { id, name, dark, vars };
  if (css) record.css = css;
  return record;
}

const D = true;
const L = false;

const corners = (radius, small) => ({ radius, 'radius-sm': small });

const WIN_FONT = `'Segoe UI Variable Text', Tahoma, ${BASE_FONT_UI}`;
const WIN95_FONT = `'MS Sans Serif', Tahoma, ${BASE_FONT_UI}`;
const MAC_FONT = `'SF Pro Text', 'Helvetica Neue', ${BASE_FONT_UI}`;
const AQUA_FONT = `'Lucida Grande', 'Helvetica Neue', ${BASE_FONT_UI}`;
const UBUNTU_FONT = `Ubuntu, Cantarell, 'DejaVu Sans', ${BASE_FONT_UI}`;

const brand = (decls) => `.brand { ${decls} }`;
const panelRule = (decls) => `.panel { ${decls} }`;
const buttons = (decls, hover = null, primary = null) => [
  `.btn { ${decls} }`,
  hover ? `.btn:hover { ${hover} }` : null,
  primary ? `.btn.primary { ${primary} }` : null,
].filter(Boolean).join('\n');
const rules = (...parts) => parts.filter(Boolean).join('\n');

// A macOS look-alike: light window chrome and a wallpaper glow.
const mac = (id, name, dark, p, stops, glows, metrics, font = MAC_FONT, css = null) =>
  theme(id, name, dark, p, { app: glowSky(stops, glows), metrics, font, css });

// An Ubuntu look-alike.
const ubuntu = (id, name, dark, p, stops, glows, metrics, plain = false) =>
  theme(id, name, dark, p, { app: glowSky(stops, glows), metrics, font: UBUNTU_FONT, plain });

const BUILT_IN = [
  // ---- the maker's two themes ----
  {
    id: 'tolvane', name: 'Tolvane Blue (default)', dark: true,
    vars: {
      ...BASE_VARS,
      'app-bg': 'radial-gradient(1200px 600px at 50% -10%, rgba(95,196,255,.16), transparent 60%), ' +
        'linear-gradient(180deg, #102658 0%, #04091C 100%)',
      bg: '#04091C', panel: '#08142F', 'panel-alt': '#0C1C42', fg: '#EAF4FF', 'fg-dim': '#8FA9CC',
      accent: '#1E9BFF', 'accent-soft': '#5FC4FF', 'accent-fg': '#FFFFFF',
      cursor: 'rgba(30,155,255,.30)', 'cursor-off': 'rgba(95,196,255,.10)', marked: '#FFD166',
      border: 'rgba(95,196,255,.18)', danger: '#FF6B7A', ok: '#3DDC97', track: '#122244',
      glow: 'rgba(30,155,255,.55)', radius: '14px', 'radius-sm': '9px',
    },
  },
  {
    id: 'tolvane-light', name: 'Tolvane Bright', dark: false,
    vars: {
      ...BASE_VARS,
      'app-bg': 'radial-gradient(1200px 600px at 50% -10%, rgba(95,196,255,.30), transparent 60%), ' +
        'linear-gradient(180deg, #AFC6DF 0%, #DCE6F2 100%)',
      bg: '#CBD9EA', panel: '#FFFFFF', 'panel-alt': '#F2F7FF', fg: '#081733', 'fg-dim': '#3F5A80',
      accent: '#1E9BFF', 'accent-soft': '#1584E6', 'accent-fg': '#FFFFFF',
      cursor: 'rgba(30,155,255,.20)', 'cursor-off': 'rgba(30,155,255,.08)', marked: '#C2410C',
      border: 'rgba(30,120,220,.22)', danger: '#E0344B', ok: '#12A870', track: '#D6E6FA',
      glow: 'rgba(30,155,255,.35)', radius: '14px', 'radius-sm': '9px',
    },
  },

  // ---- classic and terminal themes ----
  theme('tcblack', 'Black Skin', D,
    { bg: '#000000', panel: '#0B0B0B', alt: '#161616', fg: '#F2F2F2', dim: '#9C9C9C', accent: '#D9D9D9', afg: '#000000',
      border: 'rgba(255,255,255,.16)', marked: '#FFC857' },
    { metrics: corners('2px', '2px'),
      css: rules('* { text-shadow: none !important; }', brand('color: #FFFFFF; letter-spacing: .12em;'),
        buttons('border-radius: 2px; border: 1px solid #3A3A3A; background: #111111;', 'background: #1E1E1E; border-color: #D9D9D9;'),
        '.tb-zoom { border-radius: 2px; }') }),
  theme('harbor', 'Harbor', D,
    { bg: '#081820', panel: '#0D222C', alt: '#132E3B', fg: '#E4F0F4', dim: '#8EB0BE', accent: '#2FB4C2', afg: '#03161B',
      marked: '#FFC46B' },
    { metrics: corners('12px', '8px') }),
  theme('daylight', 'Daylight', L,
    { bg: '#EEF1F5', panel: '#FFFFFF', alt: '#F3F5F8', fg: '#16202B', dim: '#55647A', accent: '#2F6FEB', afg: '#FFFFFF' },
    { metrics: corners('10px', '6px') }),
  theme('nord', 'Nord', D,
    { bg: '#242933', panel: '#2E3440', alt: '#3B4252', fg: '#ECEFF4', dim: '#AEB7C7', accent: '#88C0D0', afg: '#1D232C',
      marked: '#EBCB8B', danger: '#BF616A', ok: '#A3BE8C' },
    { metrics: corners('8px', '5px') }),
  theme('dracula', 'Dracula', D,
    { bg: '#1E1F29', panel: '#282A36', alt: '#343746', fg: '#F8F8F2', dim: '#A9B0D3', accent: '#BD93F9', afg: '#1E1F29',
      marked: '#F1FA8C', danger: '#FF5555', ok: '#50FA7B' },
    { metrics: corners('10px', '6px') }),
  theme('solarized', 'Solarized Dark', D,
    { bg: '#002B36', panel: '#073642', alt: '#0A4352', fg: '#FDF6E3', dim: '#93A1A1', accent: '#268BD2', afg: '#FDF6E3',
      marked: '#B58900', danger: '#DC322F', ok: '#859900' },
    { app: glowSky(['#003847', '#002B36'], [['rgba(38,139,210,.14)']]), metrics: corners('6px', '4px') }),
  theme('classic', 'Classic Commander', D,
    { bg: '#0000B0', panel: '#0000A8', alt: '#000080', fg: '#FFFF55', dim: '#55FFFF', accent: '#00A8A8', afg: '#000000',
      border: '#00A8A8', cursor: 'rgba(0,168,168,.45)', cursorOff: 'rgba(85,255,255,.12)', marked: '#FFFF55',
      danger: '#FF5555', ok: '#55FF55' },
    { plain: true, metrics: { 'font-size': '13px', radius: '0px', 'radius-sm': '0px', gap: '4px' } }),
  theme('terminal', 'Phosphor', D,
    { bg: '#020A04', panel: '#041208', alt: '#071A0C', fg: '#8CFF9E', dim: '#4FBF62', accent: '#39FF5A', afg: '#021004',
      border: 'rgba(57,255,90,.25)', marked: '#D6FF5A', danger: '#FF6B4A', ok: '#39FF5A' },
    { plain: true, metrics: { radius: '2px', 'radius-sm': '2px', gap: '6px' } }),
  theme('matrix', 'Matrix', D,
    { bg: '#000400', panel: '#020B03', alt: '#041306', fg: '#A8FFB0', dim: '#3FCF55', accent: '#00FF41', afg: '#001A06',
      marked: '#C8FF00', danger: '#FF4D4D', ok: '#00FF41', glow: 'rgba(0,255,65,.6)' },
    { app: pattern('rain', 'rgba(0,255,65,.06)', 16, vertical(['#001A05', '#000400'])), metrics: corners('3px', '2px'),
      css: brand('color: #00FF41; text-shadow: 0 0 8px rgba(0,255,65,.7); letter-spacing: .14em; text-transform: uppercase;') }),
  theme('linux', 'Linux Terminal', D,
    { bg: '#0C0C0C', panel: '#161616', alt: '#1F1F1F', fg: '#E5E5E5', dim: '#A0A0A0', accent: '#8AE234', afg: '#0C0C0C',
      marked: '#FCE94F', danger: '#EF2929', ok: '#8AE234' },
    { plain: true, metrics: { radius: '0px', 'radius-sm': '0px', gap: '6px' } }),
  theme('cartoon', 'Cartoon', L,
    { bg: '#FFF1C9', panel: '#FFFFFF', alt: '#FFF8E2', fg: '#1A1A1A', dim: '#5C4A26', accent: '#E8155D', afg: '#FFFFFF',
      border: '#1A1A1A', marked: '#E85D00' },
    { app: pattern('dots', 'rgba(255,61,127,.22)', 28, vertical(['#FFE9A8', '#FFF6DA'])), metrics: corners('16px', '10px'),
      css: rules(brand('color: #E8155D; letter-spacing: .04em;'),
        panelRule('border: 3px solid #1A1A1A; border-radius: 18px; box-shadow: 4px 4px 0 #1A1A1A;'),
        buttons('border: 2px solid #1A1A1A; border-radius: 12px; transition: transform .12s;',
          'transform: translate(-1px, -2px) rotate(-1deg); background: #FFE066;')) }),
  theme('highvis', 'High Visibility (large text)', D,
    { bg: '#000000', panel: '#0A0A0A', alt: '#1A1A1A', fg: '#FFFFFF', dim: '#E0E0E0', accent: '#00E5FF', afg: '#000000',
      border: '#8A8A8A', marked: '#FFEB3B', danger: '#FF5252', ok: '#69F0AE' },
    { metrics: { 'font-size': '19px', radius: '6px', 'radius-sm': '4px', gap: '10px' },
      css: rules('*:focus, *:focus-visible { outline: 3px solid #00E5FF !important; outline-offset: 2px !important; }',
        '.muted { color: #E0E0E0; }', brand('color: #FFFFFF; letter-spacing: .06em;')) }),

  // ---- scene and mood themes ----
  theme('western', 'Wild West', L,
    { bg: '#E9D2A6', panel: '#F6E7C8', alt: '#EFDDB6', fg: '#2B1A0C', dim: '#6B4A26', accent: '#A0461C', afg: '#FFF6E6',
      marked: '#8A3A00', danger: '#B3261E', ok: '#3F7A2A' },
    { app: glowSky(['#F0C98A', '#D9A866', '#B9834A'], [['rgba(255,220,150,.45)', '70% -10%']]), metrics: corners('4px', '3px'),
      css: rules(brand("font-family: 'Rye', 'Rockwell Extra Bold', 'Georgia', serif; color: #7A2E0E; letter-spacing: .06em;"),
        panelRule('border: 2px solid #7A4A22; border-radius: 4px; box-shadow: 0 4px 14px rgba(60,30,10,.35);')) }),
  theme('aquamarine', 'Aquamarine', D,
    { bg: '#04201F', panel: '#072B2A', alt: '#0B3836', fg: '#E2FFF9', dim: '#86C8BC', accent: '#3FE0C5', afg: '#032421' },
    { app: glowSky(['#0A3B39', '#04201F'], [['rgba(63,224,197,.20)']]), metrics: corners('14px', '9px') }),
  theme('mars', 'Mars Explorer', D,
    { bg: '#1A0904', panel: '#261008', alt: '#33160B', fg: '#FFE9DC', dim: '#D09A80', accent: '#FF6A2B', afg: '#1A0904',
      marked: '#FFC46B' },
    { app: glowSky(['#4A1A0A', '#2A0E05', '#140603'], [['rgba(255,106,43,.22)', '30% 110%', '900px 500px'], ['rgba(255,170,110,.12)']]),
      metrics: corners('8px', '5px'),
      css: brand('color: #FF8A4C; text-shadow: 0 0 10px rgba(255,106,43,.55); letter-spacing: .1em; text-transform: uppercase;') }),
  theme('chocolate', 'Chocolate', D,
    { bg: '#1A0E08', panel: '#24140C', alt: '#301B10', fg: '#FBEBDD', dim: '#C49C80', accent: '#D08A4E', afg: '#1A0E08' },
    { app: glowSky(['#3A2214', '#1A0E08'], [['rgba(208,138,78,.16)']]), metrics: corners('12px', '8px') }),
  theme('tropical', 'Tropical', L,
    { bg: '#DFF7F0', panel: '#FFFFFF', alt: '#EEFBF7', fg: '#0D2A2A', dim: '#3E6661', accent: '#D8336A', afg: '#FFFFFF',
      marked: '#C2410C', ok: '#0E9A66' },
    { app: glowSky(['#7FE3D1', '#C8F3E6', '#FFF1C9'], [['rgba(255,92,138,.25)', '85% 0%', '900px 500px'], ['rgba(255,210,80,.30)', '10% 0%', '800px 400px']]),
      metrics: corners('16px', '10px'), css: brand('color: #FF5C8A; letter-spacing: .03em;') }),
  theme('rainy', 'Rainy Days', D,
    { bg: '#111820', panel: '#18212B', alt: '#202B37', fg: '#E6EDF4', dim: '#9AAABB', accent: '#6FA8DC', afg: '#0B1118' },
    { app: pattern('rain', 'rgba(170,200,230,.07)', 12, vertical(['#2A3644', '#111820'])), metrics: corners('10px', '6px') }),
  theme('france', 'France (Bleu Blanc Rouge)', L,
    { bg: '#EEF1F8', panel: '#FFFFFF', alt: '#F3F5FB', fg: '#0A1A3A', dim: '#4A5A7C', accent: '#0055A4', afg: '#FFFFFF',
      marked: '#C8102E', danger: '#C8102E' },
    { app: 'linear-gradient(90deg, rgba(0,85,164,.28) 0 33.3%, rgba(255,255,255,.0) 33.3% 66.6%, rgba(239,65,53,.28) 66.6% 100%), ' +
      vertical(['#F6F8FC', '#E4E9F4']), metrics: corners('6px', '4px'),
      css: rules(brand('color: #0055A4; letter-spacing: .08em; text-transform: uppercase;'),
        buttons('border-radius: 4px;', 'border-color: #EF4135;', 'background: linear-gradient(90deg, #0055A4, #0055A4 60%, #EF4135);')) }),
  theme('pizza', 'Pepperoni Pizza', L,
    { bg: '#FBE3B0', panel: '#FFF6E0', alt: '#FCEBC4', fg: '#3A1405', dim: '#7A3E1A', accent: '#B3261E', afg: '#FFFFFF',
      marked: '#8A3A00', ok: '#3F7A2A' },
    { app: pattern('dots', 'rgba(190,40,30,.35)', 60, vertical(['#F7C46A', '#FBE3B0'])), metrics: corners('18px', '10px'),
      css: rules(brand('color: #B3261E; letter-spacing: .03em;'), panelRule('border: 3px solid #D99A3A; border-radius: 22px;')) }),
  theme('rockies', 'Rocky Mountains', D,
    { bg: '#0E1622', panel: '#141E2C', alt: '#1B2738', fg: '#EEF2F7', dim: '#A3B2C6', accent: '#F0A050', afg: '#1A0E04' },
    { app: scene('rockies', ['#1B2A4A', '#4A4A6A', '#C47A5A', '#F0B070', '#3A3A4A', '#0E1622']), metrics: corners('12px', '8px') }),
  theme('iceland', 'Cold Iceland', L,
    { bg: '#E3EEF5', panel: '#FFFFFF', alt: '#F0F6FA', fg: '#0F2230', dim: '#466072', accent: '#1F7FB0', afg: '#FFFFFF' },
    { app: glowSky(['#BFD9E8', '#E3EEF5', '#F6FAFC'], [['rgba(120,220,200,.30)', '30% -10%'], ['rgba(160,140,255,.18)', '80% -10%']]),
      metrics: corners('12px', '8px') }),
  theme('swamps', 'Swamps', D,
    { bg: '#0C140A', panel: '#131D10', alt: '#1A2716', fg: '#E8F0DC', dim: '#9FB38A', accent: '#8DB849', afg: '#0C140A' },
    { app: glowSky(['#24331A', '#0C140A'], [['rgba(141,184,73,.14)', '50% 110%']]), metrics: corners('8px', '5px') }),
  theme('nude', 'Nude Body', L,
    { bg: '#EED9C8', panel: '#FBF1EA', alt: '#F4E4D8', fg: '#3A2318', dim: '#7A5646', accent: '#B0604A', afg: '#FFFFFF' },
    { app: glowSky(['#E8C8B0', '#F3E2D6'], [['rgba(255,220,200,.45)']]), metrics: corners('18px', '11px') }),
  theme('sugar', 'Sugar Sweet', L,
    { bg: '#FFE4F1', panel: '#FFFFFF', alt: '#FFF1F8', fg: '#3A0E2A', dim: '#7A3E62', accent: '#D81B7A', afg: '#FFFFFF',
      marked: '#B04A00' },
    { app: pattern('stripes', 'rgba(255,140,200,.18)', 36, vertical(['#FFD0E8', '#FFF0F7'])), metrics: corners('20px', '12px'),
      css: rules(brand('color: #D81B7A; text-shadow: 0 0 8px rgba(255,160,210,.8);'),
        buttons('border-radius: 999px;', 'background: #FFD3EA;')) }),
  theme('halloween', 'Halloween', D,
    { bg: '#0E0612', panel: '#180A1C', alt: '#221026', fg: '#FFEBD6', dim: '#C79A7A', accent: '#FF7A1A', afg: '#1A0800',
      marked: '#B6FF3A', ok: '#8BE04A' },
    { app: glowSky(['#2A0E30', '#0E0612'], [['rgba(255,122,26,.22)', '50% 110%'], ['rgba(150,60,200,.18)']]), metrics: corners('10px', '6px'),
      css: brand('color: #FF7A1A; text-shadow: 0 0 10px rgba(255,122,26,.6);') }),
  theme('christmas', 'Christmas', D,
    { bg: '#07150D', panel: '#0C1F14', alt: '#12291B', fg: '#F6FFF6', dim: '#A6C8B0', accent: '#E23A3A', afg: '#FFFFFF',
      marked: '#FFD34D', ok: '#4CD16E' },
    { app: pattern('snow', 'rgba(255,255,255,.55)', 44, vertical(['#123A22', '#07150D'])), metrics: corners('12px', '8px'),
      css: brand('color: #FFD34D; text-shadow: 0 0 8px rgba(255,211,77,.6);') }),
  theme('easter', 'Easter', L,
    { bg: '#F4F0FF', panel: '#FFFFFF', alt: '#F8F5FF', fg: '#2A1E46', dim: '#5E5080', accent: '#7A4CC8', afg: '#FFFFFF',
      marked: '#B8540A' },
    { app: glowSky(['#E8DEFF', '#FFF6D8', '#E2F7E6'], [['rgba(255,200,230,.45)', '20% -10%'], ['rgba(180,240,200,.40)', '80% -10%']]),
      metrics: corners('18px', '11px') }),
  theme('lightning', 'Lightning', D,
    { bg: '#090B16', panel: '#0F1220', alt: '#151A2C', fg: '#F0F4FF', dim: '#9EA8CC', accent: '#B9A8FF', afg: '#0A0A1A',
      marked: '#FFE45C' },
    { app: scene('lightning', ['#1A1E3A', '#23284A', '#141830', '#090B16']), metrics: corners('10px', '6px'),
      css: brand('color: #E6E2FF; text-shadow: 0 0 12px rgba(185,168,255,.8);') }),
  theme('metallic', 'Metallic', D,
    { bg: '#1A1C1F', panel: '#232629', alt: '#2D3034', fg: '#F0F2F4', dim: '#A8AEB5', accent: '#9FB4C8', afg: '#101214' },
    { app: glowSky(['#3A3E44', '#1A1C1F'], [['rgba(255,255,255,.08)']]), metrics: corners('6px', '4px'),
      css: rules(brand('color: #DDE3E8; letter-spacing: .12em; text-transform: uppercase;'),
        buttons('background: linear-gradient(180deg, #5A6068 0%, #3A3F45 55%, #2C3035 100%); box-shadow: inset 0 1px 0 rgba(255,255,255,.25); border-color: #15171A;',
          'background: linear-gradient(180deg, #6A7078 0%, #464B52 55%, #33373C 100%);')) }),
  theme('underwater', 'Deep Underwater', D,
    { bg: '#021420', panel: '#041C2C', alt: '#072638', fg: '#DDF6FF', dim: '#7FB6CC', accent: '#25C6E8', afg: '#021420' },
    { app: glowSky(['#06405A', '#042A40', '#021420'], [['rgba(120,230,255,.20)', '40% -10%'], ['rgba(37,198,232,.12)', '70% 20%', '600px 400px']]),
      metrics: corners('16px', '10px'), css: brand('color: #7FE6FF; text-shadow: 0 0 10px rgba(37,198,232,.6);') }),
  theme('aliens', 'Aliens', D,
    { bg: '#040D06', panel: '#08160B', alt: '#0C2010', fg: '#E4FFE6', dim: '#8AC79A', accent: '#5CFF6E', afg: '#031006' },
    { app: glowSky(['#0E2A14', '#040D06'], [['rgba(92,255,110,.16)'], ['rgba(0,200,180,.10)', '80% 100%']]), metrics: corners('4px', '3px'),
      css: brand('color: #5CFF6E; text-shadow: 0 0 10px rgba(92,255,110,.7);') }),
  theme('bloody', 'Bloody Hell', D,
    { bg: '#120204', panel: '#1C0407', alt: '#26060A', fg: '#FFE6E6', dim: '#C98A8E', accent: '#E0192E', afg: '#FFFFFF',
      marked: '#FFB347', danger: '#FF4D5E' },
    { app: pattern('drips', 'rgba(140,0,18,.85)', 44, vertical(['#2A0409', '#120204'])), metrics: corners('6px', '4px'),
      css: brand('color: #E0192E; text-shadow: 0 0 8px rgba(224,25,46,.6);') }),
  theme('channel', 'Channel Bag', D,
    { bg: '#0B0B0B', panel: '#141414', alt: '#1C1C1C', fg: '#F5F0E6', dim: '#B5A98F', accent: '#C9A45C', afg: '#0B0B0B',
      border: 'rgba(201,164,92,.30)' },
    { app: pattern('checks', 'rgba(201,164,92,.05)', 36, vertical(['#1C1A16', '#0B0B0B'])), metrics: corners('2px', '2px'),
      css: rules(brand('color: #C9A45C; letter-spacing: .2em; text-transform: uppercase;'),
        panelRule('border: 1px solid #C9A45C; border-radius: 2px;')) }),
  theme('lightblue', 'Light Blue', L,
    { bg: '#DDEEFF', panel: '#FFFFFF', alt: '#EEF6FF', fg: '#0C2240', dim: '#43628A', accent: '#1E78D0', afg: '#FFFFFF' },
    { app: glowSky(['#BFDDFB', '#E8F3FF'], [['rgba(255,255,255,.55)']]), metrics: corners('12px', '8px') }),
  theme('sunny', 'Sunny Day', L,
    { bg: '#FFF4D0', panel: '#FFFFFF', alt: '#FFF9E6', fg: '#2E2204', dim: '#6E5A1E', accent: '#D07A00', afg: '#FFFFFF' },
    { app: glowSky(['#8FD3FF', '#CFEFFF', '#FFF4D0'], [['rgba(255,220,80,.60)', '85% -10%', '700px 500px']]), metrics: corners('14px', '9px'),
      css: brand('color: #D07A00; text-shadow: 0 0 10px rgba(255,200,60,.7);') }),
  theme('purplerain', 'Purple Rain', D,
    { bg: '#12061E', panel: '#1A0A2A', alt: '#230E38', fg: '#F5E8FF', dim: '#B596D0', accent: '#B45CFF', afg: '#12061E' },
    { app: pattern('rain', 'rgba(200,140,255,.08)', 14, vertical(['#34104E', '#12061E'])), metrics: corners('12px', '8px'),
      css: brand('color: #D8A8FF; text-shadow: 0 0 12px rgba(180,92,255,.8);') }),
  theme('rainforest', 'Rain Forest', D,
    { bg: '#061408', panel: '#0B1E0E', alt: '#102914', fg: '#E6F6E0', dim: '#93BC8E', accent: '#4CC36A', afg: '#041006' },
    { app: glowSky(['#13361A', '#061408'], [['rgba(120,220,120,.14)'], ['rgba(255,230,140,.08)', '20% -10%']]), metrics: corners('12px', '8px') }),
  theme('8bit', '8-Bit Game', D,
    { bg: '#0B0B1E', panel: '#12122E', alt: '#1A1A3E', fg: '#FCFCFC', dim: '#A8A8D8', accent: '#F83800', afg: '#FCFCFC',
      border: '#3C3CBC', marked: '#F8B800', danger: '#F83800', ok: '#00B800' },
    { app: pattern('checks', 'rgba(60,60,188,.12)', 32, '#0B0B1E'), metrics: corners('0px', '0px'),
      css: rules('* { image-rendering: pixelated; }',
        '.btn, .panel { border: 3px solid #FCFCFC; border-radius: 0; box-shadow: 4px 4px 0 #000000; }') }),
  theme('moon', 'Moon', D,
    { bg: '#070A18', panel: '#0C1226', alt: '#111932', fg: '#EEF2FF', dim: '#9AA6CC', accent: '#C8D4FF', afg: '#0A0E20',
      marked: '#FFE08A' },
    { app: scene('moon', ['#080D24 0%', '#0E1738 35%', '#141D42 70%', '#070A18 100%']), metrics: corners('12px', '8px'),
      css: brand('color: #F4F0DC; text-shadow: 0 0 12px rgba(244,240,220,.55);') }),
  theme('america', 'America', D,
    { bg: '#0A1230', panel: '#0F1A3E', alt: '#15224C', fg: '#F4F6FF', dim: '#A4AED4', accent: '#E03A48', afg: '#FFFFFF' },
    { app: scene('america', ['#0E1A48', '#14225A', '#2A1A3A', '#3A0E1A', '#0A1230']), metrics: corners('8px', '5px'),
      css: brand('color: #FFFFFF; text-shadow: 0 0 8px rgba(224,58,72,.7); letter-spacing: .08em; text-transform: uppercase;') }),
  theme('pattaya', 'Pattaya Neons', D,
    { bg: '#080414', panel: '#0E0820', alt: '#150C2C', fg: '#FDF0FF', dim: '#BE9ACF', accent: '#FF3DB4', afg: '#12001A',
      marked: '#7FE9FF' },
    { app: scene('pattaya', ['#1A0A3A', '#2A0E48', '#3A1048', '#140828', '#080414']), metrics: corners('12px', '8px'),
      css: brand('color: #FF7AD9; text-shadow: 0 0 6px #FF3DB4, 0 0 16px rgba(255,61,180,.7);') }),
  theme('burgers', 'Burgers Tokyo', D,
    { bg: '#100608', panel: '#1A0A0D', alt: '#240F13', fg: '#FFF0E6', dim: '#CF9E94', accent: '#FF4F8B', afg: '#16040A',
      marked: '#FFC23D' },
    { app: scene('burgers', ['#2A0E18', '#3A1220', '#1E0A10', '#100608']), metrics: corners('14px', '9px'),
      css: brand('color: #FF4F8B; text-shadow: 0 0 10px rgba(255,79,139,.8);') }),
  theme('sushi', 'Sushi', D,
    { bg: '#140C08', panel: '#1E120C', alt: '#281911', fg: '#FFF4EA', dim: '#C8A68E', accent: '#F2784B', afg: '#1A0A04',
      ok: '#7ACB5A' },
    { app: scene('sushi', ['#3A2414', '#2A180E', '#1E120A', '#140C08']), metrics: corners('10px', '6px'),
      css: brand('color: #F2784B; letter-spacing: .06em;') }),
  theme('amiga', 'Amiga Computer', L,
    { bg: '#9AA4B4', panel: '#C4CCD8', alt: '#B4BDCB', fg: '#0A0A14', dim: '#2E3648', accent: '#0050A0', afg: '#FFFFFF',
      marked: '#A04000', border: 'rgba(0,0,0,.35)' },
    { app: scene('amiga', ['#0055AA', '#3A7ACA', '#8AA8D8']), metrics: corners('0px', '0px'),
      css: rules(brand('color: #FF8800; letter-spacing: .04em;'),
        panelRule('border: 2px solid; border-color: #FFFFFF #000000 #000000 #FFFFFF; border-radius: 0;')) }),
  theme('msx', 'MSX Computer', D,
    { bg: '#0A0A3A', panel: '#10104A', alt: '#16165A', fg: '#FFFFFF', dim: '#A8B0F0', accent: '#5A7AFF', afg: '#FFFFFF',
      marked: '#FFE060', danger: '#FF5A5A' },
    { app: scene('msx', ['#1A1A6A', '#101050', '#0A0A3A']), metrics: corners('0px', '0px'),
      css: brand('color: #FF5A5A; text-shadow: 0 0 10px rgba(255,90,90,.7); letter-spacing: .1em;') }),
  theme('colecovision', 'Colecovision', D,
    { bg: '#0A0A0E', panel: '#121218', alt: '#1A1A22', fg: '#F4F4FA', dim: '#A8A8BE', accent: '#FF8A1E', afg: '#140800' },
    { app: scene('colecovision', ['#1A1424', '#141018', '#0A0A0E']), metrics: corners('4px', '3px'),
      css: brand('color: #C88AFF; text-shadow: 0 0 10px rgba(160,90,255,.7); letter-spacing: .12em;') }),
  theme('zx-spectrum', 'ZX Spectrum', D,
    { bg: '#050505', panel: '#0E0E0E', alt: '#171717', fg: '#FFFFFF', dim: '#B4B4B4', accent: '#00D7D7', afg: '#000000',
      marked: '#D7D700', danger: '#D70000', ok: '#00D700' },
    { app: scene('zx-spectrum', ['#141414', '#0A0A0A', '#050505']), metrics: corners('0px', '0px'),
      css: brand('color: #00FFFF; text-shadow: 0 0 10px rgba(0,215,215,.8); letter-spacing: .1em;') }),
  theme('catlife', 'Cat Life', L,
    { bg: '#F6EBDD', panel: '#FFF9F2', alt: '#FBF0E3', fg: '#2E1F14', dim: '#6E5440', accent: '#C0603A', afg: '#FFFFFF' },
    { app: scene('catlife', ['#F2D9BC', '#F6E6D2', '#EAD2B6']), metrics: corners('16px', '10px'),
      css: brand('color: #C0603A; letter-spacing: .03em;') }),
  theme('doglife', 'Dog Life', L,
    { bg: '#E9F4DC', panel: '#FFFFFF', alt: '#F3FAEB', fg: '#1E2A12', dim: '#53663C', accent: '#2E7D32', afg: '#FFFFFF',
      marked: '#B8540A' },
    { app: scene('doglife', ['#A8D8F0', '#D8EEF8', '#CDE8B0', '#8CC868']), metrics: corners('16px', '10px'),
      css: brand('color: #2E7D32; letter-spacing: .03em;') }),
  theme('mario', 'Mario Bros', L,
    { bg: '#BFE3FF', panel: '#FFFFFF', alt: '#EAF5FF', fg: '#1A1A1A', dim: '#4A4A5A', accent: '#D81E1A', afg: '#FFFFFF',
      marked: '#B85A00', ok: '#1E8A2A' },
    { app: scene('mario', ['#5C94FC', '#7FB0FF', '#A8CCFF']), metrics: corners('4px', '3px'),
      css: brand('color: #E52521; text-shadow: 2px 0 0 #FFFFFF, -2px 0 0 #FFFFFF, 0 2px 0 #FFFFFF, 0 -2px 0 #FFFFFF;') }),
  theme('cs', 'Counter Strike', D,
    { bg: '#14120C', panel: '#1C1A12', alt: '#252218', fg: '#F2EEDC', dim: '#B5AC88', accent: '#9ACD32', afg: '#121206',
      marked: '#FFC23D' },
    { app: scene('cs', ['#C89A5A', '#8A6A40', '#3A2E1C', '#14120C']), metrics: corners('2px', '2px'),
      css: brand('color: #9ACD32; letter-spacing: .14em; text-transform: uppercase;') }),
  theme('chess', 'Chess', D,
    { bg: '#120C08', panel: '#1A120C', alt: '#241A12', fg: '#F6EEDF', dim: '#C2AA88', accent: '#DCC49E', afg: '#1A120C' },
    { app: scene('chess', ['#2A1C12', '#1E140C', '#120C08']), metrics: corners('6px', '4px'),
      css: brand("font-family: 'Playfair Display Variable', Georgia, serif; color: #DCC49E; letter-spacing: .04em;") }),

  // ---- Windows look-alikes ----
  theme('win10', 'Windows 10', L,
    { bg: '#E6E6E6', panel: '#FFFFFF', alt: '#F2F2F2', fg: '#000000', dim: '#5A5A5A', accent: '#0078D7', afg: '#FFFFFF',
      border: 'rgba(0,0,0,.16)' },
    { app: glowSky(['#0A4A8A', '#1A6ACA', '#4A9AE8'], [['rgba(255,255,255,.25)', '30% 20%', '900px 500px']]),
      metrics: corners('0px', '0px'), font: WIN_FONT,
      css: buttons('border-radius: 0; border: 2px solid transparent; background: #E1E1E1;', 'border-color: #0078D7; background: #E5F1FB;',
        'background: #0078D7; color: #FFFFFF;') }),
  theme('win11', 'Windows 11', L,
    { bg: '#EEF2F8', panel: '#FFFFFF', alt: '#F7F9FC', fg: '#1A1A1A', dim: '#5D6470', accent: '#005FB8', afg: '#FFFFFF',
      border: 'rgba(0,0,0,.10)' },
    { app: glowSky(['#C8DAF4', '#E6EEF8'], [['rgba(0,120,212,.22)', '30% 110%', '1000px 600px'], ['rgba(120,180,255,.25)', '80% -10%']]),
      metrics: corners('8px', '4px'), font: WIN_FONT }),
  theme('winvista', 'Windows Vista', D,
    { bg: '#06121E', panel: '#0B1C2C', alt: '#10263A', fg: '#F0F8FF', dim: '#9CB8D0', accent: '#3FA9E8', afg: '#031220' },
    { app: glowSky(['#0E3A5A', '#062030', '#020A12'], [['rgba(120,220,160,.16)', '20% 110%'], ['rgba(63,169,232,.22)']]),
      metrics: corners('6px', '4px'), font: WIN_FONT,
      css: buttons('background: linear-gradient(180deg, rgba(255,255,255,.22) 0%, rgba(255,255,255,.06) 50%, rgba(0,0,0,.18) 51%, rgba(0,0,0,.05) 100%); border-color: rgba(0,0,0,.6);',
        'box-shadow: 0 0 8px rgba(63,169,232,.7);') }),
  theme('win7', 'Windows 7', L,
    { bg: '#DCE8F4', panel: '#FFFFFF', alt: '#F0F5FA', fg: '#0A1A2A', dim: '#4A5E74', accent: '#2B7BD0', afg: '#FFFFFF' },
    { app: glowSky(['#1E6AB0', '#5AA8E0', '#A8D4F4'], [['rgba(140,230,120,.25)', '70% 110%'], ['rgba(255,255,255,.30)', '30% 0%']]),
      metrics: corners('5px', '3px'), font: WIN_FONT }),
  theme('win95', 'Windows 95', L,
    { bg: '#C0C0C0', panel: '#D4D0C8', alt: '#E0DCD4', fg: '#000000', dim: '#404040', accent: '#000080', afg: '#FFFFFF',
      border: '#808080', marked: '#800000', danger: '#A00000', ok: '#006000' },
    { app: pattern('stripes', 'rgba(255,255,255,.04)', 4, vertical(['#008080', '#007070']), 0), metrics: corners('0px', '0px'),
      font: WIN95_FONT, plain: true,
      css: rules(panelRule('border: 2px solid; border-color: #FFFFFF #808080 #808080 #FFFFFF; border-radius: 0;'),
        buttons('border-radius: 0; border: 2px solid; border-color: #FFFFFF #808080 #808080 #FFFFFF; background: #C0C0C0;',
          'background: #CACACA;')) }),

  // ---- macOS look-alikes ----
  mac('macos-tahoe', 'macOS Tahoe', L,
    { bg: '#E8ECF2', panel: '#FFFFFF', alt: '#F4F6F9', fg: '#1C1C1E', dim: '#5E6168', accent: '#0A84FF', afg: '#FFFFFF', border: 'rgba(0,0,0,.10)' },
    ['#9EC0E8', '#D8E4F2'], [['rgba(255,160,200,.30)', '20% -10%'], ['rgba(120,200,255,.35)', '80% 0%']], corners('14px', '10px')),
  mac('macos-sequoia', 'macOS Sequoia', L,
    { bg: '#ECEEF2', panel: '#FFFFFF', alt: '#F5F6F8', fg: '#1D1D1F', dim: '#5F6166', accent: '#007AFF', afg: '#FFFFFF', border: 'rgba(0,0,0,.10)' },
    ['#3A6A9A', '#88A8C8', '#E0E6EE'], [['rgba(90,200,160,.28)', '30% 110%'], ['rgba(255,255,255,.35)']], corners('12px', '8px')),
  mac('macos-sonoma', 'macOS Sonoma', L,
    { bg: '#F0ECE6', panel: '#FFFFFF', alt: '#F7F4F0', fg: '#1D1D1F', dim: '#615C56', accent: '#007AFF', afg: '#FFFFFF', border: 'rgba(0,0,0,.10)' },
    ['#7AA0C0', '#C8B89A', '#EEE4D6'], [['rgba(255,200,120,.30)', '70% 10%']], corners('12px', '8px')),
  mac('macos-ventura', 'macOS Ventura', L,
    { bg: '#F2ECE8', panel: '#FFFFFF', alt: '#F8F4F2', fg: '#1D1D1F', dim: '#625A56', accent: '#E8590C', afg: '#FFFFFF', border: 'rgba(0,0,0,.10)' },
    ['#F0A060', '#F6C8A0', '#F4E6DC'], [['rgba(255,120,60,.30)', '30% 110%'], ['rgba(255,220,160,.35)']], corners('12px', '8px')),
  mac('macos-monterey', 'macOS Monterey', L,
    { bg: '#EEE8F4', panel: '#FFFFFF', alt: '#F6F2FA', fg: '#1D1D1F', dim: '#5E5868', accent: '#7A3CD8', afg: '#FFFFFF', border: 'rgba(0,0,0,.10)' },
    ['#6A4AC8', '#C070C8', '#F0D8E8'], [['rgba(255,120,180,.30)', '70% 110%'], ['rgba(120,160,255,.30)', '20% -10%']], corners('12px', '8px')),
  mac('macos-big-sur', 'macOS Big Sur', L,
    { bg: '#EAEEF4', panel: '#FFFFFF', alt: '#F4F6FA', fg: '#1D1D1F', dim: '#5C6170', accent: '#007AFF', afg: '#FFFFFF', border: 'rgba(0,0,0,.10)' },
    ['#3A7AC8', '#E070A0', '#F8C8A8'], [['rgba(255,140,120,.30)', '70% 110%'], ['rgba(120,180,255,.30)', '20% -10%']], corners('10px', '7px')),
  mac('macos-catalina', 'macOS Catalina', D,
    { bg: '#10141C', panel: '#181D26', alt: '#202631', fg: '#F2F4F8', dim: '#A4ABB8', accent: '#0A84FF', afg: '#FFFFFF' },
    ['#1A2A4A', '#0E1628', '#080C14'], [['rgba(10,132,255,.18)'], ['rgba(120,160,220,.12)', '80% 110%']], corners('11px', '7px')),
  mac('macos-mojave', 'macOS Mojave', D,
    { bg: '#14100E', panel: '#1E1815', alt: '#28201C', fg: '#F6EFEA', dim: '#B8A89C', accent: '#0A84FF', afg: '#FFFFFF' },
    ['#3A2A30', '#1E1618', '#0E0A0A'], [['rgba(255,150,100,.18)', '60% 110%'], ['rgba(80,90,160,.20)']], corners('8px', '5px')),
  mac('macos-sierra', 'macOS Sierra', L,
    { bg: '#E4E8EE', panel: '#FFFFFF', alt: '#F2F4F7', fg: '#1D1D1F', dim: '#5A606C', accent: '#1070E0', afg: '#FFFFFF', border: 'rgba(0,0,0,.12)' },
    ['#5A7AA8', '#A8B8D0', '#E4E8EE'], [['rgba(255,255,255,.40)', '50% 0%']], corners('6px', '4px')),
  mac('osx-el-capitan', 'OS X El Capitan', L,
    { bg: '#E2E6EC', panel: '#FFFFFF', alt: '#F1F3F6', fg: '#1D1D1F', dim: '#5A606A', accent: '#1A73E8', afg: '#FFFFFF', border: 'rgba(0,0,0,.12)' },
    ['#2A4A7A', '#8A9AB8', '#E2E6EC'], [['rgba(255,190,140,.28)', '70% 110%']], corners('6px', '4px')),
  mac('osx-yosemite', 'OS X Yosemite', L,
    { bg: '#E6EAF0', panel: '#FFFFFF', alt: '#F3F5F8', fg: '#1D1D1F', dim: '#5B6170', accent: '#1C7CF0', afg: '#FFFFFF', border: 'rgba(0,0,0,.12)' },
    ['#E08A5A', '#A86AA0', '#5A6AB0'], [['rgba(255,220,180,.35)', '30% -10%']], corners('5px', '4px')),
  mac('osx-mavericks', 'OS X Mavericks', L,
    { bg: '#DCE4EC', panel: '#F6F8FA', alt: '#E8EDF2', fg: '#111820', dim: '#485464', accent: '#1A64C8', afg: '#FFFFFF', border: 'rgba(0,0,0,.16)' },
    ['#1A3A5A', '#3A7AA0', '#A8D0E0'], [['rgba(255,255,255,.30)', '50% 110%']], corners('5px', '4px'), AQUA_FONT,
    buttons('background: linear-gradient(180deg, #FFFFFF 0%, #E4E8EC 100%); border-color: #A8B0BA; color: #111820;',
      'background: linear-gradient(180deg, #FFFFFF 0%, #D8DEE4 100%);', 'background: linear-gradient(180deg, #5AA8F8 0%, #1A64C8 100%); color: #FFFFFF;')),
  theme('osx-lion', 'Mac OS X Lion', L,
    { bg: '#D8DCE2', panel: '#F4F5F7', alt: '#E6E8EC', fg: '#101418', dim: '#4A525C', accent: '#2A6AC8', afg: '#FFFFFF', border: 'rgba(0,0,0,.18)' },
    { app: `repeating-linear-gradient(0deg, rgba(255,255,255,.05) 0 1px, transparent 1px 3px), ${glowSky(['#4A3A6A', '#8A7AB0', '#C8C0DA'], [['rgba(255,200,255,.25)']])}`,
      metrics: corners('5px', '4px'), font: AQUA_FONT }),
  mac('osx-leopard', 'Mac OS X Leopard', L,
    { bg: '#D4D8DE', panel: '#F2F3F5', alt: '#E2E5E9', fg: '#0E1216', dim: '#46505A', accent: '#2A66C0', afg: '#FFFFFF', border: 'rgba(0,0,0,.20)' },
    ['#1A1A4A', '#5A3A8A', '#C08AD0'], [['rgba(160,120,255,.30)', '50% 110%']], corners('4px', '3px'), AQUA_FONT,
    rules(panelRule('border: 1px solid #8A929C; border-radius: 4px; box-shadow: 0 8px 24px rgba(0,0,0,.35);'),
      buttons('background: linear-gradient(180deg, #FAFAFA 0%, #D6DAE0 100%); border-color: #8A929C;', 'background: linear-gradient(180deg, #FFFFFF 0%, #C8CED6 100%);'))),
  theme('osx-tiger', 'Mac OS X Tiger', L,
    { bg: '#D0D6DE', panel: '#EEF0F3', alt: '#DEE2E7', fg: '#0C1014', dim: '#44505C', accent: '#1A5CC0', afg: '#FFFFFF', border: 'rgba(0,0,0,.22)' },
    { app: `repeating-linear-gradient(0deg, rgba(255,255,255,.07) 0 1px, transparent 1px 4px), ${glowSky(['#1A4A9A', '#3A7ACA', '#8AB8E8'], [['rgba(255,255,255,.30)', '50% 50%', '900px 700px']])}`,
      metrics: corners('4px', '3px'), font: AQUA_FONT,
      css: buttons('border-radius: 999px; background: linear-gradient(180deg, #FFFFFF 0%, #CCD4DE 50%, #BAC4D0 51%, #E8ECF0 100%); border-color: #7A8490;',
        'background: linear-gradient(180deg, #FFFFFF 0%, #C0CAD6 50%, #AEB8C6 51%, #E0E6EC 100%);',
        'background: linear-gradient(180deg, #BFE0FF 0%, #5AA0F0 50%, #3A86E8 51%, #8AC8FF 100%); color: #FFFFFF;') }),

  // ---- Ubuntu look-alikes ----
  ubuntu('ubuntu-resolute', 'Ubuntu Resolute Raccoon', L,
    { bg: '#F2EEEC', panel: '#FFFFFF', alt: '#F8F6F5', fg: '#2C2C2C', dim: '#5E5A58', accent: '#C8410F', afg: '#FFFFFF' },
    ['#E95420', '#A0306A', '#3A1A4A'], [['rgba(255,180,120,.30)', '30% -10%']], corners('12px', '8px')),
  ubuntu('ubuntu-noble', 'Ubuntu Noble Numbat', D,
    { bg: '#1A1418', panel: '#241C21', alt: '#2E252B', fg: '#F4F0F2', dim: '#B2A6AE', accent: '#E95420', afg: '#FFFFFF' },
    ['#4A1A3A', '#2A1224', '#140A12'], [['rgba(233,84,32,.22)', '70% 110%']], corners('12px', '8px')),
  ubuntu('ubuntu-jammy', 'Ubuntu Jammy Jellyfish', L,
    { bg: '#F0ECF0', panel: '#FFFFFF', alt: '#F7F5F7', fg: '#2C2C2C', dim: '#5C5660', accent: '#C8410F', afg: '#FFFFFF' },
    ['#77216F', '#A03A8A', '#E8A0C0'], [['rgba(233,84,32,.28)', '30% 110%']], corners('9px', '6px')),
  ubuntu('ubuntu-focal', 'Ubuntu Focal Fossa', L,
    { bg: '#EFEBEE', panel: '#FFFFFF', alt: '#F6F4F6', fg: '#2C2C2C', dim: '#5E5860', accent: '#C8410F', afg: '#FFFFFF' },
    ['#2C001E', '#77216F', '#C070A0'], [['rgba(233,84,32,.25)']], corners('8px', '5px')),
  ubuntu('ubuntu-bionic', 'Ubuntu Bionic Beaver', L,
    { bg: '#EDE9EC', panel: '#FFFFFF', alt: '#F5F3F5', fg: '#2C2C2C', dim: '#5C5860', accent: '#C8410F', afg: '#FFFFFF' },
    ['#5A1040', '#A0306A', '#E8906A'], [['rgba(255,160,80,.25)', '70% -10%']], corners('6px', '4px')),
  ubuntu('ubuntu-xenial', 'Ubuntu Xenial Xerus', L,
    { bg: '#ECE8EA', panel: '#FFFFFF', alt: '#F4F2F3', fg: '#2C2C2C', dim: '#5C585A', accent: '#C8410F', afg: '#FFFFFF' },
    ['#3A0A2A', '#8A2A5A', '#E06A4A'], [['rgba(255,140,80,.25)', '50% 110%']], corners('5px', '3px')),
  ubuntu('ubuntu-trusty', 'Ubuntu Trusty Tahr', D,
    { bg: '#1C1418', panel: '#261C21', alt: '#30252B', fg: '#F6F0F2', dim: '#B4A4AC', accent: '#E95420', afg: '#FFFFFF' },
    ['#5A1A3A', '#2A0E20', '#140810'], [['rgba(233,84,32,.20)', '30% -10%']], corners('5px', '3px')),
  ubuntu('ubuntu-precise', 'Ubuntu Precise Pangolin', L,
    { bg: '#EAE6E2', panel: '#FFFFFF', alt: '#F3F1EF', fg: '#2C2C2C', dim: '#5A5650', accent: '#C8410F', afg: '#FFFFFF' },
    ['#6A1A3A', '#C04A2A', '#F0A060'], [['rgba(255,200,120,.25)']], corners('4px', '3px')),
  ubuntu('ubuntu-natty', 'Ubuntu Natty Narwhal', L,
    { bg: '#E8E4E0', panel: '#FFFFFF', alt: '#F2F0EE', fg: '#2A2624', dim: '#5A5450', accent: '#B8400E', afg: '#FFFFFF' },
    ['#4A1438', '#A03A3A', '#E89060'], [['rgba(255,180,120,.25)', '70% 110%']], corners('4px', '3px')),
  ubuntu('ubuntu-lucid', 'Ubuntu Lucid Lynx', D,
    { bg: '#1A1216', panel: '#241A1F', alt: '#2E2228', fg: '#F4EEF0', dim: '#B0A2A8', accent: '#DD4814', afg: '#FFFFFF' },
    ['#4A1A40', '#2A0E24', '#120810'], [['rgba(160,60,140,.25)']], corners('4px', '3px')),
  ubuntu('ubuntu-karmic', 'Ubuntu Karmic Koala', D,
    { bg: '#16100C', panel: '#201812', alt: '#2A2018', fg: '#F6EEE6', dim: '#B8A690', accent: '#E07020', afg: '#1A0A00' },
    ['#3A2414', '#201408', '#100A04'], [['rgba(224,112,32,.20)', '50% 110%']], corners('4px', '3px')),
  ubuntu('ubuntu-hardy', 'Ubuntu Hardy Heron', D,
    { bg: '#17110C', panel: '#211912', alt: '#2B2118', fg: '#F6EEE4', dim: '#B8A48C', accent: '#D08A3A', afg: '#1A0E00' },
    ['#3A2A18', '#22180C', '#120C06'], [['rgba(208,138,58,.18)']], corners('3px', '2px'), true),
  ubuntu('ubuntu-gutsy', 'Ubuntu Gutsy Gibbon', L,
    { bg: '#E6DED2', panel: '#FBF7F0', alt: '#F0E9DE', fg: '#2A2014', dim: '#5E5140', accent: '#A0581A', afg: '#FFFFFF' },
    ['#8A5A2A', '#C89A6A', '#EEDCC2'], [['rgba(255,220,160,.30)']], corners('3px', '2px'), true),
  ubuntu('ubuntu-dapper', 'Ubuntu Dapper Drake', L,
    { bg: '#E4DACB', panel: '#FAF5EC', alt: '#EFE6D8', fg: '#2A1E10', dim: '#5E4E38', accent: '#9A5214', afg: '#FFFFFF' },
    ['#7A4A1A', '#B8864A', '#E8D4B4'], [['rgba(255,210,150,.30)']], corners('3px', '2px'), true),
];

mergeThemeFonts(BUILT_IN);
for (const t of BUILT_IN) {
  Object.freeze(t.vars);
  Object.freeze(t);
}

export const THEMES = Object.freeze(BUILT_IN);

// A stored custom theme is taken when it has a text id and a vars object; a missing dark flag
// counts as light. Only its own text-valued variables are kept, and its style text only when
// it is text.
function readCustomTheme(entry) {
  if (!entry || typeof entry !== 'object' || Array.isArray(entry)) return null;
  if (typeof entry.id !== 'string' || !entry.vars || typeof entry.vars !== 'object' || Array.isArray(entry.vars)) return null;
  const vars = {};
  for (const [k, v] of Object.entries(entry.vars)) if (typeof v === 'string' || typeof v === 'number') vars[k] = String(v);
  const record = { id: entry.id, name: typeof entry.name === 'string' ? entry.name : entry.id, dark: entry.dark === true, vars };
  if (typeof entry.css === 'string') record.css = entry.css;
  return Object.freeze(record);
}

export const customSkins = (() => {
  const stored = readSetting('customSkins', []);
  return Object.freeze(Array.isArray(stored) ? stored.map(readCustomTheme).filter(Boolean) : []);
})();

export function findTheme(id) {
  return THEMES.find((t) => t.id === id) ?? customSkins.find((t) => t.id === id) ?? THEMES[0];
}

export function currentTheme() {
  return findTheme(readSetting('skin', DEFAULT_THEME_ID));
}

// The five plate variables a theme does not set itself, from its panel and page colours.
export function deriveGroupVars(theme) {
  const v = theme.vars ?? {};
  const dark = theme.dark === true;
  const p = v.panel ?? v['panel-alt'] ?? v.bg ?? (dark ? '#12161c' : '#ffffff');
  const q = v.bg ?? p;
  const out = {};
  if (v['group-bg'] === undefined) out['group-bg'] = scaleColour(p, plateLuminance(p) >= plateLuminance(q) ? 1.95 : 0.965);
  if (v['group-border'] === undefined) out['group-border'] = scaleColour(p, dark ? 2.7 : 0.8);
  if (v['plate-hi'] === undefined) out['plate-hi'] = dark ? 'rgba(255,255,255,0.22)' : 'rgba(255,255,255,0.95)';
  if (v['plate-lo'] === undefined) out['plate-lo'] = dark ? 'rgba(0,0,0,0.60)' : 'rgba(16,38,72,0.18)';
  if (v['plate-shadow'] === undefined) out['plate-shadow'] = dark ? 'rgba(0,0,0,0.55)' : 'rgba(16,38,72,0.22)';
  return out;
}

// The knob glow setting keeps its sizes as custom properties on the root too; they are not
// part of any look, so a theme change carries them over instead of dropping them.
const KEPT_PROPERTIES = ['--glow-blur', '--glow-skin-min', '--glow-skin-span'];

export function applyTheme(theme) {
  const root = document.documentElement;
  const style = root.style;
  const kept = KEPT_PROPERTIES.map((name) => [name, style.getPropertyValue(name)]).filter(([, v]) => v !== '');
  for (let i = style.length - 1; i >= 0; --i) {
    const name = style[i];
    if (name.startsWith('--')) style.removeProperty(name);
  }
  for (const [name, value] of kept) style.setProperty(name, value);
  for (const [k, v] of Object.entries(theme.vars ?? {})) style.setProperty(`--${k}`, v);
  for (const [k, v] of Object.entries(deriveGroupVars(theme))) style.setProperty(`--${k}`, v);
  applyMaterial(currentMaterial());
  applyKnobStyle(currentKnobStyle());
  const scheme = theme.dark ? 'dark' : 'light';
  style.colorScheme = scheme;
  root.setAttribute('data-theme', scheme);
  document.getElementById('skin-extra')?.remove();
  if (theme.css) {
    const extra = document.createElement('style');
    extra.id = 'skin-extra';
    extra.textContent = theme.css;
    document.head.append(extra);
  }
}

export function previewTheme(id) {
  const theme = findTheme(id);
  applyTheme(theme);
  return theme;
}

export function chooseTheme(id) {
  const theme = previewTheme(id);
  writeSetting('skin', theme.id);
  return theme;
}

export function toggleBrightDark(theme) {
  return chooseTheme(theme.dark ? 'tolvane-light' : 'tolvane');
}
