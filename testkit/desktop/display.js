// A private X server (Xvfb) for the tests that run the phone on a display:
// x11.py acts on its window as a user's desktop does (the quit key, keys typed, a close
// request, the keyboard focus) and reads it (size, title, class, icon,
// colours).
'use strict';

const { spawn, execFile } = require('node:child_process');
const path = require('node:path');

const HELPER = path.join(__dirname, 'x11.py');

class VirtualDisplay {
  // Starts Xvfb on the first free display number; resolves once it listens.
  // Only on its abstract socket, which belongs to this network namespace: a
  // file socket would replace another namespace's server of the same number.
  static start() {
    return new Promise((resolve, reject) => {
      const args = ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-nolisten', 'unix'];
      const child = spawn('Xvfb', args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
      let stderr = '';
      let announced = '';
      child.stderr.on('data', (d) => (stderr += d));
      child.once('error', reject);
      child.once('exit', (code) => reject(new Error(`Xvfb ended (status ${code}) before it listened:\n${stderr}`)));
      child.stdio[3].on('data', (d) => {
        announced += d;
        if (announced.includes('\n')) resolve(new VirtualDisplay(child, `:${announced.trim()}`));
      });
    });
  }

  constructor(child, name) {
    this.child = child;
    this.name = name;
    // The environment that puts a Qt program on this display.
    this.env = { QT_QPA_PLATFORM: 'xcb', DISPLAY: name };
  }

  // Runs x11.py; answers its exit status, output and standard error.
  x11(action, argument, ...more) {
    return new Promise((done) =>
      execFile('/usr/bin/python3', [HELPER, action, String(argument), ...more], { env: { ...process.env, DISPLAY: this.name } }, (e, out, err) =>
        done({ status: e ? e.code : 0, out, err: err || (e && e.message) || '' }),
      ),
    );
  }

  async act(action, pid) {
    const { status, err } = await this.x11(action, pid);
    if (status !== 0) throw new Error(`x11.py ${action}: ${err}`);
  }

  pressQuitKey(pid) {
    return this.act('key', pid);
  }

  // Presses keys in the window of process `pid`, as a user at the keyboard:
  // each step a key or chord ("Tab", "shift+Tab", "ctrl+shift+h") or
  // "text:…" typed character by character.
  async pressKeys(pid, ...steps) {
    const { status, err } = await this.x11('keys', pid, ...steps);
    if (status !== 0) throw new Error(`x11.py keys: ${err}`);
  }

  closeWindow(pid) {
    return this.act('close', pid);
  }

  // The window becomes the active one, or stops being it.
  focus(pid) {
    return this.act('focus', pid);
  }

  blur(pid) {
    return this.act('blur', pid);
  }

  // Whether the window holds the keyboard focus.
  async hasFocus(pid) {
    const { status, err } = await this.x11('focused', pid);
    if (status !== 0 && status !== 3) throw new Error(`x11.py focused: ${err}`);
    return status === 0;
  }

  // The window of process `pid` as shown: { width, height, title, class,
  // icon: [width, height] of its first icon, colours: { '#rrggbb': pixels } };
  // null while it has no viewable window.
  async window(pid) {
    const { status, out, err } = await this.x11('look', pid);
    if (status === 1) return null;
    if (status !== 0) throw new Error(`x11.py look: ${err}`);
    return JSON.parse(out);
  }

  // The PIDs of the programs that show a window with this title.
  async windowPids(title) {
    const { status, out, err } = await this.x11('pids', title);
    if (status !== 0) throw new Error(`x11.py pids: ${err}`);
    return JSON.parse(out);
  }

  async stop() {
    if (this.child.exitCode !== null) return;
    const ended = new Promise((r) => this.child.once('exit', r));
    this.child.kill('SIGTERM');
    await ended;
  }
}

// Every way a user or the desktop ends the phone; `display` is a started
// VirtualDisplay, which the window's ways need the phone to run on.
const QUIT_WAYS = [
  { name: 'SIGTERM (a desktop logout)', quit: (app) => app.child.kill('SIGTERM') },
  { name: 'SIGINT', quit: (app) => app.child.kill('SIGINT') },
  { name: 'Ctrl+Q', onDisplay: true, quit: (app, display) => display.pressQuitKey(app.child.pid) },
  { name: 'closing the window', onDisplay: true, quit: (app, display) => display.closeWindow(app.child.pid) },
];

module.exports = { VirtualDisplay, QUIT_WAYS };
