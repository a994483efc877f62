// The details pane of the patch browser: the selected library entry with its bank's cover
// and favourite switch, and once the patch itself has been read, a rating of its
// complexity from one to five stars with the lists of what it uses.
//
// The oscillator, filter and guitar-rig labels are the sound-design panels' own; the
// browser hands them in through setDetailLabels. Until then the raw words are shown.
import { invokeCommand } from '../bridge.js';
import { translate, textKeys } from '../i18n.js';
import { h as el } from '../dom.js';

const FM_MOD_FLAG = 128;

const rawLabels = {
  oscType: () => '',
  oscSource: (osc) => (typeof osc?.source === 'string' ? osc.source : ''),
  filterKind: (kind) => String(kind ?? ''),
  ampModel: (v) => String(v),
  ampCab: (v) => String(v),
  ampPedal: (v) => String(v),
};
let labels = { ...rawLabels };

// labels: {oscType(index, osc), oscSource(osc), filterKind(kind), ampModel(v), ampCab(v),
// ampPedal(v)}, each giving the text its panel shows; missing ones keep the raw word.
export function setDetailLabels(next) {
  labels = { ...rawLabels, ...(next || {}) };
}

const capital = (text) => (text ? text[0].toUpperCase() + text.slice(1) : '');
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const isOn = (v) => v !== false;
const words = (...parts) => parts.filter((p) => p !== '').join(' · ');

// The lists and the score of a patch; flags is the entry's feature word, when known.
export function patchComplexity(patch, flags) {
  const p = patch && typeof patch === 'object' ? patch : {};
  const list = (v) => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);
  const oscs = Array.isArray(p.oscs) ? p.oscs : [];
  const noise = Array.isArray(p.noise) ? p.noise : [];
  const fx = p.fx && typeof p.fx === 'object' ? p.fx : {};

  const oscillators = [];
  oscs.forEach((osc, i) => {
    if (!osc || typeof osc !== 'object' || !isOn(osc.on) || !(num(osc.level) > 0)) return;
    oscillators.push(words(`OSC ${i + 1}`, String(labels.oscType(i, osc) ?? ''), String(labels.oscSource(osc) ?? '')));
  });
  noise.forEach((n, j) => {
    if (!n || typeof n !== 'object' || !isOn(n.on) || !(num(n.level) > 0)) return;
    const kind = typeof n.kind === 'string' && n.kind ? ` · ${capital(n.kind)}` : '';
    oscillators.push(`OSC ${j + 9} · ${translate('Noise')}${kind}`);
  });

  const filters = [];
  if (p.dfilter?.on === true) filters.push(`${translate('Digital')} · ${labels.filterKind(p.dfilter.kind)}`);
  if (p.afilter?.on === true) {
    const model = typeof p.afilter.model === 'string' && p.afilter.model ? p.afilter.model : 'mini';
    filters.push(`${translate('Analog')} · ${model.toUpperCase()}`);
  }

  const fm = [];
  const fmActive = typeof flags === 'number'
    ? (flags & FM_MOD_FLAG) !== 0
    : isOn(p.fmOn) && num(p.modIndex) > 0;
  if (fmActive) fm.push(translate('FM · algorithm {n}', { n: Math.round(num(p.algorithm)) + 1 }));
  const ring = isOn(p.ringOn) && num(p.ringAmount) > 0;
  if (ring) fm.push(translate('Ring modulator'));
  const osc8 = oscs[7];
  if (osc8 && typeof osc8 === 'object' && isOn(osc8.on) && num(osc8.level) > 0) fm.push(translate('DX7 6-operator FM (OSC 8)'));

  const effects = [];
  const simple = textKeys([['chorusOn', 'Chorus'], ['flangerOn', 'Flanger'], ['phaserOn', 'Phaser'],
    ['distOn', 'Distortion'], ['lofiOn', 'Lo-Fi'], ['delayOn', 'Delay']]);
  for (const [key, text] of simple) if (fx[key] === true) effects.push(translate(text));
  if (fx.reverbOn === true) {
    effects.push(`${translate('Reverb')} · ${capital(typeof fx.reverbType === 'string' ? fx.reverbType : '')}`);
  }
  for (const [key, text] of textKeys([['rotaryOn', 'Rotary'], ['tremoloOn', 'Tremolo'], ['vibratoOn', 'Vibrato'],
    ['wahOn', 'Wah'], ['drumboxEnabled', 'Vovizozer']])) if (fx[key] === true) effects.push(translate(text));
  if (fx.ampOn === true) {
    const model = typeof fx.ampModel === 'string' && fx.ampModel ? fx.ampModel : 'tweed';
    const cab = typeof fx.ampCab === 'string' && fx.ampCab ? fx.ampCab : 'v30';
    const pedal = typeof fx.ampPedal === 'string' && fx.ampPedal && fx.ampPedal !== 'off'
      ? ` · ${labels.ampPedal(fx.ampPedal)}` : '';
    effects.push(`${translate('Guitar Rig')} · ${labels.ampModel(model)} · ${labels.ampCab(cab)}${pedal}`);
  }
  if (p.particle?.on === true) effects.push(translate('Particle (granular)'));
  if (isOn(p.analogOn) && num(p.analog) > 0) effects.push(translate('Analog drive'));

  const motion = [];
  const arp = p.arp?.enabled === true;
  if (arp) motion.push(translate('Arpeggiator · {mode}', { mode: String(p.arp.mode ?? '') }));
  const seq = p.seq?.enabled === true;
  if (seq) {
    const name = typeof p.seq.name === 'string' ? p.seq.name : '';
    motion.push(name ? translate('Sequencer · {name}', { name }) : translate('Sequencer'));
  }
  const set = (v) => typeof v === 'string' && v !== '' && v.toLowerCase() !== 'none';
  const lfoCount = list(p.lfos).filter((l) => typeof l.dest === 'string' && l.dest.toLowerCase() !== 'off'
    && num(l.amount) !== 0).length;
  const routeCount = list(p.mods).filter((m) => num(m.amount) !== 0 && set(m.source) && set(m.dest)).length;
  if (lfoCount > 0) motion.push(translate('{n} LFO(s) moving the sound', { n: lfoCount }));
  if (routeCount > 0) motion.push(translate('{n} modulation route(s)', { n: routeCount }));

  const score = oscillators.length + 0.75 * filters.length + 0.6 * effects.length + (fmActive ? 2 : 0)
    + (ring ? 1 : 0) + (arp ? 1.5 : 0) + (seq ? 2 : 0) + 0.5 * Math.min(lfoCount, 5) + 0.3 * Math.min(routeCount, 12);
  return { score, stars: starsFor(score), oscillators, filters, fm, effects, motion };
}

export function starsFor(score) {
  if (score < 4) return 1;
  if (score < 7) return 2;
  if (score < 10) return 3;
  if (score < 14) return 4;
  return 5;
}

export const starText = (n) => '★'.repeat(n) + '☆'.repeat(5 - n);

// Bank information by bank text, asked once per bank; a failed answer counts as none.
export function makeBankInfoCache(ask = (bank) => invokeCommand('bank_info', { bank })) {
  const answers = new Map();
  return (bank) => {
    if (!answers.has(bank)) answers.set(bank, Promise.resolve().then(() => ask(bank)).catch(() => null));
    return answers.get(bank);
  };
}

const USERS = 'Users/';

// options: isFavourite(entry), toggleFavourite(entry), bankInfo(bank) (a cache as made by
// makeBankInfoCache). show(entry) paints an entry (or none); setParams(entry, patch) adds
// the rating once the patch has been read, when that entry is still shown.
export function createDetailsPane(options = {}) {
  const root = el('div', 'patch-details');
  const isFavourite = options.isFavourite ?? (() => false);
  const toggleFavourite = options.toggleFavourite ?? (() => {});
  const bankInfo = options.bankInfo ?? makeBankInfoCache();
  let shown = null;
  let rating = null;

  function paintRating(entry, patch) {
    rating?.remove();
    rating = el('div', 'details-rating');
    const c = patchComplexity(patch, typeof entry.flags === 'number' ? entry.flags : undefined);
    const stars = el('div', 'details-stars', starText(c.stars));
    stars.title = translate('Complexity: {n} of 5', { n: c.stars });
    rating.append(el('div', 'details-caption', translate('Complexity')), stars);
    const lists = [[textKeys('Oscillators'), c.oscillators], [textKeys('Filters'), c.filters],
      [textKeys('FM and ring modulation'), c.fm], [textKeys('Effects'), c.effects],
      [textKeys('Arpeggiator, sequencer and motion'), c.motion]];
    for (const [caption, items] of lists) {
      const box = el('div', 'details-list');
      const ul = el('ul');
      if (!items.length) ul.append(el('li', 'details-none', translate('none')));
      for (const item of items) ul.append(el('li', '', item));
      box.append(el('div', 'details-caption', translate(caption)), ul);
      rating.append(box);
    }
    root.append(rating);
  }

  function show(entry) {
    shown = entry || null;
    rating = null;
    root.replaceChildren();
    if (!shown) {
      root.append(el('p', 'details-empty', translate('Click a patch to see its details.')));
      return;
    }
    const e = shown;
    const text = (v) => (typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v));
    const bank = text(e.bank);
    const designer = text(e.designer);
    const cover = el('div', 'details-cover', translate('No cover'));
    const byLine = el('div', 'details-by', designer ? translate('by {author}', { author: designer }) : '');
    const fav = el('button', 'details-fav');
    fav.type = 'button';
    fav.title = translate('Favourite');
    const paintFav = () => { fav.textContent = translate(isFavourite(e) ? '★ Favourite' : '☆ Not a favourite'); };
    paintFav();
    fav.addEventListener('click', () => { toggleFavourite(e); paintFav(); });
    const shownBank = bank.startsWith(USERS) ? bank.slice(USERS.length) : bank;
    root.append(
      el('div', 'details-caption', translate('Details')),
      cover,
      el('div', 'details-name', text(e.name)),
      el('div', 'details-bank', translate('Soundbank: {bank}', { bank: shownBank || '—' })),
      byLine,
      el('div', 'details-style', [text(e.category), text(e.mood)].filter((s) => s).join(' · ')),
      fav,
    );
    if (bank.startsWith(USERS)) {
      bankInfo(bank).then((info) => {
        if (shown !== e || !info || typeof info !== 'object') return;
        if (typeof info.cover === 'string' && info.cover.startsWith('data:image/')) {
          const img = el('img', 'details-cover-img');
          img.alt = '';
          img.src = info.cover;
          cover.replaceChildren(img);
        }
        if (!designer && typeof info.author === 'string' && info.author) {
          byLine.textContent = translate('by {author}', { author: info.author });
        }
      });
    }
  }

  function setParams(entry, patch) {
    if (!shown || entry !== shown || !patch) return;
    paintRating(shown, patch);
  }

  show(null);
  return { el: root, show, setParams, shown: () => shown };
}
