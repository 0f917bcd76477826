// Draws the application icon and the splash background animation. Run by
// hand when their design changes; the results are kept in public/.
import { writeFileSync, mkdirSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const pub = resolve(dirname(fileURLToPath(import.meta.url)), '../public');

function crc32(buf) {
  let c, crc = 0xffffffff;
  for (let n = 0; n < buf.length; n++) {
    c = (crc ^ buf[n]) & 0xff;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crc = (crc >>> 8) ^ c;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}

function icon(size = 256) {
  const raw = Buffer.alloc((size * 4 + 1) * size);
  const r = size / 2;
  for (let y = 0; y < size; y++) {
    raw[y * (size * 4 + 1)] = 0;
    for (let x = 0; x < size; x++) {
      const dx = x + 0.5 - r, dy = y + 0.5 - r;
      const d = Math.sqrt(dx * dx + dy * dy);
      let rgba = [0, 0, 0, 0];
      if (d <= r - 1) {
        rgba = [0xf3, 0x70, 0x22, 255];
        // a white "Z": top bar, bottom bar and the diagonal between them
        const u = x / size, v = y / size;
        const bar = u > 0.28 && u < 0.72 && ((v > 0.26 && v < 0.36) || (v > 0.64 && v < 0.74));
        const diag = v >= 0.36 && v <= 0.64 && Math.abs(u - (0.72 - ((v - 0.36) / 0.28) * 0.44)) < 0.06;
        if (bar || diag) rgba = [255, 255, 255, 255];
      } else if (d <= r) {
        rgba = [0xf3, 0x70, 0x22, Math.round(255 * (r - d))];
      }
      raw.set(rgba, y * (size * 4 + 1) + 1 + x * 4);
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; ihdr[9] = 6; ihdr[10] = 0; ihdr[11] = 0; ihdr[12] = 0;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Twenty rings around the centre that grow and fade in turn, under one null
// layer that holds them at the centre.
function animation() {
  const FRAMES = 297;
  const layers = [{ ddd: 0, ind: 1, ty: 3, nm: 'centre', sr: 1, ks: {
    o: { a: 0, k: 0 }, r: { a: 0, k: 0 }, p: { a: 0, k: [500, 500, 0] }, a: { a: 0, k: [0, 0, 0] }, s: { a: 0, k: [100, 100, 100] },
  }, ao: 0, ip: 0, op: FRAMES + 1, st: 0, bm: 0 }];
  for (let i = 0; i < 20; i++) {
    const start = Math.round((i * FRAMES) / 20);
    const ease = { i: { x: [0.4], y: [1] }, o: { x: [0.6], y: [0] } };
    const ring = 160 + (i % 5) * 40;
    layers.push({
      ddd: 0, ind: i + 2, ty: 4, nm: `ring ${i + 1}`, parent: 1, sr: 1,
      ks: {
        o: { a: 1, k: [{ t: start, s: [0], ...ease }, { t: start + 40, s: [70], ...ease }, { t: Math.min(start + 148, FRAMES), s: [0] }] },
        r: { a: 0, k: (i * 37) % 360 },
        p: { a: 0, k: [0, 0, 0] },
        a: { a: 0, k: [0, 0, 0] },
        s: { a: 1, k: [{ t: start, s: [40, 40, 100], ...ease }, { t: Math.min(start + 148, FRAMES), s: [160, 160, 100] }] },
      },
      ao: 0,
      shapes: [{
        ty: 'gr', nm: 'ring', it: [
          { ty: 'el', nm: 'circle', d: 1, s: { a: 0, k: [ring, ring] }, p: { a: 0, k: [0, 0] } },
          { ty: 'st', nm: 'stroke', c: { a: 0, k: i % 2 ? [0.953, 0.439, 0.133, 1] : [0.55, 0.6, 0.7, 1] }, o: { a: 0, k: 100 }, w: { a: 0, k: 2 + (i % 3) }, lc: 2, lj: 2 },
          { ty: 'tr', p: { a: 0, k: [0, 0] }, a: { a: 0, k: [0, 0] }, s: { a: 0, k: [100, 100] }, r: { a: 0, k: 0 }, o: { a: 0, k: 100 } },
        ],
      }],
      ip: 0, op: FRAMES + 1, st: 0, bm: 0,
    });
  }
  return { v: '5.7.8', fr: 30, ip: 0, op: FRAMES, w: 1000, h: 1000, nm: 'loading', ddd: 0, assets: [], layers };
}

// The not-found page's cat: 1280 × 557, 71 frames at 60 a second. A sitting
// cat whose tail sways and whose eyes blink, beside a "404" drawn in strokes.
function cat404() {
  const FRAMES = 71;
  const fill = (c) => ({ ty: 'fl', c: { a: 0, k: c }, o: { a: 0, k: 100 }, r: 1 });
  const stroke = (c, w) => ({ ty: 'st', c: { a: 0, k: c }, o: { a: 0, k: 100 }, w: { a: 0, k: w }, lc: 2, lj: 2 });
  const tr = (p = [0, 0]) => ({ ty: 'tr', p: { a: 0, k: p }, a: { a: 0, k: [0, 0] }, s: { a: 0, k: [100, 100] }, r: { a: 0, k: 0 }, o: { a: 0, k: 100 } });
  const path = (v, closed = true) => ({ ty: 'sh', ks: { a: 0, k: { i: v.map(() => [0, 0]), o: v.map(() => [0, 0]), v, c: closed } } });
  const ellipse = (p, s) => ({ ty: 'el', d: 1, p: { a: 0, k: p }, s: { a: 0, k: s } });
  const group = (nm, it) => ({ ty: 'gr', nm, it: [...it, tr()] });
  const ks = (extra = {}) => ({ o: { a: 0, k: 100 }, r: { a: 0, k: 0 }, p: { a: 0, k: [0, 0, 0] }, a: { a: 0, k: [0, 0, 0] }, s: { a: 0, k: [100, 100, 100] }, ...extra });
  const layer = (ind, nm, shapes, k = ks()) => ({ ddd: 0, ind, ty: 4, nm, sr: 1, ks: k, ao: 0, shapes, ip: 0, op: FRAMES, st: 0, bm: 0 });
  const grey = [0.35, 0.38, 0.43, 1];
  const orange = [0.953, 0.439, 0.133, 1];
  const ease = { i: { x: [0.5], y: [1] }, o: { x: [0.5], y: [0] } };
  const four = (x) => group('four', [path([[x + 90, 400], [x + 90, 160], [x, 320], [x + 120, 320]], false), stroke(orange, 26)]);
  return {
    v: '5.7.8', fr: 60, ip: 0, op: FRAMES, w: 1280, h: 557, nm: 'cat 404', ddd: 0, assets: [],
    layers: [
      layer(1, 'label', [four(640), group('zero', [ellipse([870, 280], [150, 240]), stroke(orange, 26)]), four(990)]),
      layer(2, 'eyes', [group('eyes', [ellipse([300, 205], [22, 26]), ellipse([370, 205], [22, 26]), fill([1, 1, 1, 1])])], ks({
        a: { a: 0, k: [335, 205, 0] }, p: { a: 0, k: [335, 205, 0] },
        s: { a: 1, k: [{ t: 0, s: [100, 100, 100], ...ease }, { t: 30, s: [100, 100, 100], ...ease }, { t: 36, s: [100, 10, 100], ...ease }, { t: 42, s: [100, 100, 100] }] },
      })),
      layer(3, 'head', [group('head', [
        ellipse([335, 215], [190, 170]),
        path([[255, 170], [265, 80], [320, 140]]),
        path([[350, 140], [405, 80], [415, 170]]),
        fill(grey),
      ])]),
      layer(4, 'tail', [group('tail', [path([[0, 0], [120, -30], [170, -140]], false), stroke(grey, 30)])], ks({
        p: { a: 0, k: [430, 470, 0] },
        r: { a: 1, k: [{ t: 0, s: [-12], ...ease }, { t: 35, s: [14], ...ease }, { t: 70, s: [-12] }] },
      })),
      layer(5, 'body', [group('body', [ellipse([335, 400], [260, 250]), fill(grey)]), group('shadow', [ellipse([335, 530], [360, 34]), fill([0.85, 0.87, 0.89, 1])])]),
    ],
  };
}

mkdirSync(resolve(pub, 'favicon'), { recursive: true });
writeFileSync(resolve(pub, 'favicon/icon.png'), icon());
writeFileSync(resolve(pub, 'assets/loading-animation.json'), JSON.stringify(animation()));
writeFileSync(resolve(pub, 'assets/Cat404WithLabel.json'), JSON.stringify(cat404()));
console.log('icon and animations written');
