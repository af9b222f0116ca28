'use strict';
// The TURN relay of the network cases: coturn (sip/run-coturn.sh, as the
// local service runs it) in the network rig's namespace B, on B's address,
// with the SIP server's certificate from the test CA the phone trusts.  It
// listens on the test deployment's relay ports (deploy/test.cmake: ZX_TURN),
// which the rig translates in A, with the deployment's user and the
// password the test build was made with, unless told another.
//
//   const relay = await startTurnServer({ net });              // the build's user and password
//   const wrong = await startTurnServer({ net, password: 'x' });  // the phone's is refused
//   const other = await startTurnServer({ net, user: 'u', password: 'p' });  // a portal's
//   relay.log(); await relay.stop();

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { APP } = require('../app/app');
const { certificates } = require('../sip/sip_server');
const { inNamespace } = require('./namespace');
const { waitUntil } = require('../wait');

const TURN_PORT = 13478; // turn:…?transport=udp and ?transport=tcp
const TURNS_PORT = 15349; // turns:
const TURN_USER = 'zirvex-test';
const SIP_DIR = path.resolve(__dirname, '../../sip');

/** The TURN password the test build was made with (deploy/test.cmake). */
function buildPassword() {
  if (process.env.ZX_TURN_PASSWORD) return process.env.ZX_TURN_PASSWORD;
  return fs.readFileSync(path.join(path.dirname(APP), 'deploy-test-certs', 'turn-password'), 'utf8').trim();
}

const running = new Set();
process.on('exit', () => {
  for (const child of running) {
    try {
      process.kill(child.pid, 'SIGKILL');
    } catch {}
  }
});

// Whether B's relay accepts a TCP connection on `port` (tried from B).
function listening(netns, address, port) {
  const [file, args] = inNamespace(netns, 'timeout', ['2', 'bash', '-c', `exec 3<>/dev/tcp/${address}/${port}`]);
  return new Promise((resolve) => {
    const probe = spawn(file, args, { stdio: 'ignore' });
    probe.once('exit', (code) => resolve(code === 0));
  });
}

async function startTurnServer({ net: rig, user = TURN_USER, password = buildPassword() }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zx-turn-'));
  const passwordFile = path.join(dir, 'password');
  fs.writeFileSync(passwordFile, `${password}\n`, { mode: 0o600 });
  const logFile = path.join(dir, 'turn.log');
  const log = fs.openSync(logFile, 'a');
  const certs = certificates();
  const [file, args] = inNamespace(rig.namespace, path.join(SIP_DIR, 'run-coturn.sh'), [
    rig.serverAddress, String(TURN_PORT), String(TURNS_PORT), certs.certFile, certs.keyFile, user,
    passwordFile, path.join(dir, 'run'),
  ]);
  const child = spawn(file, args, { stdio: ['ignore', log, log] });
  fs.closeSync(log);
  running.add(child);
  const exited = new Promise((resolve) => child.once('exit', () => {
    running.delete(child);
    resolve();
  }));
  const readLog = () => fs.readFileSync(logFile, 'utf8');
  async function stop() {
    if (running.has(child)) {
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
      await exited;
      clearTimeout(timer);
    }
    fs.rmSync(dir, { recursive: true, force: true });
  }
  try {
    await waitUntil(async () => {
      if (!running.has(child)) throw new Error(`coturn ended:\n${readLog()}`);
      return (await listening(rig.namespace, rig.serverAddress, TURN_PORT))
        && listening(rig.namespace, rig.serverAddress, TURNS_PORT);
    }, { what: 'coturn listening', timeoutMs: 15000 });
  } catch (e) {
    await stop();
    throw e;
  }
  return { log: readLog, stop };
}

module.exports = { startTurnServer, TURN_PORT, TURNS_PORT };
