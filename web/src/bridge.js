// The page's one road to the backend: commands by name with a JSON object of arguments,
// events by name with a JSON payload, and a few operations of the shell's window.
//
// Transport seam. The bridge talks to whatever transport is installed:
//   { invoke(name, args) -> Promise<json>,           // a backend command
//     listen(event, deliver) -> Promise<unlisten>,   // deliver({event, id, payload})
//     shell(op, args) -> Promise<json> }             // the shell's own facilities
// setTransport() installs one (tests install a recording fake backend this way).
// Without one, the WebKit transport below is used: every request is posted to the
// script message handler "moravox" with reply,
//   window.webkit.messageHandlers.moravox.postMessage({kind, ...})
// kind "invoke" {name, args}; kind "listen" {event} answering the subscription id;
// kind "unlisten" {event, id}; kind "shell" {op, args}. The shell delivers events by
// calling window.__moravoxEvent(event, id, payload). A rejected request carries the
// backend's error text, either as the reason itself or as its message.

let transport = null;

export function setTransport(next) {
  transport = next;
}

const subscribers = new Map(); // subscription id -> handler

function webkitTransport() {
  const handler = globalThis.webkit?.messageHandlers?.moravox;
  if (!handler) return null;
  const post = (message) => Promise.resolve(handler.postMessage(message));
  if (typeof globalThis.window === 'object' && !globalThis.window.__moravoxEvent) {
    globalThis.window.__moravoxEvent = (event, id, payload) => {
      const deliver = subscribers.get(id);
      if (deliver) deliver({ event, id, payload });
    };
  }
  return {
    invoke: (name, args) => post({ kind: 'invoke', name, args }),
    async listen(event, deliver) {
      const id = await post({ kind: 'listen', event });
      subscribers.set(id, deliver);
      return () => {
        subscribers.delete(id);
        post({ kind: 'unlisten', event, id }).catch(() => {});
      };
    },
    shell: (op, args) => post({ kind: 'shell', op, args: args ?? {} }),
  };
}

function current() {
  if (!transport) transport = webkitTransport();
  if (!transport) throw new Error('no backend: the page runs outside its shell');
  return transport;
}

function errorText(reason) {
  if (typeof reason === 'string') return reason;
  if (reason && typeof reason.message === 'string') return reason.message;
  return String(reason);
}

export function invokeCommand(name, args = {}) {
  let call;
  try {
    call = current().invoke(name, args);
  } catch (err) {
    return Promise.reject(errorText(err));
  }
  return Promise.resolve(call).catch((reason) => { throw errorText(reason); });
}

export async function listenEvent(name, handler) {
  const t = current();
  let active = true;
  const stop = await t.listen(name, (message) => { if (active) handler(message); });
  return () => {
    active = false;
    try { stop(); } catch { /* the shell may already be gone */ }
  };
}

export async function listenOnce(name, handler) {
  let stop = null;
  let fired = false;
  stop = await listenEvent(name, (message) => {
    if (fired) return;
    fired = true;
    stop();
    handler(message);
  });
  return stop;
}

// Offered to the shell modules; the page itself never emits.
export function emitEvent(name, payload) {
  return current().shell('event.emit', { name, payload });
}

export function emitEventTo(target, name, payload) {
  return current().shell('event.emitTo', { target, name, payload });
}

export function shellCall(op, args) {
  try {
    return Promise.resolve(current().shell(op, args ?? {})).catch((r) => { throw errorText(r); });
  } catch (err) {
    return Promise.reject(errorText(err));
  }
}

export function isPluginMode() {
  return globalThis.window?.__MORAVOX_PLUGIN__ === true;
}

// ---- shell operations, loaded on first use ------------------------------------

const shellModules = new Map(); // path -> promise of the module
const preloaded = new Set();

const MODULE_DEPS = {
  './shell/webview.js': ['./shell/window.js', './shell/dpi.js'],
  './shell/window.js': ['./shell/dpi.js'],
  './shell/dpi.js': [],
};

function announcePreloads(paths) {
  const doc = globalThis.document;
  for (const p of paths) {
    if (preloaded.has(p)) continue;
    preloaded.add(p);
    if (!doc?.head) continue;
    const link = doc.createElement('link');
    link.rel = 'modulepreload';
    link.href = new URL(p, import.meta.url).href;
    doc.head.append(link);
  }
}

export function loadShellModule(path) {
  if (!shellModules.has(path)) {
    announcePreloads(MODULE_DEPS[path] || []);
    const loading = import(path);
    shellModules.set(path, loading);
    // A failed import may be tried again by a later call.
    loading.catch(() => shellModules.delete(path));
  }
  return shellModules.get(path);
}

export function loadedShellModules() {
  return [...shellModules.keys()];
}

export async function shellVersion() {
  const v = await shellCall('app.version');
  return typeof v === 'string' ? v : '';
}

export async function readWindowGeometry() {
  const w = await loadShellModule('./shell/window.js');
  return w.readGeometry();
}

export async function setWindowSize(width, height) {
  const w = await loadShellModule('./shell/window.js');
  return w.setSize(width, height);
}

export async function setWindowPosition(x, y) {
  const w = await loadShellModule('./shell/window.js');
  return w.setPosition(x, y);
}

export async function maximizeWindow() {
  const w = await loadShellModule('./shell/window.js');
  return w.maximize();
}

export async function onWindowGeometryChange(callback) {
  const w = await loadShellModule('./shell/window.js');
  return w.onGeometryChange(callback);
}

export async function setWebviewZoom(factor) {
  const v = await loadShellModule('./shell/webview.js');
  return v.setZoom(factor);
}
