// A server on the test deployment's portal and manifest port that takes
// connections and never says a word: the network that keeps the host's
// requests waiting.
'use strict';

const net = require('node:net');

// deploy/test.cmake: ZX_PORTAL_URL and ZX_MANIFEST_URL.
const PORTAL_PORT = 17444;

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

module.exports = { startSilentServer, PORTAL_PORT };
