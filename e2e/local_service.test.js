'use strict';
// The path a newcomer takes with the README: scripts/local-sip.sh starts the
// local SIP service, the echo extension and the TURN relay, a build of the local deployment
// signs in as 1001 and calls 9196, and stop and forget leave nothing behind.
// Runs the script itself, with its own HOME, on the local deployment's port.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFile, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { ROOT, makeHome } = require('../testkit/app/app');
const { withPhone } = require('../testkit/app/phone');
const { waitUntil } = require('../testkit/wait');
const { SOUND } = require('../testkit/audio_level');

const SCRIPT = path.join(ROOT, 'scripts', 'local-sip.sh');
const PORT = 7443; // deploy/local.cmake
const TURN_PORTS = [3478, 5349]; // deploy/local.cmake's ZX_TURN
// An automation build of the local deployment (scripts/test.sh builds it).
const LOCAL_APP = process.env.ZX_LOCAL_APP || path.join(ROOT, 'build-local-test', 'zirvex-phone');
const START_STOP_CYCLES = 10;

function account(user) {
  const line = fs.readFileSync(path.join(ROOT, 'sip', 'local-accounts'), 'utf8')
    .split('\n').find((l) => l.split(/\s+/)[0] === user);
  return line.trim().split(/\s+/)[1];
}

function localSip(home, command) {
  const env = { ...process.env, HOME: home };
  for (const name of ['XDG_STATE_HOME', 'ZX_SIP_STATE', 'ZX_SIP_PORT']) delete env[name];
  return new Promise((resolve) => {
    execFile('bash', [SCRIPT, command], { env, timeout: 120000 }, (err, stdout, stderr) => {
      resolve({ code: err ? (err.code ?? 'killed') : 0, stdout, stderr });
    });
  });
}

function stateDir(home) {
  return path.join(home, '.local', 'state', 'zirvex-phone-sip');
}

function pidsOf(home) {
  return ['kamailio.pid', 'echo.pid', 'turn.pid']
    .map((f) => path.join(stateDir(home), f))
    .filter((f) => fs.existsSync(f))
    .map((f) => Number(fs.readFileSync(f, 'utf8')));
}

// Processes that have not ended (ended but unreaped ones have) in the
// sessions these pids lead: each service runs as a session of its own.
function livingInSessions(sessionIds) {
  const living = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;
    }
    const [state, , , session] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (state !== 'Z' && sessionIds.includes(Number(session))) living.push(Number(entry));
  }
  return living;
}

function portAccepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

describe('the local deployment as the README runs it', () => {
  const home = makeHome();

  after(async () => {
    await localSip(home, 'forget');
    fs.rmSync(home, { recursive: true, force: true });
  });

  it(`starts and stops ${START_STOP_CYCLES} times in a row, each time ready and then gone`, async () => {
    for (let cycle = 1; cycle <= START_STOP_CYCLES; cycle++) {
      const start = await localSip(home, 'start');
      assert.equal(start.code, 0, `start ${cycle}: ${start.stderr}`);
      assert.match(start.stdout, /SIP service started on wss:\/\/127\.0\.0\.1:7443\/ws/);
      assert.match(start.stdout, /echo extension 9196 registered/);
      assert.match(start.stdout, /TURN relay started on 127\.0\.0\.1:3478 \(UDP, TCP\) and 5349 \(TLS\)/);
      const pids = pidsOf(home);
      assert.equal(pids.length, 3, `start ${cycle}: three pid files`);
      assert.equal((await localSip(home, 'status')).code, 0, `status after start ${cycle}`);

      const stop = await localSip(home, 'stop');
      assert.equal(stop.code, 0, `stop ${cycle}: ${stop.stderr}`);
      assert.deepEqual(livingInSessions(pids), [], `stop ${cycle} left processes`);
      assert.deepEqual(pidsOf(home), []);
      for (const port of [PORT, ...TURN_PORTS]) {
        assert.equal(await portAccepts(port), false, `stop ${cycle}: port ${port} still open`);
      }
      assert.notEqual((await localSip(home, 'status')).code, 0);
    }
  });

  it('refuses to start on a port another program holds, and starts nothing', async () => {
    const squatter = net.createServer().listen(PORT, '127.0.0.1');
    await new Promise((r) => squatter.once('listening', r));
    try {
      const start = await localSip(home, 'start');
      assert.notEqual(start.code, 0);
      assert.match(start.stderr, /port 7443 on 127\.0\.0\.1 is taken by another program/);
      assert.deepEqual(pidsOf(home), []);
    } finally {
      await new Promise((r) => squatter.close(r));
    }
  });

  describe('a first call', () => {
    before(async () => {
      const start = await localSip(home, 'start');
      assert.equal(start.code, 0, start.stderr);
    });

    it('signs in as 1001, calls 9196 and hears the echo; stop and forget clean up', async () => {
      await withPhone({ home, program: LOCAL_APP }, async (phone) => {
        await phone.signIn({ domain: '127.0.0.1', user: '1001', password: account('1001') });
        await phone.waitRegistered();

        await phone.dial('9196');
        await phone.waitForScreen('call');
        await phone.waitForText('#call-state-text', 'Connected', 20000);
        const level = await waitUntil(async () => {
          const l = await phone.audioLevel();
          return l > SOUND && l;
        }, { what: 'echoed audio at the page', timeoutMs: 20000 });
        assert.ok(level > SOUND, `echo level ${level}`);
        await phone.click('#call-hangup');
        await phone.waitForScreen('dialpad');
        assert.equal((await phone.stop()).code, 0);
      });

      const pids = pidsOf(home);
      assert.equal(fs.statSync(path.join(stateDir(home), 'turn-password')).mode & 0o777, 0o600, 'the relay password');
      assert.equal((await localSip(home, 'stop')).code, 0);
      assert.deepEqual(livingInSessions(pids), []);

      const forget = await localSip(home, 'forget');
      assert.equal(forget.code, 0, forget.stderr);
      assert.equal(fs.existsSync(stateDir(home)), false);
      const trusted = execFileSync('certutil', ['-L', '-d', `sql:${path.join(home, '.pki', 'nssdb')}`], { encoding: 'utf8' });
      assert.doesNotMatch(trusted, /zirvex/i, 'the local CA is still trusted');
    });
  });
});
