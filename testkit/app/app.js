// Starts the real phone (automation build, headless) with a fresh HOME and
// connects puppeteer-core to its web view over the DevTools endpoint.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { watchHost, answers, hangReport, ANSWER_LIMIT_MS } = require('./host_watch');
const cutShort = require('../cut_short');
const { removeAtExit } = require('../temp_folders');
const { deadline } = require('../wait');

const ROOT = path.resolve(__dirname, '..', '..');
const APP = process.env.ZX_APP || path.join(ROOT, 'build-e2e', 'zirvex-phone');

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function makeHome() {
  return removeAtExit(fs.mkdtempSync(path.join(os.tmpdir(), 'zx-home-')));
}

// Where the phone keeps its files under `home` (appEnv leaves XDG_DATA_HOME out).
function dataFolder(home) {
  return path.join(home, '.local', 'share', 'zirvex-phone');
}

// The longest a start may take: each of its steps has a limit of its own
// (the DevTools endpoint and the page 30 s, the host's first answer 20 s).
const START_LIMIT_MS = 90000;

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// Chromium switches for tests: fake capture devices (a test machine has no
// microphone or camera) unless a sound server stands for them, real host
// candidates, on loopback too unless told: the network rig's far ends are in
// another namespace, where the phone's loopback leads nowhere.
function chromiumFlags({ loopbackCandidates = true, fakeDevices = true } = {}) {
  return [
    ...(fakeDevices ? ['--use-fake-device-for-media-stream'] : []),
    ...(loopbackCandidates ? ['--allow-loopback-in-peer-connection'] : []),
    '--disable-features=WebRtcHideLocalIpsWithMdns',
  ].join(' ');
}

// Environment of a headless run: no display, no sandbox (tests run as root).
function appEnv(home, extra = {}) {
  const env = {
    ...process.env,
    HOME: home,
    QT_QPA_PLATFORM: 'offscreen',
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: chromiumFlags(),
  };
  delete env.XDG_DATA_HOME;
  delete env.ZX_LOG;
  return { ...env, ...extra };
}

// Runs the program to its end without connecting; for start-up failures.
function runToExit({ home = makeHome(), env = {}, args = [], timeoutMs = 30000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(APP, args, { env: appEnv(home, env), stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    child.stdout.resume();
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${APP} did not end within ${timeoutMs} ms; stderr:\n${stderr}`));
    }, timeoutMs);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stderr, home });
    });
  });
}

// `pid` and every process below it (the web engine's own processes).
function processTree(pid) {
  const parents = new Map(); // pid -> parent
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      // The parent is the second field after the command's closing bracket.
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {} // gone meanwhile
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) for (const [child, parent] of parents) if (parent === tree[i]) tree.push(child);
  return tree;
}

// Phones still running when their test is cut short by its time limit are
// reported (where each was) and ended, so that the file can go on; any left
// when the test's process ends end with it.
const running = new Map(); // child -> App
cutShort.on('test', (name) => running.forEach(async (app, child) => {
  const report = await hangReport(app, `the phone (pid ${child.pid}) was still running when the test "${name}" ` +
    'was cut short by its time limit');
  process.stderr.write(`${report}\n`);
  child.kill('SIGKILL');
}));
process.on('exit', () => running.forEach((app, child) => child.kill('SIGKILL')));

class App {
  constructor(child, home, port) {
    this.child = child;
    this.home = home;
    this.port = port;
    this.stderr = '';
    this.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    running.set(child, this);
    child.on('exit', () => {
      running.delete(child);
      if (this.watch) this.watch.stop();
    });
    child.stderr.on('data', (d) => (this.stderr += d));
    child.stdout.resume();
  }

  // Connects to a started phone; a phone that is still running but did not
  // come up (no page, no answer from its host) is stuck: the error and the
  // test's output say where, with its threads' stacks.
  async connect() {
    // Some of the steps below (puppeteer's own requests) wait for ever on a
    // host that does not answer: the start as a whole has a limit.
    const reaching = this.reach();
    reaching.catch(() => {});
    try {
      await deadline(reaching, START_LIMIT_MS, `the phone (pid ${this.child.pid}) did not come up within ` +
        `${START_LIMIT_MS} ms`);
    } catch (e) {
      if (this.child.exitCode !== null || this.child.signalCode !== null) throw e;
      const report = await hangReport(this, e.message);
      process.stderr.write(`${report}\n`);
      throw new Error(report);
    }
    this.watch = watchHost(this, (report) => this.hung(report));
    return this;
  }

  async reach() {
    const deadline = Date.now() + 30000;
    for (;;) {
      try {
        this.browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${this.port}`, defaultViewport: null });
        break;
      } catch (e) {
        if (Date.now() > deadline || this.child.exitCode !== null)
          throw new Error(
            `cannot reach the phone's DevTools endpoint: ${e.message} ` +
              `(exit code ${this.child.exitCode}, signal ${this.child.signalCode})\n${this.stderr}`,
          );
        await sleep(100);
      }
    }
    const target = await this.browser
      .waitForTarget((t) => t.type() === 'page' && t.url().startsWith('zxapp://'), { timeout: Math.max(1, deadline - Date.now()) })
      .catch((e) => {
        throw new Error(`the phone shows no page: ${e.message}`);
      });
    this.page = await target.page();
    // Polled on a timer: the page of a window started hidden (--background)
    // runs no animation frames.
    await this.page.waitForFunction(() => document.readyState === 'complete', { timeout: 30000, polling: 100 });
    // A start is done once the host answers its bridge; from then on it is
    // watched until stopped.
    if (!(await answers(this.page)))
      throw new Error(`the phone (pid ${this.child.pid}) did not answer its bridge within ${ANSWER_LIMIT_MS} ms ` +
        "of its page's load");
  }

  // The host stopped answering: the report goes to the test's output and
  // the phone is ended, so that whatever the test awaits from it fails now.
  hung(report) {
    this.hangReport = report;
    process.stderr.write(`${report}\n`);
    this.child.kill('SIGKILL');
  }

  // The exit status once the program has ended by itself; throws when it
  // has not within `timeoutMs`.
  ended(timeoutMs) {
    return deadline(this.exited, timeoutMs, () => `the phone did not end within ${timeoutMs} ms\n${this.stderr}`);
  }

  // Ends the program the way a user's session would (SIGTERM), and waits.
  async stop(signal = 'SIGTERM') {
    if (this.watch) this.watch.stop();
    if (this.browser) this.browser.disconnect();
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill(signal);
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 20000);
    const result = await this.exited;
    clearTimeout(timer);
    return result;
  }
}

// Starts the phone; `home` may be reused to see what a previous run left;
// `program` runs another build than the one under test (ZX_APP).
async function startApp({ home = makeHome(), env = {}, args = [], program = APP } = {}) {
  const port = await freePort();
  const child = spawn(program, args, {
    env: appEnv(home, { ZX_DEVTOOLS_PORT: String(port), ...env }),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const app = new App(child, home, port);
  try {
    return await app.connect();
  } catch (e) {
    await app.stop('SIGKILL');
    throw e;
  }
}

module.exports = { APP, ROOT, startApp, runToExit, makeHome, dataFolder, freePort, sleep, appEnv, processTree, chromiumFlags };
