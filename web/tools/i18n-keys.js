// The translation keys of the page, read from its source: every literal handed to
// translate or translatePlural, the literal texts handed to the wrappers that translate
// for their callers (dialogs, menus, lamp buttons, help texts, the kit's rows and boxes),
// the `label`, `hint` and `title` texts of object literals, and every literal inside
// textKeys(...), the marker for texts that reach translate through a variable.
//
//   node tools/i18n-keys.js          prints the keys, one a line
//   node tools/i18n-keys.js --where  prints each key with the files it comes from
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

export const WEB = join(dirname(fileURLToPath(import.meta.url)), '..');
const SRC = join(WEB, 'src');
// The tables hold no page texts of their own, and the language names are never translated.
export const TABLE_CODES = ['fr', 'es', 'de', 'it', 'pt', 'nl', 'pl', 'ru', 'ja', 'zh'];
const SKIP_DIRS = new Set();
const SKIP_FILES = new Set([join(SRC, 'lang', 'languages.js'), ...TABLE_CODES.map((c) => join(SRC, 'lang', `${c}.js`))]);

// Function name → positions of its text arguments; `choices` marks a list of choices
// ([value, text] pairs or bare words), `marked` a value declared by the marker.
const TEXT_ARGS = {
  translate: [0],
  translatePlural: [0, 1],
  openDialog: [0],
  confirmAction: [0, 1, 2],
  confirmDelete: [0, 1, 2],
  askText: [0, 1, 3],
  buildLampButton: [0],
  withKey: [2],
  setHelp: [1],
  stageText: [],
  buildSelectField: [0, { choices: 1 }],
  buildCluster: [0],
  buildBox: [0],
  buildPowerSlot: [1],
  buildSectionHead: [0],
  buildSection: [0],
  panelGroup: [1],
  buildGroup: [1],
  knob: [1],
  switchRow: [1],
  toggleRow: [1],
  panRow: [1],
  textRow: [1],
  wordRow: [1, { choices: 2 }],
  choiceRow: [1, { choices: 2 }],
  textKeys: [{ marked: 0 }],
};
const TEXT_PROPS = new Set(['label', 'hint', 'title']);
const REGEX_AFTER = new Set(['return', 'typeof', 'case', 'do', 'else', 'in', 'of', 'new', 'delete', 'void', 'throw',
  'yield', 'await']);

// A small tokenizer: enough of JavaScript to tell strings, comments, regular expressions
// and template literals apart. Strings carry their cooked value.
export function tokenize(src) {
  const out = [];
  let i = 0;
  const n = src.length;
  const prevAllowsRegex = () => {
    const p = out[out.length - 1];
    if (!p) return true;
    if (p.type === 'name') return REGEX_AFTER.has(p.value);
    if (p.type === 'num' || p.type === 'str' || p.type === 'tpl') return false;
    return !(p.value === ')' || p.value === ']' || p.value === '}');
  };
  const readString = (q) => {
    let value = '';
    i++;
    while (i < n && src[i] !== q) {
      if (src[i] === '\\') {
        const c = src[i + 1];
        i += 2;
        if (c === 'n') value += '\n';
        else if (c === 't') value += '\t';
        else if (c === 'u') {
          if (src[i] === '{') { const end = src.indexOf('}', i); value += String.fromCodePoint(parseInt(src.slice(i + 1, end), 16)); i = end + 1; }
          else { value += String.fromCharCode(parseInt(src.slice(i, i + 4), 16)); i += 4; }
        } else if (c === 'x') { value += String.fromCharCode(parseInt(src.slice(i, i + 2), 16)); i += 2; }
        else if (c === '\n') { /* line continuation */ }
        else value += c;
      } else value += src[i++];
    }
    i++;
    return value;
  };
  // A template literal: a plain one is a string; one with ${…} is dynamic text.
  const readTemplate = () => {
    let value = '';
    let dynamic = false;
    i++;
    while (i < n && src[i] !== '`') {
      if (src[i] === '\\') { value += src[i + 1]; i += 2; continue; }
      if (src[i] === '$' && src[i + 1] === '{') {
        dynamic = true;
        let depth = 1;
        i += 2;
        const inner = [];
        const start = i;
        while (i < n && depth > 0) {
          const c = src[i];
          if (c === '{') depth++;
          else if (c === '}') depth--;
          else if (c === '\'' || c === '"') { readString(c); continue; }
          else if (c === '`') { readTemplate(); continue; }
          if (depth > 0) i++;
        }
        inner.push(src.slice(start, i));
        i++;
        // Keys inside the interpolation (translate('…') in a template) count as well.
        for (const t of tokenize(inner.join(''))) out.push({ ...t, nested: true });
        continue;
      }
      value += src[i++];
    }
    i++;
    return { value, dynamic };
  };
  while (i < n) {
    const c = src[i];
    if (c === ' ' || c === '\t' || c === '\n' || c === '\r') { i++; continue; }
    if (c === '/' && src[i + 1] === '/') { while (i < n && src[i] !== '\n') i++; continue; }
    if (c === '/' && src[i + 1] === '*') { i = src.indexOf('*/', i + 2); i = i < 0 ? n : i + 2; continue; }
    if (c === '\'' || c === '"') { out.push({ type: 'str', value: readString(c) }); continue; }
    if (c === '`') {
      const at = out.length;
      const { value, dynamic } = readTemplate();
      out.splice(at, 0, dynamic ? { type: 'tpl', value } : { type: 'str', value });
      // tokens of interpolations were pushed after the template's place: keep them after it
      continue;
    }
    if (c === '/' && prevAllowsRegex()) {
      i++;
      let cls = false;
      while (i < n && (src[i] !== '/' || cls)) {
        if (src[i] === '\\') i++;
        else if (src[i] === '[') cls = true;
        else if (src[i] === ']') cls = false;
        i++;
      }
      i++;
      while (/[a-z]/i.test(src[i] ?? '')) i++;
      out.push({ type: 're' });
      continue;
    }
    if (/[A-Za-z_$]/.test(c)) {
      let j = i + 1;
      while (j < n && /[\w$]/.test(src[j])) j++;
      out.push({ type: 'name', value: src.slice(i, j) });
      i = j;
      continue;
    }
    if (/[0-9]/.test(c) || (c === '.' && /[0-9]/.test(src[i + 1]))) {
      let j = i + 1;
      while (j < n && /[\w.]/.test(src[j])) j++;
      out.push({ type: 'num' });
      i = j;
      continue;
    }
    const three = src.slice(i, i + 3);
    const two = src.slice(i, i + 2);
    const op = ['===', '!==', '...', '**=', '>>>', '&&=', '||=', '??='].includes(three) ? three
      : ['==', '!=', '<=', '>=', '&&', '||', '??', '=>', '++', '--', '+=', '-=', '*=', '/=', '?.', '**', '<<', '>>'].includes(two)
        ? two : c;
    out.push({ type: 'op', value: op });
    i += op.length;
  }
  return out;
}

const OPEN = { '(': ')', '[': ']', '{': '}' };
const isOp = (t, v) => t && t.type === 'op' && t.value === v;

// The index after the bracket that closes the one at `at`.
function skipGroup(tokens, at) {
  let depth = 0;
  for (let k = at; k < tokens.length; k++) {
    const t = tokens[k];
    if (t.type !== 'op') continue;
    if (OPEN[t.value]) depth++;
    else if (t.value === ')' || t.value === ']' || t.value === '}') { depth--; if (depth === 0) return k + 1; }
  }
  return tokens.length;
}

// The top-level comma-separated parts of the group opened at `at`.
function splitArgs(tokens, at) {
  const end = skipGroup(tokens, at) - 1;
  const args = [];
  let cur = [];
  for (let k = at + 1; k < end; k++) {
    const t = tokens[k];
    if (t.type === 'op' && OPEN[t.value]) {
      const close = skipGroup(tokens, k);
      cur.push(...tokens.slice(k, close));
      k = close - 1;
      continue;
    }
    if (isOp(t, ',')) { args.push(cur); cur = []; continue; }
    cur.push(t);
  }
  if (cur.length) args.push(cur);
  return args;
}

const LEAD = new Set(['?', ':', '||', '??', '&&']);
const TRAIL = new Set([':', '||', '??']);

// The strings an argument can evaluate to: the whole argument, or a branch of a
// conditional or a fallback chain at its top level.
function resultStrings(arg) {
  const found = [];
  let depth = 0;
  for (let k = 0; k < arg.length; k++) {
    const t = arg[k];
    if (t.type === 'op' && OPEN[t.value]) depth++;
    else if (t.type === 'op' && (t.value === ')' || t.value === ']' || t.value === '}')) depth--;
    if (t.type !== 'str' || depth !== 0) continue;
    const prev = arg[k - 1];
    const next = arg[k + 1];
    if ((!prev || (prev.type === 'op' && LEAD.has(prev.value))) && (!next || (next.type === 'op' && TRAIL.has(next.value)))) {
      found.push(t.value);
    }
  }
  return found;
}

// The texts a marked value declares: a text itself; in a list, the texts after the first
// member of each entry that is a list (the first when it is the only text), each bare text, and the texts of objects in it; in an object,
// its `label`, `name`, `hint` and `title` texts, or every value when it has none of these.
const MARKED_PROPS = new Set(['label', 'name', 'hint', 'title']);
function markedStrings(arg) {
  if (isOp(arg[0], '[')) {
    const found = [];
    for (const item of splitArgs(arg, 0)) {
      if (isOp(item[0], '[')) {
        // [value, …texts]: the texts after the first member, or the first when it is the only text
        const members = splitArgs(item, 0).map(resultStrings);
        const rest = members.slice(1).flat();
        found.push(...(rest.length ? rest : members[0] ?? []));
      } else if (isOp(item[0], '{')) found.push(...markedStrings(item));
      else found.push(...resultStrings(item));
    }
    return found;
  }
  if (isOp(arg[0], '{')) {
    const props = splitArgs(arg, 0).map((p) => ({ key: p[0]?.value, value: isOp(p[1], ':') ? p.slice(2) : [] }));
    const named = props.filter((p) => MARKED_PROPS.has(p.key));
    return (named.length ? named : props).flatMap((p) => markedStrings(p.value));
  }
  return resultStrings(arg);
}

// The texts of a list of choices: the second member of each [value, text] pair, or the
// bare words of a list of words.
function choiceStrings(arg) {
  if (!isOp(arg[0], '[')) return [];
  const found = [];
  for (const item of splitArgs(arg, 0)) {
    if (isOp(item[0], '[')) {
      const pair = splitArgs(item, 0);
      if (pair[1]) found.push(...resultStrings(pair[1]));
    } else found.push(...resultStrings(item));
  }
  return found;
}

export function keysOfSource(src) {
  const tokens = tokenize(src);
  const keys = [];
  for (let k = 0; k < tokens.length; k++) {
    const t = tokens[k];
    if (t.type === 'name' && Object.hasOwn(TEXT_ARGS, t.value) && isOp(tokens[k + 1], '(') && tokens[k - 1]?.value !== 'function') {
      const args = splitArgs(tokens, k + 1);
      for (const pos of TEXT_ARGS[t.value]) {
        if (typeof pos === 'number') { if (args[pos]) keys.push(...resultStrings(args[pos])); }
        else if (pos.choices !== undefined) { if (args[pos.choices]) keys.push(...choiceStrings(args[pos.choices])); }
        else if (pos.marked !== undefined && args[pos.marked]) keys.push(...markedStrings(args[pos.marked]));
      }
    }
    // label: 'text', hint: 'text', title: 'text' inside an object literal.
    if (t.type === 'name' && TEXT_PROPS.has(t.value) && isOp(tokens[k + 1], ':') &&
        (isOp(tokens[k - 1], '{') || isOp(tokens[k - 1], ','))) {
      const value = [];
      let depth = 0;
      for (let j = k + 2; j < tokens.length; j++) {
        const v = tokens[j];
        if (v.type === 'op' && OPEN[v.value]) depth++;
        else if (v.type === 'op' && (v.value === ')' || v.value === ']' || v.value === '}')) { if (depth === 0) break; depth--; }
        else if (depth === 0 && isOp(v, ',')) break;
        value.push(v);
      }
      keys.push(...resultStrings(value));
    }
  }
  return keys.filter((key) => key.trim() !== '');
}

function sourceFiles(dir, out = []) {
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (SKIP_DIRS.has(path) || SKIP_FILES.has(path)) continue;
    if (statSync(path).isDirectory()) sourceFiles(path, out);
    else if (name.endsWith('.js')) out.push(path);
  }
  return out;
}

// Map of key → the source files (relative to web/) it comes from, in key order.
export function extractKeys(dir = SRC) {
  const where = new Map();
  for (const file of sourceFiles(dir)) {
    for (const key of keysOfSource(readFileSync(file, 'utf8'))) {
      if (!where.has(key)) where.set(key, new Set());
      where.get(key).add(relative(WEB, file));
    }
  }
  return new Map([...where.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const keys = extractKeys();
  const where = process.argv.includes('--where');
  for (const [key, files] of keys) console.log(where ? `${JSON.stringify(key)}\t${[...files].join(' ')}` : key);
}
