// A server on the test deployment's portal and manifest port that takes
// connections and never says a word: the network that keeps the host's
// requests waiting.
'use strict';

const net = require('node:net');
const { waitUntil } = require('./wait');
// The port of the portal and of the release manifest alike.
const { PORTAL_PORT } = require('./portal');

function startSilentServer(port = PORTAL_PORT) {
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
    server.listen(port, '127.0.0.1', () =>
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

// Starts a portal handoff and an update check in the phone's page and waits
// until both hang on `silent`: the host is then busy with the network.
async function stallTwoRequests(app, silent) {
  await app.page.evaluate(() => {
    ZXHost.core.invoke('cmd_handle_token', { token: 'tok' }).catch(() => {});
    ZXHost.core.invoke('cmd_check_update').catch(() => {});
  });
  await waitUntil(() => silent.accepted() === 2, { what: 'both requests at the silent server' });
}

module.exports = { startSilentServer, stallTwoRequests };
