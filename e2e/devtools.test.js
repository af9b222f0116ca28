// A release build offers no developer tools, whichever way a caller asks for
// them: the program's command line (also beside --background), after
// --webEngineArgs, the web engine's flags variable or its remote-debugging
// variable.  The automation build, asked the way the tests ask it, shows that
// the check finds an endpoint.
'use strict';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { APP, appEnv, freePort, makeHome, dataFolder } = require('../testkit/app/app');
const { waitUntil } = require('../testkit/wait');

const RELEASE_APP = process.env.ZX_RELEASE_APP || path.join(path.dirname(APP), 'zirvex-phone-release');

// The process and all its descendants (the web engine's helper processes).
function processTree(root) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const tree = [];
  for (const queue = [root]; queue.length; ) {
    const pid = queue.shift();
    tree.push(pid);
    queue.push(...(children.get(pid) || []));
  }
  return tree;
}

// The TCP ports the process tree listens on, IPv4 and IPv6.
function listeningPorts(root) {
  const inodes = new Set();
  for (const pid of processTree(root)) {
    try {
      for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
        const target = fs.readlinkSync(`/proc/${pid}/fd/${fd}`, { encoding: 'utf8' });
        const socket = /^socket:\[(\d+)\]$/.exec(target);
        if (socket) inodes.add(socket[1]);
      }
    } catch {
      // gone meanwhile
    }
  }
  const ports = [];
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    for (const line of fs.readFileSync(table, 'utf8').split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields.length > 9 && fields[3] === '0A' && inodes.has(fields[9]))
        ports.push(parseInt(fields[1].split(':')[1], 16));
    }
  }
  return ports;
}

function refusesConnections(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('connect', () => {
      socket.destroy();
      resolve(false);
    });
    socket.on('error', () => resolve(true));
  });
}

// Starts a build with a saved account in the older form of creds.json and
// waits until the page's boot has loaded it: the load moves the password into
// the credential store and rewrites the file, which shows the page has run.
async function startBooted(program, { env = {}, args = [] } = {}) {
  const home = makeHome();
  const data = dataFolder(home);
  fs.mkdirSync(data, { recursive: true, mode: 0o700 });
  const creds = path.join(data, 'creds.json');
  fs.writeFileSync(creds, JSON.stringify({ domain: '127.0.0.1', extension: '1001', password: 'older-form' }));
  // A null value leaves the variable out.
  const environment = Object.fromEntries(Object.entries(appEnv(home, env)).filter(([, value]) => value !== null));
  const child = spawn(program, args, { env: environment, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const stop = async () => {
    child.kill('SIGKILL');
    await exited;
  };
  try {
    await waitUntil(() => child.exitCode === null && !fs.readFileSync(creds, 'utf8').includes('older-form'), {
      what: `the page of ${path.basename(program)} to boot (stderr: ${stderr})`,
      timeoutMs: 30000,
    });
  } catch (e) {
    await stop();
    throw e;
  }
  return { child, stop };
}

describe('developer tools', () => {
  test('the automation build opens its endpoint, and the check finds it', async () => {
    const port = await freePort();
    const app = await startBooted(APP, { env: { ZX_DEVTOOLS_PORT: String(port) } });
    try {
      assert.ok(listeningPorts(app.child.pid).includes(port));
      assert.equal(await refusesConnections(port), false);
    } finally {
      await app.stop();
    }
  });

  test('a release build opens none, whichever switch it is given', async () => {
    const port = await freePort();
    // The engine reads the command line only while its flags variable is unset.
    const noFlags = { QTWEBENGINE_CHROMIUM_FLAGS: null };
    const asks = [
      { name: 'the command line', args: [`--remote-debugging-port=${port}`], env: noFlags },
      { name: '--webEngineArgs', args: ['--webEngineArgs', `--remote-debugging-port=${port}`], env: noFlags },
      { name: 'beside --background', args: ['--background', `--remote-debugging-port=${port}`], env: noFlags },
      { name: 'the flags variable', env: { QTWEBENGINE_CHROMIUM_FLAGS: `--remote-debugging-port=${port}` } },
      { name: 'the remote-debugging variable', env: { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` } },
    ];
    for (const ask of asks) {
      const app = await startBooted(RELEASE_APP, ask);
      try {
        assert.deepEqual(listeningPorts(app.child.pid), [], ask.name);
        assert.equal(await refusesConnections(port), true, ask.name);
      } finally {
        await app.stop();
      }
    }
  });
});
