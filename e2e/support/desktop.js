// A private X server (Xvfb) for tests that act on the phone's window as a
// desktop does: typing a shortcut, asking the window to close.
'use strict';

const { spawn, execFile } = require('node:child_process');
const path = require('node:path');

const HELPER = path.join(__dirname, 'x11.py');

// Starts Xvfb on a free display; answers { env, pressQuitKey, closeWindow, stop }.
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
      const act = (action, pid) =>
        new Promise((done, fail) =>
          execFile('/usr/bin/python3', [HELPER, action, String(pid)], { env: { ...process.env, DISPLAY: display } }, (e, out, err) =>
            e ? fail(new Error(`x11.py ${action}: ${err || e.message}`)) : done(),
          ),
        );
      resolve({
        env,
        pressQuitKey: (pid) => act('key', pid),
        closeWindow: (pid) => act('close', pid),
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
