// Window pixels and page pixels. The page zooms itself through the root element's style
// sheet zoom, and the engines disagree on what that does to the numbers a script sees:
// both report pointer positions (clientX/Y) and take elementFromPoint in window pixels,
// and both draw a style length of 100px as 100·zoom window pixels, but Chromium reports
// element rectangles in window pixels while WebKitGTK reports them in page pixels. Every
// pointer computation goes through here, in page pixels, the unit of style lengths.

// The zoom the page applies: the root element's, 1 when it has none (or the web view
// itself zooms, when pointer and page pixels agree already).
export function pageZoom() {
  const z = parseFloat(getComputedStyle(document.documentElement).zoom);
  return Number.isFinite(z) && z > 0 ? z : 1;
}

// A pointer event's (or any window-pixel) position in page pixels.
export function pointerInPage(e, zoom = pageZoom()) {
  return { x: e.clientX / zoom, y: e.clientY / zoom };
}

// How many window pixels the engine reports for one page pixel in a rectangle: the zoom
// in Chromium, 1 in WebKitGTK. Measured once per zoom on a probe of known width.
let rectScaleFor = { zoom: NaN, scale: 1 };
function rectScale(zoom) {
  if (rectScaleFor.zoom === zoom) return rectScaleFor.scale;
  const probe = document.createElement('div');
  probe.style.cssText = 'position:fixed;left:0;top:0;width:100px;height:1px;visibility:hidden;pointer-events:none';
  document.body.append(probe);
  const shown = probe.getBoundingClientRect().width;
  probe.remove();
  const scale = shown > 0 ? shown / 100 : 1;
  rectScaleFor = { zoom, scale };
  return scale;
}

// An element's rectangle in page pixels, in the same frame as pointerInPage.
export function rectInPage(el, zoom = pageZoom()) {
  const r = el.getBoundingClientRect();
  const s = rectScale(zoom);
  return { left: r.left / s, top: r.top / s, right: r.right / s, bottom: r.bottom / s, width: r.width / s, height: r.height / s };
}

// The window's inner size in page pixels.
export function viewportInPage(zoom = pageZoom()) {
  return { width: window.innerWidth / zoom, height: window.innerHeight / zoom };
}
