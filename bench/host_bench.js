// Host figures, side by side in one run: start-up to the start page's load
// event and idle memory against a bare web view loading a blank page, and the
// bridge's round trip and throughput.  Prints figures; never fails on them.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { APP, makeHome, freePort, appEnv, sleep } = require('../e2e/support/app');

const BARE = process.env.ZX_BARE_WEBVIEW || path.join(path.dirname(APP), 'bench', 'bare_webview');
const RUNS = Number(process.env.ZX_BENCH_RUNS || 5);

function descendants(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) {
    const children = `/proc/${all[i]}/task/${all[i]}/children`;
    if (fs.existsSync(children))
      for (const c of fs.readFileSync(children, 'utf8').split(/\s+/).filter(Boolean)) all.push(Number(c));
  }
  return all;
}

function pssKiB(pid) {
  let total = 0;
  for (const p of descendants(pid)) {
    try {
      const m = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) total += Number(m[1]);
    } catch {
      // a process that ended meanwhile
    }
  }
  return total;
}

// Starts a program with the DevTools endpoint and connects to its page.
async function launch(program, pageFilter) {
  const port = await freePort();
  const env = appEnv(makeHome(), { ZX_DEVTOOLS_PORT: String(port), QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` });
  const started = Date.now();
  const child = spawn(program, [], { env, stdio: 'ignore' });
  let browser;
  for (;;) {
    try {
      browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
      break;
    } catch {
      await sleep(20);
    }
  }
  let page;
  while (!page) {
    page = (await browser.pages()).find((p) => pageFilter(p.url()));
    if (!page) await sleep(20);
  }
  const stop = async () => {
    browser.disconnect();
    child.kill('SIGTERM');
    await new Promise((r) => child.on('exit', r));
  };
  return { child, page, started, stop };
}

// Start-up to the page's load event, and the idle memory after it.
async function measure(program, pageFilter) {
  const run = await launch(program, pageFilter);
  await run.page.waitForFunction(() => performance.timing.loadEventEnd > 0);
  const loaded = await run.page.evaluate(() => performance.timing.loadEventEnd);
  await sleep(3000);
  const pss = pssKiB(run.child.pid);
  await run.stop();
  return { startMs: loaded - run.started, pssMiB: pss / 1024 };
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

async function bridgeFigures() {
  const run = await launch(APP, (url) => url.startsWith('zxapp://'));
  const page = run.page;
  await page.waitForFunction(() => document.readyState === 'complete' && window.ZXHost);
  const figures = await page.evaluate(async () => {
    const invoke = () => ZXHost.core.invoke('cmd_sync_system_contacts');
    for (let i = 0; i < 200; i++) await invoke();
    const times = [];
    for (let i = 0; i < 2000; i++) {
      const t = performance.now();
      await invoke();
      times.push(performance.now() - t);
    }
    times.sort((a, b) => a - b);
    const n = 10000;
    const t = performance.now();
    await Promise.all(Array.from({ length: n }, invoke));
    const seconds = (performance.now() - t) / 1000;
    return { median: times[times.length >> 1], p99: times[Math.floor(times.length * 0.99)], perSecond: n / seconds };
  });
  await run.stop();
  return figures;
}

(async () => {
  const phone = [];
  const bare = [];
  for (let i = 0; i < RUNS; i++) {
    bare.push(await measure(BARE, (url) => url === 'about:blank'));
    phone.push(await measure(APP, (url) => url.startsWith('zxapp://')));
  }
  const p = { start: median(phone.map((r) => r.startMs)), pss: median(phone.map((r) => r.pssMiB)) };
  const b = { start: median(bare.map((r) => r.startMs)), pss: median(bare.map((r) => r.pssMiB)) };
  console.log(`start-up to load event (median of ${RUNS}): phone ${p.start} ms, bare web view ${b.start} ms, ratio ${(p.start / b.start).toFixed(2)} (target <= 1.15)`);
  console.log(`idle memory, PSS of the process tree: phone ${p.pss.toFixed(1)} MiB, bare web view ${b.pss.toFixed(1)} MiB, ratio ${(p.pss / b.pss).toFixed(2)} (target <= 1.10)`);
  const bridge = await bridgeFigures();
  console.log(`bridge round trip: median ${bridge.median.toFixed(3)} ms, p99 ${bridge.p99.toFixed(3)} ms (target median <= 0.3 ms)`);
  console.log(`bridge throughput: ${Math.round(bridge.perSecond)} calls/s (target >= 5000)`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
