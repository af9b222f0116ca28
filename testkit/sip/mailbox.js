'use strict';
// Sets a mailbox's counts on a test SIP service the way docs/local-service.md
// tells a developer to, with sip/set-mailbox.sh on the service's control socket.
//
//   await setMailbox(server, '1001', { new: 2, old: 5 });                 // its line of output
//   await setMailbox(server, '1001', { new: 0, old: 7, account: 'sip:vm@127.0.0.1' });
// Rejects with the script's error output when it fails.

const { execFile } = require('node:child_process');
const path = require('node:path');

const SCRIPT = path.resolve(__dirname, '../../sip/set-mailbox.sh');

/** Runs the script with these arguments against `server`: { code, stdout, stderr }. */
function runSetMailbox(server, args) {
  const env = { ...process.env, ZX_SIP_CTL: server.ctlSocket };
  return new Promise((resolve) => {
    execFile(SCRIPT, args, { env, timeout: 10000 }, (err, stdout, stderr) => {
      resolve({ code: err ? (err.code ?? 'killed') : 0, stdout, stderr });
    });
  });
}

async function setMailbox(server, user, { new: fresh, old, account } = {}) {
  const args = [user, String(fresh), String(old), ...(account ? [account] : [])];
  const run = await runSetMailbox(server, args);
  if (run.code !== 0) throw new Error(`set-mailbox.sh ${args.join(' ')}: ${run.stderr.trim()}`);
  return run.stdout.trim();
}

module.exports = { setMailbox, runSetMailbox };
