// The built-in themes as data, under node: the list and its flags, the variables every theme
// must set, the legibility of each theme's own text on its own surfaces, the kinds of extra
// style text, the derived plate variables and the lookup rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { THEMES, BASE_VARS, deriveGroupVars, findTheme, parseHex, scaleColour, plateLuminance } from '../src/themes.js';
import { BACKDROP_NAMES } from '../src/backdrops.js';

const HEX6 = /^#[0-9a-fA-F]{6}$/;

// WCAG relative luminance and contrast ratio.
function relativeLuminance([r, g, b]) {
  const lin = (c) => { const s = c / 255; return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
function contrast(a, b) {
  const [x, y] = [relativeLuminance(a), relativeLuminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}
const rgbOf = (text) => {
  const hex = parseHex(text);
  if (hex) return hex;
  const m = /^rgb\((\d+), (\d+), (\d+)\)$/.exec(text);
  assert.ok(m, `not a colour: ${text}`);
  return m.slice(1).map(Number);
};

test('the list holds 89 themes in order, with unique ids, the given flags and the maker theme first', () => {
  assert.equal(THEMES.length, 89);
  assert.equal(new Set(THEMES.map((t) => t.id)).size, 89);
  assert.equal(THEMES[0].id, 'tolvane');
  // A sample across every block of the list: position, id, name, flag.
  const cases = [
    [0, 'tolvane', 'Tolvane Blue (default)', true], [1, 'tolvane-light', 'Tolvane Bright', false],
    [2, 'tcblack', 'Black Skin', true], [8, 'classic', null, true], [12, 'cartoon', 'Cartoon', false],
    [13, 'highvis', 'High Visibility (large text)', true], [14, 'western', 'Wild West', false],
    [40, '8bit', '8-Bit Game', true], [41, 'moon', 'Moon', true], [54, 'chess', 'Chess', true],
    [55, 'win10', 'Windows 10', false], [57, 'winvista', 'Windows Vista', true], [59, 'win95', 'Windows 95', false],
    [60, 'macos-tahoe', 'macOS Tahoe', false], [66, 'macos-catalina', 'macOS Catalina', true],
    [74, 'osx-tiger', 'Mac OS X Tiger', false], [75, 'ubuntu-resolute', 'Ubuntu Resolute Raccoon', false],
    [76, 'ubuntu-noble', 'Ubuntu Noble Numbat', true], [88, 'ubuntu-dapper', 'Ubuntu Dapper Drake', false],
  ];
  for (const [i, id, name, dark] of cases) {
    assert.equal(THEMES[i].id, id, `position ${i}`);
    if (name) assert.equal(THEMES[i].name, name, id);
    assert.equal(THEMES[i].dark, dark, `${id} dark`);
  }
  assert.equal(THEMES.filter((t) => t.dark).length, 46);
});

test('every built-in theme sets the thirteen variables, its five surfaces as opaque hex and no plate variable', () => {
  const required = ['bg', 'panel', 'panel-alt', 'fg', 'fg-dim', 'accent', 'accent-fg', 'cursor', 'cursor-off', 'marked',
    'border', 'danger', 'ok'];
  const problems = [];
  for (const t of THEMES) {
    for (const k of required) if (typeof t.vars[k] !== 'string' || !t.vars[k]) problems.push(`${t.id}: no ${k}`);
    for (const k of ['bg', 'panel', 'panel-alt', 'fg', 'fg-dim']) if (!HEX6.test(t.vars[k])) problems.push(`${t.id}: ${k} ${t.vars[k]}`);
    for (const k of ['group-bg', 'group-border', 'plate-hi', 'plate-lo', 'plate-shadow']) if (k in t.vars) problems.push(`${t.id} sets ${k}`);
    for (const k of Object.keys(BASE_VARS)) if (!t.vars[k]) problems.push(`${t.id}: no ${k}`);
  }
  assert.deepEqual(problems, []);
});

test('each theme\'s text reads on its own surfaces: fg 4.5:1 on bg, panel, panel-alt and group-bg, fg-dim 3:1 on panel', () => {
  const failing = [];
  for (const t of THEMES) {
    const v = t.vars;
    const fg = rgbOf(v.fg);
    const surfaces = { bg: v.bg, panel: v.panel, 'panel-alt': v['panel-alt'], 'group-bg': deriveGroupVars(t)['group-bg'] };
    for (const [name, colour] of Object.entries(surfaces)) {
      const r = contrast(fg, rgbOf(colour));
      if (r < 4.5) failing.push(`${t.id}: fg on ${name} ${r.toFixed(2)}:1`);
    }
    const dim = contrast(rgbOf(v['fg-dim']), rgbOf(v.panel));
    if (dim < 3) failing.push(`${t.id}: fg-dim on panel ${dim.toFixed(2)}:1`);
  }
  assert.deepEqual(failing, []);
});

test('the page backgrounds: sixteen drawn scenes over three to eleven gradient stops, the others a gradient or a pattern', () => {
  const scenes = THEMES.filter((t) => (t.vars['app-bg'] ?? '').startsWith('url("data:image/svg+xml,'));
  assert.deepEqual(scenes.map((t) => t.id).sort(), [...BACKDROP_NAMES].sort());
  for (const t of scenes) {
    const rest = t.vars['app-bg'].slice(t.vars['app-bg'].indexOf('")') + 2);
    const m = /^ center \/ cover no-repeat, linear-gradient\(180deg, (.*)\)$/.exec(rest);
    assert.ok(m, `${t.id}: ${rest}`);
    const stops = m[1].split(', ').length;
    assert.ok(stops >= 3 && stops <= 11, `${t.id}: ${stops} stops`);
  }
  assert.equal(findTheme('moon').vars['app-bg'].endsWith(
    'center / cover no-repeat, linear-gradient(180deg, #080D24 0%, #0E1738 35%, #141D42 70%, #070A18 100%)'), true);
  for (const t of THEMES.filter((x) => x.vars['app-bg'] && !scenes.includes(x))) {
    assert.match(t.vars['app-bg'], /(linear|radial|conic)-gradient\(/, t.id);
    assert.ok(!t.vars['app-bg'].includes('url('), `${t.id} draws no picture`);
  }
});

test('the operating-system look-alikes bring their system font and radii; classic and highvis their metrics', () => {
  const stacks = [
    [/^(win10|win11|winvista|win7)$/, "'Segoe UI Variable Text', Tahoma"], [/^win95$/, "'MS Sans Serif', Tahoma"],
    [/^(osx-mavericks|osx-lion|osx-leopard|osx-tiger)$/, "'Lucida Grande', 'Helvetica Neue'"],
    [/^(macos-|osx-el-capitan|osx-yosemite)/, "'SF Pro Text', 'Helvetica Neue'"], [/^ubuntu-/, "Ubuntu, Cantarell, 'DejaVu Sans'"],
  ];
  for (const t of THEMES.filter((x) => /^(win|macos-|osx-|ubuntu-)/.test(x.id))) {
    const [, stack] = stacks.find(([re]) => re.test(t.id));
    assert.ok(t.vars['font-ui'].startsWith(stack), `${t.id}: ${t.vars['font-ui']}`);
    assert.ok(t.vars.radius !== BASE_VARS.radius || t.vars['radius-sm'] !== BASE_VARS['radius-sm'], `${t.id} has its own radii`);
  }
  assert.equal(findTheme('win95').vars.radius, '0px');
  assert.deepEqual(['radius', 'radius-sm'].map((k) => findTheme('macos-tahoe').vars[k]), ['14px', '10px']);
  const metrics = (id) => ['font-size', 'radius', 'radius-sm', 'gap'].map((k) => findTheme(id).vars[k]);
  assert.deepEqual(metrics('classic'), ['13px', '0px', '0px', '4px']);
  assert.deepEqual(metrics('highvis'), ['19px', '6px', '4px', '10px']);
  assert.equal(findTheme('classic').vars['font-ui'], "'IBM Plex Mono', 'JetBrains Mono', ui-monospace, monospace");
});

// Which rules the extra style text may hold: selector → the properties it may set. The
// whole-page rules belong to one theme each.
const KINDS = {
  '.brand': /^(color|text-shadow|letter-spacing|text-transform|font-family|font-size|font-weight|line-height)$/,
  '.panel': /^(border|border-width|border-style|border-color|border-radius|box-shadow)$/,
  '.btn': /^(border|border-color|border-radius|background|box-shadow|color|transition|transform|font-family|font-size|line-height)$/,
  '.btn:hover': /^(border-color|background|color|box-shadow|transform)$/,
  '.btn.primary': /^(background|color|border-color)$/,
};
const WHOLE_PAGE = {
  tcblack: { '*': /^text-shadow$/, '.tb-zoom': /^border-radius$/ },
  '8bit': { '*': /^image-rendering$/ },
  highvis: { '*:focus': /^(outline|outline-offset)$/, '*:focus-visible': /^(outline|outline-offset)$/, '.muted': /^color$/ },
  easter: { body: /^font-weight$/ },
};

function lintStyle(theme) {
  const problems = [];
  const text = theme.css.replace(/\/\*[\s\S]*?\*\//g, '');
  const rules = [...text.matchAll(/([^{}]+)\{([^{}]*)\}/g)];
  const leftover = text.replace(/([^{}]+)\{([^{}]*)\}/g, '').trim();
  if (leftover) problems.push(`${theme.id}: stray text ${leftover}`);
  for (const [, selectorText, body] of rules) {
    for (const selector of selectorText.split(',').map((s) => s.trim())) {
      const allowed = WHOLE_PAGE[theme.id]?.[selector] ?? KINDS[selector];
      if (!allowed) { problems.push(`${theme.id}: selector ${selector}`); continue; }
      for (const decl of body.split(';').map((d) => d.trim()).filter(Boolean)) {
        const prop = decl.slice(0, decl.indexOf(':')).trim();
        if (!allowed.test(prop)) problems.push(`${theme.id}: ${selector} sets ${prop}`);
      }
    }
  }
  return problems;
}

test('extra style text: exactly the 42 themes, and only brand, panel, button and the listed whole-page rules', () => {
  const withCss = ['tcblack', 'matrix', 'cartoon', 'highvis', 'western', 'mars', 'tropical', 'france', 'pizza', 'sugar',
    'halloween', 'christmas', 'easter', 'lightning', 'metallic', 'underwater', 'aliens', 'bloody', 'channel', 'sunny',
    'purplerain', '8bit', 'moon', 'america', 'pattaya', 'burgers', 'sushi', 'amiga', 'msx', 'colecovision', 'zx-spectrum',
    'catlife', 'doglife', 'mario', 'cs', 'chess', 'win10', 'winvista', 'win95', 'osx-mavericks', 'osx-leopard', 'osx-tiger'];
  assert.deepEqual(THEMES.filter((t) => t.css).map((t) => t.id), withCss);
  assert.deepEqual(THEMES.filter((t) => t.css).flatMap(lintStyle), []);
  // The lint itself refuses what is not of those kinds.
  assert.deepEqual(lintStyle({ id: 'x', css: '.group { color: red; } .brand { display: none; } body { font-weight: 500 }' }),
    ['x: selector .group', 'x: .brand sets display', 'x: selector body']);
  assert.match(findTheme('8bit').css, /\.brand, \.btn \{ font-family: 'Press Start 2P', monospace; font-size: 10px;/);
});

test('the derived plate variables: both maker themes, and the rules for pale, dark and unreadable panels', () => {
  assert.deepEqual(deriveGroupVars(findTheme('tolvane')), {
    'group-bg': 'rgb(16, 39, 92)', 'group-border': 'rgb(22, 54, 127)', 'plate-hi': 'rgba(255,255,255,0.22)',
    'plate-lo': 'rgba(0,0,0,0.60)', 'plate-shadow': 'rgba(0,0,0,0.55)',
  });
  assert.deepEqual(deriveGroupVars(findTheme('tolvane-light')), {
    'group-bg': 'rgb(255, 255, 255)', 'group-border': 'rgb(204, 204, 204)', 'plate-hi': 'rgba(255,255,255,0.95)',
    'plate-lo': 'rgba(16,38,72,0.18)', 'plate-shadow': 'rgba(16,38,72,0.22)',
  });
  const cases = [
    // [vars, dark, group-bg, group-border]
    [{ panel: 'hotpink', bg: '#000000' }, true, 'rgb(250, 250, 250)', 'rgb(255, 255, 255)'], // non-hex panel is grey, lighter than the page
    [{ panel: 'var(--x)', bg: '#ffffff' }, false, 'rgb(124, 124, 124)', 'rgb(102, 102, 102)'], // grey, darker than the page
    [{ panel: ' #AbC ', bg: '#ffffff' }, false, 'rgb(164, 180, 197)', 'rgb(136, 150, 163)'], // three digits, either case, trimmed
    [{ 'panel-alt': '#102030' }, true, 'rgb(31, 62, 94)', 'rgb(43, 86, 130)'], // no panel: panel-alt, and the page is the same
    [{}, true, 'rgb(35, 43, 55)', 'rgb(49, 59, 76)'], // nothing: the dark default
    [{}, false, 'rgb(255, 255, 255)', 'rgb(204, 204, 204)'],
  ];
  for (const [vars, dark, bg, border] of cases) {
    const d = deriveGroupVars({ dark, vars });
    assert.deepEqual([d['group-bg'], d['group-border']], [bg, border], JSON.stringify(vars));
  }
  // What a theme sets itself is not derived.
  assert.deepEqual(Object.keys(deriveGroupVars({ dark: true, vars: { panel: '#101010', 'group-bg': 'red', 'plate-lo': 'x' } })),
    ['group-border', 'plate-hi', 'plate-shadow']);
  assert.equal(scaleColour('#808080', 3), 'rgb(255, 255, 255)');
  assert.equal(plateLuminance('#12345'), 0.5);
});

test('a lookup falls back to the maker theme for unknown and missing ids', () => {
  for (const id of ['no-such-theme', undefined, null, '', 42]) assert.equal(findTheme(id).id, 'tolvane', String(id));
  assert.equal(findTheme('nord').id, 'nord');
});
