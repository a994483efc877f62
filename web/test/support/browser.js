// Starts Debian's Chromium headless through playwright-core, once per test file.
import { chromium } from 'playwright-core';
import { startServer } from './server.js';
import { fakeBackendScript } from './fake-backend.js';

export async function openBrowser() {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--disable-gpu'] });
  const server = await startServer();
  return {
    browser,
    server,
    async close() { await browser.close(); await server.close(); },
  };
}

// A fresh page with the fake backend; path is '/' for the real page or a fixture.
// prepare(page) runs before the page loads (routes, init scripts); locale sets the
// browser's preferred languages.
export async function openPage(env, { path = '/', backend = {}, viewport = { width: 1400, height: 1000 },
  screen, prepare, locale } = {}) {
  const context = await env.browser.newContext({ viewport, screen: screen ?? viewport, ...(locale ? { locale } : {}) });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(String(err)));
  page.on('console', (msg) => { if (msg.type() === 'error') errors.push(msg.text()); });
  await page.addInitScript(fakeBackendScript(backend));
  if (prepare) await prepare(page);
  await page.goto(env.server.url + path);
  page.errors = errors;
  page.log = () => page.evaluate(() => window.__log.map(({ kind, name, args, t }) => ({ kind, name, args, t })));
  page.clearLog = () => page.evaluate(() => { window.__log.length = 0; });
  page.commands = async (name) => (await page.log()).filter((e) => e.kind === 'invoke' && (!name || e.name === name));
  return page;
}

// Waits until the frame has finished its start (the last subscription is in place).
export async function pageStarted(page) {
  await page.waitForFunction(() => window.__subscriptions?.().includes('midi-action'));
}

// Answers computed in the page: each entry names a command and the source text of the
// function that answers it. Fixed `replies` are set beside them and win over an answer of
// the same name.
export async function installAnswers(page, answers, replies = {}) {
  const functions = Object.entries(answers).filter(([name]) => !(name in replies));
  await page.evaluate(({ functions, replies }) => {
    // eslint-disable-next-line no-eval
    for (const [name, src] of functions) window.__replies[name] = (0, eval)(src);
    Object.assign(window.__replies, replies);
  }, { functions, replies });
}
