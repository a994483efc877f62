// The hooks table: what the app wires in at start so that modules below it (panels,
// dialogs, the browser) can call back up without importing the app.
const HOOK_NAMES = ['rebuildPanel', 'schedulePatchSave', 'queueHistory', 'resetHistory',
  'markPatchClean', 'paintPatchBar', 'forgetPatchList', 'defaultOf'];

let hooks = null;

export function wireApp(table) {
  hooks = table;
}

function hook(name) {
  return (...args) => {
    if (!hooks) throw new Error('hooks: a module called into the app before wireApp()');
    const fn = hooks[name];
    return typeof fn === 'function' ? fn(...args) : undefined;
  };
}

export const rebuildPanel = hook('rebuildPanel');
export const schedulePatchSave = hook('schedulePatchSave');
export const queueHistory = hook('queueHistory');
export const resetHistory = hook('resetHistory');
export const markPatchClean = hook('markPatchClean');
export const paintPatchBar = hook('paintPatchBar');
export const forgetPatchList = hook('forgetPatchList');
export const defaultOfHook = hook('defaultOf');
export { HOOK_NAMES };
