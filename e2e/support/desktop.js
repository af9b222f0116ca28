// A private X server (Xvfb) for tests that act on the phone's window as a
// desktop does: typing a shortcut, asking the window to close, turning the
// keyboard focus to elsewhere.
'use strict';

const { spawn, execFile } = require('node:child_process');
const path = require('node:path');

const HELPER = path.join(__dirname, 'x11.py');

// Starts Xvfb on a free display; answers { env, pressQuitKey, closeWindow,
// focus, blur, hasFocus, stop }.
function startXServer() {
  return new Promise((resolve, reject) => {
    const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    let stderr = '';
    let announced = '';
    server.stderr.on('data', (d) => (stderr += d));
    server.on('error', reject);
    server.on('exit', (code) => reject(new Error(`Xvfb ended (${code}) before it was ready:\n${stderr}`)));
    server.stdio[3].on('data', (d) => {
      announced += d;
      if (!announced.includes('\n')) return;
      const display = ':' + announced.trim();
      const env = { QT_QPA_PLATFORM: 'xcb', DISPLAY: display };
      // Runs x11.py; answers its exit status and standard error.
      const run = (action, pid) =>
        new Promise((done) =>
          execFile('/usr/bin/python3', [HELPER, action, String(pid)], { env: { ...process.env, DISPLAY: display } }, (e, out, err) =>
            done({ status: e ? e.code : 0, err: err || (e && e.message) || '' }),
          ),
        );
      const act = async (action, pid) => {
        const { status, err } = await run(action, pid);
        if (status !== 0) throw new Error(`x11.py ${action}: ${err}`);
      };
      resolve({
        env,
        pressQuitKey: (pid) => act('key', pid),
        closeWindow: (pid) => act('close', pid),
        // The window becomes the active one, or stops being it.
        focus: (pid) => act('focus', pid),
        blur: (pid) => act('blur', pid),
        // Whether the window holds the keyboard focus.
        hasFocus: async (pid) => {
          const { status, err } = await run('focused', pid);
          if (status !== 0 && status !== 3) throw new Error(`x11.py focused: ${err}`);
          return status === 0;
        },
        stop: () => {
          server.removeAllListeners('exit');
          server.kill('SIGTERM');
        },
      });
    });
  });
}

// Every way a user or the desktop ends the phone; `x` is a started X server,
// which the window's ways need the phone to run on.
const QUIT_WAYS = [
  { name: 'SIGTERM (a desktop logout)', quit: (app) => app.child.kill('SIGTERM') },
  { name: 'SIGINT', quit: (app) => app.child.kill('SIGINT') },
  { name: 'Ctrl+Q', onX: true, quit: (app, x) => x.pressQuitKey(app.child.pid) },
  { name: 'closing the window', onX: true, quit: (app, x) => x.closeWindow(app.child.pid) },
];

module.exports = { startXServer, QUIT_WAYS };
