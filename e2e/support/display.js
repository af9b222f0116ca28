// A virtual X display (Xvfb) for running a release build, which has no
// DevTools endpoint: find its window, read its properties, count the colours
// it shows.
'use strict';

const { spawn, execFileSync } = require('node:child_process');

class VirtualDisplay {
  // Starts Xvfb on the first free display number; resolves once it listens.
  static start() {
    return new Promise((resolve, reject) => {
      const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1024x768x24', '-nolisten', 'tcp'], {
        stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
      });
      let stderr = '';
      child.stderr.on('data', (d) => (stderr += d));
      child.stdio[3].once('data', (d) => resolve(new VirtualDisplay(child, `:${String(d).trim()}`)));
      child.once('error', reject);
      child.once('exit', (code) => reject(new Error(`Xvfb ended (status ${code}) before it listened:\n${stderr}`)));
    });
  }

  constructor(child, name) {
    this.child = child;
    this.name = name;
  }

  x11(command, args) {
    return execFileSync(command, ['-display', this.name, ...args], {
      encoding: command === 'xwd' ? 'buffer' : 'utf8',
      maxBuffer: 64 * 1024 * 1024,
    });
  }

  // The ids of the application windows (those with a class) with this title.
  windowIds(title) {
    const tree = this.x11('xwininfo', ['-root', '-children']);
    return tree.split('\n').filter((l) => l.includes(`"${title}": ("`)).map((l) => l.trim().split(/\s+/)[0]);
  }

  // One property of a window, as xprop prints it (optionally in this format).
  property(id, name, format = []) {
    return this.x11('xprop', ['-id', id, '-notype', ...format, name]).trim();
  }

  // How many pixels of the window show each colour ('#rrggbb'); null while
  // the window is not viewable yet.
  colours(id) {
    if (!/Map State: IsViewable/.test(this.x11('xwininfo', ['-id', id]))) return null;
    return colourCounts(this.x11('xwd', ['-id', id, '-silent']));
  }

  async stop() {
    if (this.child.exitCode !== null) return;
    const ended = new Promise((r) => this.child.once('exit', r));
    this.child.kill('SIGTERM');
    await ended;
  }
}

// Reads an XWD image (TrueColor, 24 or 32 bits a pixel, as Xvfb gives).
function colourCounts(xwd) {
  const field = (i) => xwd.readUInt32BE(i * 4);
  const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine] = [0, 4, 5, 7, 11, 12].map(field);
  const masks = [14, 15, 16].map(field);
  const colourCount = field(19);
  if (bitsPerPixel !== 32 && bitsPerPixel !== 24) throw new Error(`XWD with ${bitsPerPixel} bits a pixel`);
  const shifts = masks.map((m) => 31 - Math.clz32(m & -m));
  const start = headerSize + colourCount * 12;
  const bytes = bitsPerPixel / 8;
  const counts = new Map();
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = start + y * bytesPerLine + x * bytes;
      const pixel = byteOrder === 0 ? xwd.readUIntLE(at, bytes) : xwd.readUIntBE(at, bytes);
      const rgb = masks.map((m, i) => ((pixel & m) >>> shifts[i]).toString(16).padStart(2, '0'));
      const key = `#${rgb.join('')}`;
      counts.set(key, (counts.get(key) || 0) + 1);
    }
  }
  return { width, height, counts };
}

module.exports = { VirtualDisplay };
