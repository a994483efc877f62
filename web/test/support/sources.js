// Shared pieces of the sound-source page tests: backend replies given as source text
// (the fake backend's options travel as JSON) and a page's status line.
import { installAnswers, openPage, pageStarted } from './browser.js';

// set_text_param keeps a small patch of its own so that the page's copy, which takes the
// whole reply, stays a patch with oscillators.
export const KEEPING_PATCH = `(a) => {
  const p = window.__fakePatch;
  const m = /^osc(\\d)(Source|WtName)$/.exec(a.name);
  if (m) p.oscs[Number(m[1]) - 1][m[2] === 'Source' ? 'source' : 'wtName'] = a.value;
  else if (a.name === 'fxAmpCab') p.fx.ampCab = a.value;
  else if (a.name === 'ampIrPath') p.fx.ampIrPath = a.value;
  return JSON.parse(JSON.stringify(p));
}`;

export async function withAnswers(page, answers) {
  await installAnswers(page, answers);
}

// The real page started on patch, with the replies given and set_text_param keeping it.
export async function startedPage(env, patch, replies = {}, storage = {}) {
  const page = await openPage(env, { backend: { storage, replies: { get_params: patch, ...replies } } });
  await page.evaluate((p) => { window.__fakePatch = p; }, patch);
  await withAnswers(page, { set_text_param: KEEPING_PATCH });
  await pageStarted(page);
  return page;
}

export const statusOf = (page, sel = '.footer .muted') =>
  page.evaluate((s) => document.querySelector(s)?.textContent ?? '', sel);

export async function waitStatus(page, text, sel = '.footer .muted') {
  await page.waitForFunction(([s, t]) => document.querySelector(s)?.textContent === t, [sel, text]);
}

export const invokes = async (page, names) => (await page.commands())
  .filter((e) => names.includes(e.name)).map((e) => [e.name, e.args]);
