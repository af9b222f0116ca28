// Quitting while the network keeps the host busy: every way a user or the
// desktop ends the phone ends it at once and with success, even while a
// portal handoff and an update check wait on a server that never answers.
'use strict';

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const { startApp } = require('./support/app');
const { startXServer } = require('./support/desktop');
const { waitUntil } = require('./support/peer');

// The test deployment's portal and manifest port (deploy/test.cmake).
const PORTAL_PORT = 17444;
// Well below the handoff's 10 s and the update check's 30 s time limits.
const QUIT_DEADLINE_MS = 3000;

// Takes connections on the portal's port and never says a word.
function silentServer() {
  return new Promise((resolve, reject) => {
    const sockets = new Set();
    let accepted = 0;
    const server = net.createServer((socket) => {
      accepted += 1;
      sockets.add(socket);
      socket.on('error', () => {});
      socket.on('close', () => sockets.delete(socket));
      socket.resume();  // reads the request, so that the client's close is seen
    });
    server.on('error', reject);
    server.listen(PORTAL_PORT, '127.0.0.1', () =>
      resolve({
        accepted: () => accepted,
        open: () => sockets.size,
        close: () => {
          for (const socket of sockets) socket.destroy();
          server.close();
        },
      }),
    );
  });
}

describe('quitting while requests wait on a silent server', () => {
  let x;
  before(async () => {
    x = await startXServer();
  });
  after(() => x && x.stop());

  const ways = [
    { name: 'SIGTERM (a desktop logout)', quit: (app) => app.child.kill('SIGTERM') },
    { name: 'SIGINT', quit: (app) => app.child.kill('SIGINT') },
    { name: 'Ctrl+Q', onX: true, quit: (app) => x.pressQuitKey(app.child.pid) },
    { name: 'closing the window', onX: true, quit: (app) => x.closeWindow(app.child.pid) },
  ];
  for (const way of ways) {
    test(way.name, async () => {
      const portal = await silentServer();
      const app = await startApp({ env: way.onX ? x.env : {} });
      try {
        await app.page.evaluate(() => {
          ZXHost.core.invoke('cmd_handle_token', { token: 'tok' }).catch(() => {});
          ZXHost.core.invoke('cmd_check_update').catch(() => {});
        });
        await waitUntil(() => portal.accepted() === 2, { what: 'both requests at the silent server' });
        app.browser.disconnect();
        await way.quit(app);
        assert.deepEqual(await app.ended(QUIT_DEADLINE_MS), { code: 0, signal: null });
        await waitUntil(() => portal.open() === 0, { what: 'both connections closed' });
        assert.doesNotMatch(app.stderr, /still running at quit/);
      } finally {
        await app.stop('SIGKILL');
        portal.close();
      }
    });
  }
});
