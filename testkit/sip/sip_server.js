'use strict';
// The SIP service for end-to-end tests: Kamailio (sip/kamailio.cfg) as
// registrar and proxy for SIP over secure WebSocket on 127.0.0.1, with its own
// accounts and a local CA that only the homes given to trustIn() trust.  The
// network rig's runs in another network namespace, on that one's address.
//
//   const server = await startSipServer({ port: 17443, accounts: { 1001: 'pw' } });
//   server.trustIn(home);  // a Chromium (the phone, a peer) run with HOME=home trusts it
//   server.tableRows('active_watchers');  // a presence table's rows as the server holds them
//   await server.restart(); await server.stop();

const { spawn, execFile, execFileSync } = require('node:child_process');
const { sipExchange } = require('./sip_socket');
const { inNamespace } = require('../net/namespace');
const { parseDbText } = require('./db_text');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');

const SIP_DIR = path.resolve(__dirname, '../../sip');
const running = new Set(); // child processes to end if this process goes away

function killAll() {
  for (const child of running) {
    try {
      process.kill(-child.pid, 'SIGKILL'); // its whole process group
    } catch {}
  }
  running.clear();
}
process.on('exit', killAll);
// A test process stopped by a signal still runs its exit handlers.
for (const [signal, number] of [['SIGINT', 2], ['SIGTERM', 15], ['SIGHUP', 1]]) {
  process.once(signal, () => process.exit(128 + number));
}

// The CA and the server certificate, made once per test process (or kept in
// ZX_SIP_CERT_DIR when set, to share them between test files of one run).
let certDir = null;
function certificates() {
  if (!certDir) {
    const shared = process.env.ZX_SIP_CERT_DIR;
    certDir = shared || fs.mkdtempSync(path.join(os.tmpdir(), 'zx-sip-certs-'));
    if (!shared) process.on('exit', () => fs.rmSync(certDir, { recursive: true, force: true }));
    execFileSync(path.join(SIP_DIR, 'make-certs.sh'), [certDir], { stdio: ['ignore', 'ignore', 'inherit'] });
  }
  return {
    dir: certDir,
    caFile: path.join(certDir, 'ca.pem'),
    certFile: path.join(certDir, 'server.pem'),
    keyFile: path.join(certDir, 'server.key'),
    spki: fs.readFileSync(path.join(certDir, 'spki.txt'), 'utf8').trim(),
  };
}

// Makes Chromium run with HOME=home trust the CA (NSS store home/.pki/nssdb).
function trustCa(home, caFile) {
  execFileSync(path.join(SIP_DIR, 'trust-ca.sh'), [home, caFile], { stdio: ['ignore', 'ignore', 'inherit'] });
}

function optionsRequest(port) {
  const branch = 'z9hG4bK' + crypto.randomBytes(6).toString('hex');
  return `OPTIONS sip:127.0.0.1:${port};transport=ws SIP/2.0\r\n`
    + `Via: SIP/2.0/WSS probe.invalid;branch=${branch}\r\nMax-Forwards: 70\r\n`
    + `From: <sip:probe@127.0.0.1>;tag=${crypto.randomBytes(4).toString('hex')}\r\n`
    + `To: <sip:127.0.0.1:${port}>\r\nCall-ID: ${crypto.randomBytes(8).toString('hex')}\r\n`
    + 'CSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n';
}

// Resolves once Kamailio is ready, decided by the same script that the local
// deployment's service uses (sip/await-kamailio.sh: alive, and TLS answers
// on 127.0.0.1:port of the namespace `netns`, or of this one).
function awaitReady(pid, port, logFile, netns) {
  const [file, args] = inNamespace(netns, path.join(SIP_DIR, 'await-kamailio.sh'),
    [String(pid), String(port), logFile]);
  return new Promise((resolve, reject) => {
    execFile(file, args, (err, _stdout, stderr) => (err ? reject(new Error(stderr.trim() || err.message)) : resolve()));
  });
}

/**
 * Starts Kamailio on 127.0.0.1:port (wss, path /ws) with the given accounts.
 * dir: folder for its runtime files and log (default: a new temp folder,
 * removed on stop).  netns: the network namespace to run in, where it
 * listens on `address` and 127.0.0.1:port must lead there (the network
 * rig's).  gruu: whether registrations get a GRUU (as the local service's
 * do), else in-dialog requests follow the connection a dialog last came
 * through.  Resolves when it is ready (see awaitReady).
 */
async function startSipServer({ port, accounts, dir, netns = null, address = '127.0.0.1', gruu = true } = {}) {
  if (!port) throw new Error('startSipServer: port is required');
  const certs = certificates();
  const ownDir = !dir;
  const runDir = dir || fs.mkdtempSync(path.join(os.tmpdir(), 'zx-sip-run-'));
  fs.mkdirSync(runDir, { recursive: true });
  for (const [user, password] of Object.entries(accounts || {})) {
    if (!/^\S+$/.test(user) || !/^\S+$/.test(String(password))) {
      throw new Error(`startSipServer: account ${JSON.stringify(user)}: user and password must be non-empty, without blanks`);
    }
  }
  const accountsFile = path.join(runDir, 'accounts');
  fs.writeFileSync(accountsFile, Object.entries(accounts || {})
    .map(([user, password]) => `${user} ${password}\n`).join(''), { mode: 0o600 });
  const logFile = path.join(runDir, 'kamailio.log');
  const kamailioDir = path.join(runDir, 'run'); // run-kamailio.sh's RUNTIME_DIR
  const ctlSocket = path.join(kamailioDir, 'kamailio_ctl');
  const caPem = fs.readFileSync(certs.caFile, 'utf8');
  let child = null;
  let exited = null;

  async function start() {
    const log = fs.openSync(logFile, 'a');
    // `ip netns exec` execs the script, which execs Kamailio: one pid throughout.
    const [file, args] = inNamespace(netns, path.join(SIP_DIR, 'run-kamailio.sh'),
      [String(port), certs.certFile, certs.keyFile, accountsFile, kamailioDir, address]);
    child = spawn(file, args, {
      stdio: ['ignore', log, log], detached: true, env: { ...process.env, ZX_SIP_GRUU: gruu ? 'yes' : 'no' },
    });
    fs.closeSync(log);
    running.add(child);
    const proc = child;
    exited = new Promise((resolve) => proc.once('exit', () => {
      running.delete(proc);
      resolve();
    }));
    try {
      await awaitReady(proc.pid, port, logFile, netns);
    } catch (e) {
      await stop();
      throw new Error(`Kamailio on port ${port}: ${e.message}`);
    }
  }

  async function stop() {
    const proc = child;
    if (!proc) return;
    child = null;
    if (proc.exitCode === null && proc.signalCode === null) {
      try { process.kill(proc.pid, 'SIGTERM'); } catch {}
      const timer = setTimeout(() => {
        try { process.kill(-proc.pid, 'SIGKILL'); } catch {}
      }, 3000);
      await exited;
      clearTimeout(timer);
    }
    // Kamailio's workers end with their parent; make sure of it.
    try { process.kill(-proc.pid, 'SIGKILL'); } catch {}
  }

  await start();
  return {
    wssUrl: `wss://127.0.0.1:${port}/ws`,
    domain: '127.0.0.1',
    port,
    caPem,
    caFile: certs.caFile,
    spki: certs.spki,
    logFile,
    /** Its control socket (kamcmd -s unix:…), which sip/set-mailbox.sh takes as ZX_SIP_CTL. */
    ctlSocket,
    /** The rows of one of its db_text tables as it holds them now (written out to the file first). */
    tableRows(table) {
      execFileSync('kamcmd', ['-s', `unix:${ctlSocket}`, 'db_text.dump'], { stdio: ['ignore', 'ignore', 'pipe'] });
      return parseDbText(fs.readFileSync(path.join(kamailioDir, 'db', table), 'utf8'));
    },
    trustIn(home) {
      trustCa(home, certs.caFile);
    },
    /** One OPTIONS over a new WebSocket: the reply's status line. */
    async probe() {
      const reply = await sipExchange(port, caPem, optionsRequest(port));
      return reply.split('\r\n')[0];
    },
    async stop() {
      await stop();
      if (ownDir) fs.rmSync(runDir, { recursive: true, force: true });
    },
    async restart() {
      await stop();
      await start();
    },
  };
}

module.exports = { startSipServer, certificates, trustCa };
