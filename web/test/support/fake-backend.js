// The recording fake backend, installed in the page before any script runs. It stands
// where the shell's script message handler stands (window.webkit.messageHandlers.moravox),
// so the page's own bridge is exercised. Every request is logged in window.__log as
// {kind, name, args, t}; replies come from window.__replies (name -> value, or
// {error: text}, or a function of the arguments) with defaults for the usual commands.
// Names in `missing` answer "not available in this build", as unbuilt commands do.
// window.__emit(event, payload) sends an event to every subscriber of that name.
// `set_all` answers as the real backend does: its own key order and the shortest text of
// each 32-bit float, not an echo of what the page sent.
import { backendWholeSet } from './backend-answers.js';

export function fakeBackendScript(options = {}) {
  return `(() => {
    const opts = ${JSON.stringify(options)};
    const backendWholeSet = ${backendWholeSet.toString()};
    const log = [];
    const subs = new Map();
    let nextId = 1;
    window.__log = log;
    window.__replies = Object.assign({
      get_params: {},
      set_all: (a) => backendWholeSet(a.params),
      set_param: (a) => [],
      set_text_param: {},
      audio_status: { running: true, device: 'Default', sampleRate: 48000, bufferFrames: 512,
        frames: 1000, peak: 0.123, error: '', midi: { inputs: [] } },
      meters: { osc: [] },
      patch_progress_state: null,
      midi_targets: [],
      soundfont_list: [],
      note_on: null, note_off: null, note_aftertouch: null, all_notes_off: null,
      set_pitch_bend: null, set_mod_wheel: null,
    }, opts.replies || {});
    for (const name of opts.missing || []) delete window.__replies[name];
    window.__shell = Object.assign({ 'app.version': '0.3.76' }, opts.shell || {});
    window.__emit = (event, payload) => {
      for (const [id, name] of subs) if (name === event) window.__moravoxEvent(event, id, payload);
    };
    window.__subscriptions = () => [...subs.values()];
    const answer = (table, name, args) => {
      if (!(name in table)) return Promise.reject(name + ': not available in this build');
      let r = table[name];
      if (typeof r === 'function') r = r(args);
      if (r && typeof r === 'object' && 'error' in r && Object.keys(r).length === 1) return Promise.reject(r.error);
      if (r && typeof r === 'object' && 'delayMs' in r) return new Promise((ok) => setTimeout(() => ok(r.value), r.delayMs));
      return Promise.resolve(r === undefined ? null : JSON.parse(JSON.stringify(r)));
    };
    window.webkit = { messageHandlers: { moravox: { postMessage(msg) {
      const t = performance.now();
      if (msg.kind === 'invoke') {
        log.push({ kind: 'invoke', name: msg.name, args: msg.args, t });
        return answer(window.__replies, msg.name, msg.args);
      }
      if (msg.kind === 'listen') {
        log.push({ kind: 'listen', name: msg.event, t });
        const id = nextId++;
        subs.set(id, msg.event);
        return Promise.resolve(id);
      }
      if (msg.kind === 'unlisten') { subs.delete(msg.id); return Promise.resolve(null); }
      if (msg.kind === 'shell') {
        log.push({ kind: 'shell', name: msg.op, args: msg.args, t });
        return answer(window.__shell, msg.op, msg.args);
      }
      return Promise.reject('unknown request');
    } } } };
    if (opts.plugin) window.__MORAVOX_PLUGIN__ = true;
    if (opts.storage) for (const [k, v] of Object.entries(opts.storage)) localStorage.setItem(k, v);
  })();`;
}
