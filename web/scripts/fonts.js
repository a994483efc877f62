// Takes the page's web fonts out of the installed Fontsource packages: the Latin and
// Latin-Extended WOFF2 files of the 44 families below go to web/fonts/, one @font-face rule per
// file goes to web/style/fonts.css, and web/fonts/LICENSE-fonts.txt collects each family's
// package, version, licence name and the licence text shipped with it.
//
//   node scripts/fonts.js          (npm run fonts) writes them
//   node scripts/fonts.js --check  only compares them with what the packages give
//
// The outputs are committed so that the program's asset table can be built without node; the
// check (and the page tests) catch outputs that no longer match the packages.
import { readFileSync, writeFileSync, mkdirSync, readdirSync, rmSync, existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const FONTS_DIR = path.join(webRoot, 'fonts');
export const STYLE_FILE = path.join(webRoot, 'style', 'fonts.css');
export const LICENCE_FILE = path.join(FONTS_DIR, 'LICENSE-fonts.txt');
export const NODE_MODULES = path.join(webRoot, 'node_modules');

const hundreds = [100, 200, 300, 400, 500, 600, 700, 800, 900];
const BOTH = ['latin', 'latin-ext'];
const LATIN = ['latin'];
const UPRIGHT = ['normal'];
const WITH_ITALIC = ['normal', 'italic'];

// One row per family, as the style sheet names it. Static families list their weights;
// variable ones give the weight range of their single `wght` file per subset.
const fixed = (family, slug, weights, styles, subsets, extra = {}) =>
  ({ family, slug, pkg: `@fontsource/${slug}`, weights, styles, subsets, ...extra });
const variable = (family, slug, min, max, subsets) =>
  ({ family, slug, pkg: `@fontsource-variable/${slug}`, range: [min, max], styles: UPRIGHT, subsets });

export const FAMILIES = [
  fixed('Alegreya Sans', 'alegreya-sans', [100, 300, 400, 500, 700, 800, 900], WITH_ITALIC, BOTH),
  fixed('Atkinson Hyperlegible', 'atkinson-hyperlegible', [400, 700], WITH_ITALIC, BOTH),
  variable('Baloo 2 Variable', 'baloo-2', 400, 800, BOTH),
  fixed('Barlow', 'barlow', hundreds, WITH_ITALIC, BOTH),
  variable('Cabin Variable', 'cabin', 400, 700, BOTH),
  fixed('Comic Neue', 'comic-neue', [300, 400, 700], WITH_ITALIC, LATIN),
  fixed('Creepster', 'creepster', [400], UPRIGHT, LATIN),
  variable('DM Sans Variable', 'dm-sans', 100, 1000, BOTH),
  variable('Exo 2 Variable', 'exo-2', 100, 900, BOTH),
  variable('Figtree Variable', 'figtree', 300, 900, BOTH),
  fixed('Fira Sans', 'fira-sans', hundreds, WITH_ITALIC, BOTH),
  variable('Fredoka Variable', 'fredoka', 300, 700, BOTH),
  fixed('IBM Plex Mono', 'ibm-plex-mono', [100, 200, 300, 400, 500, 600, 700], WITH_ITALIC, BOTH),
  variable('IBM Plex Sans Variable', 'ibm-plex-sans', 100, 700, BOTH),
  fixed('Inter', 'inter', [400, 500, 600, 700], UPRIGHT, LATIN),
  fixed('JetBrains Mono', 'jetbrains-mono', [400], UPRIGHT, LATIN),
  variable('Jost Variable', 'jost', 100, 900, BOTH),
  variable('Lexend Variable', 'lexend', 100, 900, BOTH),
  variable('Libre Franklin Variable', 'libre-franklin', 100, 900, BOTH),
  variable('Manrope Variable', 'manrope', 200, 800, BOTH),
  variable('Merriweather Sans Variable', 'merriweather-sans', 300, 800, BOTH),
  variable('Montserrat Variable', 'montserrat', 100, 900, BOTH),
  fixed('Mountains of Christmas', 'mountains-of-christmas', [400, 700], UPRIGHT, LATIN),
  fixed('Nosifer', 'nosifer', [400], UPRIGHT, BOTH),
  variable('Nunito Sans Variable', 'nunito-sans', 200, 1000, BOTH),
  variable('Nunito Variable', 'nunito', 200, 1000, BOTH),
  variable('Orbitron Variable', 'orbitron', 400, 900, LATIN),
  variable('Outfit Variable', 'outfit', 100, 900, BOTH),
  variable('Playfair Display Variable', 'playfair-display', 400, 900, BOTH),
  fixed('Poppins', 'poppins', hundreds, WITH_ITALIC, BOTH),
  fixed('Press Start 2P', 'press-start-2p', [400], UPRIGHT, BOTH),
  variable('Quicksand Variable', 'quicksand', 300, 700, BOTH),
  variable('Roboto Slab Variable', 'roboto-slab', 100, 900, BOTH),
  variable('Rubik Variable', 'rubik', 300, 900, BOTH),
  fixed('Rye', 'rye', [400], UPRIGHT, BOTH),
  variable('Saira Variable', 'saira', 100, 900, BOTH),
  fixed('Share Tech Mono', 'share-tech-mono', [400], UPRIGHT, LATIN),
  variable('Signika Variable', 'signika', 300, 700, BOTH),
  variable('Source Sans 3 Variable', 'source-sans-3', 200, 900, BOTH),
  variable('Space Grotesk Variable', 'space-grotesk', 300, 700, BOTH),
  // Titillium Web has no italic at 900.
  fixed('Titillium Web', 'titillium-web', [200, 300, 400, 600, 700, 900], WITH_ITALIC, BOTH,
    { uprightOnly: [900] }),
  fixed('Ubuntu Mono', 'ubuntu-mono', [400, 700], WITH_ITALIC, BOTH),
  fixed('VT323', 'vt323', [400], UPRIGHT, BOTH),
  variable('Work Sans Variable', 'work-sans', 100, 900, BOTH),
];

export const LATIN_RANGE = 'U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,' +
  'U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD';
export const LATIN_EXT_RANGE = 'U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,' +
  'U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,' +
  'U+2C60-2C7F,U+A720-A7FF';
// Some families end the currency block a little later.
export const LATIN_EXT_RANGE_20C4 = LATIN_EXT_RANGE.replace('U+20AD-20C0', 'U+20AD-20C4');
export const KNOWN_RANGES = { latin: [LATIN_RANGE], 'latin-ext': [LATIN_EXT_RANGE, LATIN_EXT_RANGE_20C4] };

// Every file a family should bring: {file, family, subset, weight (number or null), range
// (variable only), style}, in the family's own order.
export function expectedFiles(fam) {
  const out = [];
  for (const subset of fam.subsets) {
    if (fam.range) {
      out.push({ file: `${fam.slug}-${subset}-wght-normal.woff2`, family: fam.family, subset,
        weight: null, range: fam.range, style: 'normal' });
      continue;
    }
    for (const weight of fam.weights) {
      for (const style of fam.styles) {
        if (style === 'italic' && fam.uprightOnly?.includes(weight)) continue;
        out.push({ file: `${fam.slug}-${subset}-${weight}-${style}.woff2`, family: fam.family, subset,
          weight, range: null, style });
      }
    }
  }
  return out;
}

// The @font-face blocks of a package's style sheet, by the file they name: its comment gives
// the file's base name, the block its family, style, weight and unicode range.
export function parsePackageCss(text) {
  const blocks = new Map();
  const re = /\/\*\s*([\w-]+)\s*\*\/\s*@font-face\s*\{([^}]*)\}/g;
  for (const m of text.matchAll(re)) {
    const props = {};
    for (const decl of m[2].split(';')) {
      const i = decl.indexOf(':');
      if (i > 0) props[decl.slice(0, i).trim()] = decl.slice(i + 1).trim();
    }
    blocks.set(`${m[1]}.woff2`, {
      family: (props['font-family'] ?? '').replace(/^'|'$/g, ''),
      style: props['font-style'],
      weight: props['font-weight'],
      range: props['unicode-range'],
    });
  }
  return blocks;
}

function packageDir(fam, modules) {
  return path.join(modules, ...fam.pkg.split('/'));
}

// The style sheets of a package that describe the files we take.
function packageSheets(fam) {
  if (fam.range) return ['wght.css'];
  const sheets = [];
  for (const w of fam.weights) {
    sheets.push(`${w}.css`);
    if (fam.styles.includes('italic') && !fam.uprightOnly?.includes(w)) sheets.push(`${w}-italic.css`);
  }
  return sheets;
}

// Reads what every family's package says about its files. Fails with one message naming every
// file (style sheet, font or licence) that is missing or disagrees with the table above.
export function collectFonts(modules = NODE_MODULES) {
  const problems = [];
  const fonts = [];
  const licences = [];
  for (const fam of FAMILIES) {
    const dir = packageDir(fam, modules);
    const blocks = new Map();
    for (const sheet of packageSheets(fam)) {
      const p = path.join(dir, sheet);
      if (!existsSync(p)) { problems.push(`missing ${fam.pkg}/${sheet}`); continue; }
      for (const [k, v] of parsePackageCss(readFileSync(p, 'utf8'))) blocks.set(k, v);
    }
    for (const want of expectedFiles(fam)) {
      const source = path.join(dir, 'files', want.file);
      if (!existsSync(source)) { problems.push(`missing ${fam.pkg}/files/${want.file}`); continue; }
      const block = blocks.get(want.file);
      if (!block) { problems.push(`no rule for ${want.file} in ${fam.pkg}`); continue; }
      const weight = want.range ? `${want.range[0]} ${want.range[1]}` : String(want.weight);
      if (block.family !== fam.family) problems.push(`${want.file}: family '${block.family}', not '${fam.family}'`);
      if (block.style !== want.style) problems.push(`${want.file}: style ${block.style}, not ${want.style}`);
      if (block.weight !== weight) problems.push(`${want.file}: weight ${block.weight}, not ${weight}`);
      if (!KNOWN_RANGES[want.subset].includes(block.range)) {
        problems.push(`${want.file}: unexpected unicode range ${block.range}`);
      }
      fonts.push({ ...want, source, unicodeRange: block.range });
    }
    const manifestPath = path.join(dir, 'package.json');
    const licencePath = path.join(dir, 'LICENSE');
    if (!existsSync(manifestPath)) { problems.push(`missing ${fam.pkg}/package.json`); continue; }
    if (!existsSync(licencePath)) { problems.push(`missing ${fam.pkg}/LICENSE`); continue; }
    const manifest = JSON.parse(readFileSync(manifestPath, 'utf8'));
    licences.push({ family: fam.family, pkg: fam.pkg, version: manifest.version,
      licence: manifest.license, text: readFileSync(licencePath, 'utf8') });
  }
  if (problems.length) throw new Error(`fonts: ${problems.join('\n  ')}`);
  return { fonts, licences };
}

export function fontFaceRule(font) {
  const weight = font.range ? `${font.range[0]} ${font.range[1]}` : String(font.weight);
  return [
    '@font-face {',
    `  font-family: '${font.family}';`,
    `  font-style: ${font.style};`,
    '  font-display: swap;',
    `  font-weight: ${weight};`,
    `  src: url(/fonts/${font.file}) format('woff2');`,
    `  unicode-range: ${font.unicodeRange};`,
    '}',
  ].join('\n');
}

export function fontFaceSheet(fonts) {
  return '/* Generated by scripts/fonts.js from the Fontsource packages; do not edit. */\n' +
    fonts.map(fontFaceRule).join('\n') + '\n';
}

export function licenceText(licences) {
  const parts = ['Fonts carried by the Moravox page', '',
    'Each typeface below is taken unchanged (its Latin and Latin-Extended WOFF2 files) from the',
    'npm package named with it and is used under the licence that package names; the licence',
    'text shipped in the package follows each entry.', ''];
  for (const l of licences) {
    parts.push('='.repeat(78), `${l.family}`, `Package: ${l.pkg} ${l.version}`, `Licence: ${l.licence}`,
      '-'.repeat(78), l.text.trimEnd(), '');
  }
  return parts.join('\n');
}

// What the outputs should hold: the fonts to copy, the style sheet and the notice.
export function expectedOutputs(modules = NODE_MODULES) {
  const { fonts, licences } = collectFonts(modules);
  return { fonts, sheet: fontFaceSheet(fonts), licence: licenceText(licences) };
}

function write(modules) {
  const { fonts, sheet, licence } = expectedOutputs(modules);
  mkdirSync(FONTS_DIR, { recursive: true });
  const keep = new Set([...fonts.map((f) => f.file), 'LICENSE-fonts.txt']);
  // Fonts of an earlier table go; nothing else in the folder is touched.
  for (const name of readdirSync(FONTS_DIR)) {
    if (name.endsWith('.woff2') && !keep.has(name)) rmSync(path.join(FONTS_DIR, name));
  }
  for (const f of fonts) writeFileSync(path.join(FONTS_DIR, f.file), readFileSync(f.source));
  writeFileSync(LICENCE_FILE, licence);
  writeFileSync(STYLE_FILE, sheet);
  console.log(`fonts: ${fonts.length} files and rules written`);
}

// Differences between the committed outputs and what the packages give, as messages.
export function compareOutputs(modules = NODE_MODULES) {
  const { fonts, sheet, licence } = expectedOutputs(modules);
  const diffs = [];
  const present = existsSync(FONTS_DIR) ? new Set(readdirSync(FONTS_DIR)) : new Set();
  for (const f of fonts) {
    const out = path.join(FONTS_DIR, f.file);
    if (!present.has(f.file)) diffs.push(`missing fonts/${f.file}`);
    else if (!readFileSync(out).equals(readFileSync(f.source))) diffs.push(`fonts/${f.file} differs from its package`);
    present.delete(f.file);
  }
  present.delete('LICENSE-fonts.txt');
  for (const extra of present) diffs.push(`fonts/${extra} is not one of the page's fonts`);
  if (!existsSync(LICENCE_FILE) || readFileSync(LICENCE_FILE, 'utf8') !== licence) diffs.push('fonts/LICENSE-fonts.txt is stale');
  if (!existsSync(STYLE_FILE) || readFileSync(STYLE_FILE, 'utf8') !== sheet) diffs.push('style/fonts.css is stale');
  return diffs;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    if (process.argv.includes('--check')) {
      const diffs = compareOutputs();
      if (diffs.length) {
        console.error(`fonts: outputs do not match the packages (run npm run fonts):\n  ${diffs.join('\n  ')}`);
        process.exit(1);
      }
      console.log('fonts: outputs match the packages');
    } else {
      write();
    }
  } catch (err) {
    console.error(err.message);
    process.exit(1);
  }
}
