// The web view's own operations; the shell refuses its zoom, and the caller falls back.
import { shellCall } from '../bridge.js';
import './window.js';

export const setZoom = (factor) => shellCall('webview.setZoom', { factor });
