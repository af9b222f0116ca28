'use strict';
// The provider portal's provisioning endpoint on loopback, where the test
// deployment looks for it (https://127.0.0.1:17444), with the certificate of
// the test CA that build trusts (made beside the program, deploy-test-certs/).
//
//   const portal = await startPortal({ accounts: { good: { domain, extension, password } } });
//   ...; portal.tokens  // every token asked for, in order
//   await portal.stop();

const fs = require('node:fs');
const https = require('node:https');
const path = require('node:path');
const { APP } = require('./app/app');

// deploy/test.cmake: ZX_PORTAL_URL (and ZX_MANIFEST_URL, on the same port).
const PORTAL_PORT = 17444;
const ENDPOINT = '/api/client/Vadirorevavuzivuze/webphone_url';

/** accounts: token -> the SIP account it stands for; other tokens are refused. */
function startPortal({ accounts = {} } = {}) {
  const certs = path.join(path.dirname(APP), 'deploy-test-certs');
  const tokens = [];
  const server = https.createServer(
    { key: fs.readFileSync(path.join(certs, 'server.key')), cert: fs.readFileSync(path.join(certs, 'server.pem')) },
    (req, res) => {
      const url = new URL(req.url, `https://127.0.0.1:${PORTAL_PORT}`);
      if (url.pathname !== ENDPOINT) {
        res.writeHead(404).end();
        return;
      }
      const token = url.searchParams.get('token');
      tokens.push(token);
      const account = Object.hasOwn(accounts, token) ? accounts[token] : null;
      const answer = account ? { ok: true, ...account } : { ok: false, error: 'Invalid token' };
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(answer));
    },
  );
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(PORTAL_PORT, '127.0.0.1', () =>
      resolve({ tokens, stop: () => new Promise((done) => server.close(done)) }),
    );
  });
}

module.exports = { startPortal, PORTAL_PORT };
