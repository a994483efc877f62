// A soundbank's cover picture: a chosen picture file becomes a 1024 × 1024 JPEG of its
// centred square, and a cover that comes with a bank is shown only when it is plainly a
// JPEG or PNG picture.
import { invokeCommand } from '../bridge.js';
import { translate } from '../i18n.js';

export const COVER_SIZE = 1024;
const JPEG_QUALITY = 0.9;

// A bank's header is read before its password has proved anything, so its cover is taken
// only in the two forms an export writes, with nothing but base64 after the comma: no
// other picture kind (an SVG can carry script), no other scheme.
const SAFE_COVER = /^data:image\/(?:jpeg|png);base64,[A-Za-z0-9+/]+={0,2}$/;

export function isSafeCover(url) {
  return typeof url === 'string' && SAFE_COVER.test(url);
}

const unreadable = () => new Error(translate('This picture cannot be read'));

async function decode(url) {
  const img = new Image();
  img.src = url;
  try {
    await img.decode();
  } catch {
    throw unreadable();
  }
  return img;
}

// The centred square of the picture at `url`, drawn smoothly onto a black square canvas,
// as a JPEG data URL. A picture without pixels, or one that does not decode, fails.
export async function squareCover(url) {
  const img = await decode(url);
  const w = img.naturalWidth;
  const h = img.naturalHeight;
  const s = Math.min(w, h);
  if (!(s > 0)) throw unreadable();
  const canvas = document.createElement('canvas');
  canvas.width = COVER_SIZE;
  canvas.height = COVER_SIZE;
  const g = canvas.getContext('2d');
  g.fillStyle = '#000';
  g.fillRect(0, 0, COVER_SIZE, COVER_SIZE);
  g.imageSmoothingEnabled = true;
  g.imageSmoothingQuality = 'high';
  g.drawImage(img, (w - s) / 2, (h - s) / 2, s, s, 0, 0, COVER_SIZE, COVER_SIZE);
  return canvas.toDataURL('image/jpeg', JPEG_QUALITY);
}

// The picture file at `path`, read by the backend, as a cover. Rejects with the backend's
// error text or "This picture cannot be read".
export async function coverFromFile(path) {
  let url;
  try {
    url = await invokeCommand('read_image', { path });
  } catch (err) {
    throw err instanceof Error ? err : new Error(String(err));
  }
  if (typeof url !== 'string') throw unreadable();
  return squareCover(url);
}
