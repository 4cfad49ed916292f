'use strict';
// Just enough PNG to read Chromium's screenshots: 8-bit grey, RGB, palette,
// grey+alpha and RGBA, not interlaced. Pixels come back as RGBA bytes.
const zlib = require('zlib');

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const CHANNELS = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

function decodePng(buf) {
  if (buf.length < 8 || !buf.subarray(0, 8).equals(SIGNATURE)) throw new Error('not a PNG');
  let width = 0, height = 0, depth = 0, type = -1, interlace = 0;
  let palette = null, trns = null;
  const idat = [];
  for (let at = 8; at + 8 <= buf.length;) {
    const len = buf.readUInt32BE(at);
    const kind = buf.toString('latin1', at + 4, at + 8);
    if (at + 12 + len > buf.length) throw new Error(`PNG chunk ${kind} runs past the end`);
    const data = buf.subarray(at + 8, at + 8 + len);
    if (kind === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      depth = data[8];
      type = data[9];
      interlace = data[12];
    } else if (kind === 'PLTE') palette = data;
    else if (kind === 'tRNS') trns = data;
    else if (kind === 'IDAT') idat.push(data);
    else if (kind === 'IEND') break;
    at += 12 + len;
  }
  if (!(type in CHANNELS) || depth !== 8 || interlace !== 0)
    throw new Error(`unsupported PNG: type ${type}, depth ${depth}, interlace ${interlace}`);
  if (type === 3 && !palette) throw new Error('PNG palette missing');
  const bpp = CHANNELS[type];
  const stride = width * bpp;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  if (raw.length < height * (stride + 1)) throw new Error('PNG image data too short');

  // One tight loop per filter type: the screenshots are megapixels.
  const rows = new Uint8Array(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const src = y * (stride + 1) + 1;
    const dst = y * stride;
    const up = dst - stride;
    const first = y === 0;
    let x = 0;
    switch (filter) {
      case 0:
        rows.set(raw.subarray(src, src + stride), dst);
        break;
      case 1:
        for (; x < bpp; ++x) rows[dst + x] = raw[src + x];
        for (; x < stride; ++x) rows[dst + x] = raw[src + x] + rows[dst + x - bpp];
        break;
      case 2:
        if (first) rows.set(raw.subarray(src, src + stride), dst);
        else for (; x < stride; ++x) rows[dst + x] = raw[src + x] + rows[up + x];
        break;
      case 3:
        for (; x < bpp; ++x) rows[dst + x] = raw[src + x] + ((first ? 0 : rows[up + x]) >> 1);
        for (; x < stride; ++x)
          rows[dst + x] = raw[src + x] + ((rows[dst + x - bpp] + (first ? 0 : rows[up + x])) >> 1);
        break;
      case 4:
        for (; x < bpp; ++x) rows[dst + x] = raw[src + x] + (first ? 0 : rows[up + x]);
        for (; x < stride; ++x)
          rows[dst + x] = raw[src + x] + (first ? rows[dst + x - bpp]
            : paeth(rows[dst + x - bpp], rows[up + x], rows[up + x - bpp]));
        break;
      default: throw new Error(`bad PNG filter ${filter} in row ${y}`);
    }
  }

  if (type === 6) return { width, height, rgba: rows };
  const n = width * height;
  const rgba = new Uint8Array(n * 4);
  if (type === 2) {
    for (let i = 0, p = 0, o = 0; i < n; ++i, p += 3, o += 4) {
      rgba[o] = rows[p]; rgba[o + 1] = rows[p + 1]; rgba[o + 2] = rows[p + 2]; rgba[o + 3] = 255;
    }
  } else if (type === 3) {
    for (let i = 0, o = 0; i < n; ++i, o += 4) {
      const k = rows[i];
      rgba[o] = palette[k * 3]; rgba[o + 1] = palette[k * 3 + 1]; rgba[o + 2] = palette[k * 3 + 2];
      rgba[o + 3] = trns && k < trns.length ? trns[k] : 255;
    }
  } else {
    const alpha = type === 4;
    for (let i = 0, p = 0, o = 0; i < n; ++i, p += bpp, o += 4) {
      rgba[o] = rgba[o + 1] = rgba[o + 2] = rows[p];
      rgba[o + 3] = alpha ? rows[p + 1] : 255;
    }
  }
  return { width, height, rgba };
}

// Share of pixels that differ between two images. Where the sizes differ,
// every pixel outside the common part counts as differing.
function pixelDifference(a, b) {
  const w = Math.max(a.width, b.width), h = Math.max(a.height, b.height);
  if (w * h === 0) return 0;
  const cw = Math.min(a.width, b.width), ch = Math.min(a.height, b.height);
  // Pixels compared as 32-bit words; identical rows skipped natively.
  const wa = new Uint32Array(a.rgba.buffer, a.rgba.byteOffset, a.width * a.height);
  const wb = new Uint32Array(b.rgba.buffer, b.rgba.byteOffset, b.width * b.height);
  let same = 0;
  for (let y = 0; y < ch; ++y) {
    const ra = wa.subarray(y * a.width, y * a.width + cw), rb = wb.subarray(y * b.width, y * b.width + cw);
    if (Buffer.from(ra.buffer, ra.byteOffset, cw * 4).equals(Buffer.from(rb.buffer, rb.byteOffset, cw * 4))) {
      same += cw;
      continue;
    }
    for (let x = 0; x < cw; ++x) if (ra[x] === rb[x]) ++same;
  }
  return (w * h - same) / (w * h);
}

module.exports = { decodePng, pixelDifference };

// The same comparison for two PNG files, spread over worker threads: the
// decoding is the costly part and the browsers need the main thread.
function comparePngsInWorkers(pairs, nWorkers) {
  const { Worker } = require('worker_threads');
  const code = `
    const { parentPort } = require('worker_threads');
    const { decodePng, pixelDifference } = require(${JSON.stringify(__filename)});
    parentPort.on('message', ({ k, a, b }) => {
      try {
        parentPort.postMessage({ k, share: pixelDifference(decodePng(Buffer.from(a)), decodePng(Buffer.from(b))) });
      } catch (e) {
        parentPort.postMessage({ k, error: e.message });
      }
    });`;
  const results = new Array(pairs.length);
  let next = 0;
  const workers = Array.from({ length: Math.max(1, Math.min(nWorkers, pairs.length)) },
    () => new Worker(code, { eval: true }));
  return Promise.all(workers.map((w) => new Promise((resolve, reject) => {
    const feed = () => {
      if (next >= pairs.length) { w.terminate().then(resolve); return; }
      const k = next++;
      w.postMessage({ k, a: pairs[k][0], b: pairs[k][1] });
    };
    w.on('message', (m) => { results[m.k] = m; feed(); });
    w.on('error', reject);
    feed();
  }))).then(() => results);
}

module.exports.comparePngsInWorkers = comparePngsInWorkers;
