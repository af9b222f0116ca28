// Host figures, side by side in one run: the start-up breakdown (the host's
// "startup" records and the page's own timing) and idle memory against a bare
// web view loading a blank page, and the bridge's round trip and throughput.
// Prints figures; never fails on them.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { APP, makeHome, freePort, appEnv, sleep } = require('../testkit/app/app');
const { descendants, pssKiB } = require('./process_memory');

const BARE = process.env.ZX_BARE_WEBVIEW || path.join(path.dirname(APP), 'bench', 'bare_webview');
const RUNS = Number(process.env.ZX_BENCH_RUNS || 5);
// ZX_BENCH_STORED_BARE=1 adds the bare web view with a persistent profile, as
// the phone's, to tell the storage's share of start-up from the page's.
const STORED_BARE = Boolean(process.env.ZX_BENCH_STORED_BARE);
// ZX_BENCH_TEXT_BARE=1 adds the bare web view painting one line of text, to
// tell what a first text paint costs on its own from what the page costs.
const TEXT_BARE = Boolean(process.env.ZX_BENCH_TEXT_BARE);
const TEXT_PAGE = 'data:text/html,<!doctype html><title>text</title><p style="font:15px sans-serif">Zirvex Phone</p>';

// Starts a program with the DevTools endpoint and its start-up records on
// standard error, and connects to its page.
async function launch(program, pageFilter, extraEnv = {}) {
  const port = await freePort();
  const env = appEnv(makeHome(), {
    ZX_DEVTOOLS_PORT: String(port),
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    ZX_LOG: 'startup=debug',
    ZX_LOG_STYLE: 'never',
    ...extraEnv,
  });
  const started = Date.now();
  const child = spawn(program, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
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
  // Waits for the engine's helper processes too, so that the next launch
  // does not share the processors with a process tree that is still ending.
  const stop = async () => {
    const tree = descendants(child.pid);
    browser.disconnect();
    child.kill('SIGTERM');
    await new Promise((r) => child.on('exit', r));
    const deadline = Date.now() + 5000;
    while (Date.now() < deadline && tree.some((pid) => fs.existsSync(`/proc/${pid}`))) await sleep(20);
  };
  return { child, page, started, stop, stderr: () => stderr };
}

// The host's records: "milestone <what> at <ms>" and, for each page file,
// "served <path> (<bytes> bytes) in <ms> ms at <ms>".
function hostRecords(text, started) {
  const at = {};
  const served = [];
  for (const line of text.split('\n')) {
    let m = line.match(/milestone (\S+) at ([\d.]+)/);
    if (m && !(m[1] in at)) at[m[1]] = Number(m[2]) - started;
    m = line.match(/served (\S+) \((\d+) bytes\) in ([\d.]+) ms at ([\d.]+)/);
    if (m) served.push({ path: m[1], bytes: Number(m[2]), ms: Number(m[3]), at: Number(m[4]) - started });
  }
  if (served.length) {
    at['first-request'] = served[0].at;
    at['last-file-served'] = Math.max(...served.map((f) => f.at + f.ms));
  }
  return { at, served };
}

// The page's own clock: DOMContentLoaded, load, and the first paint with
// content (the login or dialpad screen filled by its module), as Unix ms.
async function pageMilestones(page) {
  return page.evaluate(() => {
    const t = performance.timing;
    const origin = performance.timeOrigin;
    const paint = Object.fromEntries(performance.getEntriesByType('paint').map((e) => [e.name, origin + e.startTime]));
    const mark = (name) => {
      const entry = performance.getEntriesByName(name)[0];
      return entry ? origin + entry.startTime : undefined;
    };
    const shown = [...document.querySelectorAll('.screen')].find((s) => !s.classList.contains('hidden') && s.childElementCount);
    return {
      'dom-content-loaded': t.domContentLoadedEventEnd,
      load: t.loadEventEnd,
      'first-paint': paint['first-paint'],
      'first-screen': paint['first-contentful-paint'],
      'page-modules-start': mark('zx:page-modules-start'),
      'page-modules-ran': mark('zx:page-modules-ran'),
      'sip-library-asked': mark('zx:sip-library-requested'),
      'sip-library-ready': mark('zx:sip-library-ready'),
      screen: shown ? shown.id : null,
    };
  });
}

const MILESTONES = [
  'main', 'application', 'web-engine', 'web-view', 'window-shown', 'setup-done', 'first-request', 'last-file-served',
  'page-modules-start', 'page-modules-ran', 'dom-content-loaded', 'load', 'first-paint', 'first-screen',
  'sip-library-asked', 'sip-library-ready',
];

// Start-up milestones (ms after the process was started), the page files
// served, and the idle memory after the load.  `waitFor` is 'phone' (the
// first screen and the SIP library), 'paint' (a first contentful paint) or
// nothing.
async function measure(program, pageFilter, waitFor, extraEnv) {
  const run = await launch(program, pageFilter, extraEnv);
  await run.page.waitForFunction(() => performance.timing.loadEventEnd > 0);
  // The phone's idle state includes the SIP library, which loads after the first screen.
  if (waitFor)
    await run.page
      .waitForFunction((library) => performance.getEntriesByType('paint').some((e) => e.name === 'first-contentful-paint')
        && (!library || performance.getEntriesByName('zx:sip-library-ready').length > 0), { timeout: 10000 }, waitFor === 'phone')
      .catch(() => {});
  const inPage = await pageMilestones(run.page);
  await sleep(3000);
  const pss = pssKiB(run.child.pid);
  await run.stop();
  const host = hostRecords(run.stderr(), run.started);
  const at = { ...host.at };
  for (const name of ['page-modules-start', 'page-modules-ran', 'dom-content-loaded', 'load', 'first-paint', 'first-screen', 'sip-library-asked', 'sip-library-ready'])
    if (inPage[name]) at[name] = inPage[name] - run.started;
  return {
    at,
    files: host.served.length,
    servedMs: host.served.reduce((sum, f) => sum + f.ms, 0),
    servedBytes: host.served.reduce((sum, f) => sum + f.bytes, 0),
    served: host.served,
    screen: inPage.screen,
    startMs: at.load,
    firstScreenMs: at['first-screen'],
    pssMiB: pss.total / 1024,
    pssByKind: pss.byKind,
  };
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

function cell(value, digits = 0) {
  return value === undefined || Number.isNaN(value) ? '-' : value.toFixed(digits);
}

function printBreakdown(phone, bare, stored) {
  const pick = (runs, name) => {
    const values = runs.map((r) => r.at[name]).filter((v) => v !== undefined);
    return values.length ? median(values) : undefined;
  };
  console.log(`start-up breakdown, ms after the process was started (median of ${phone.length}):`);
  const extra = stored.length ? ` ${'bare, stored'.padStart(13)}` : '';
  console.log(`  ${'milestone'.padEnd(20)} ${'phone'.padStart(7)} ${'bare'.padStart(7)}${extra}`);
  for (const name of MILESTONES) {
    const more = stored.length ? ` ${cell(pick(stored, name)).padStart(13)}` : '';
    console.log(`  ${name.padEnd(20)} ${cell(pick(phone, name)).padStart(7)} ${cell(pick(bare, name)).padStart(7)}${more}`);
  }
  console.log(
    `  page files served: ${median(phone.map((r) => r.files))} files, ` +
      `${cell(median(phone.map((r) => r.servedBytes)) / 1024, 1)} KiB, ` +
      `${cell(median(phone.map((r) => r.servedMs)), 2)} ms in the scheme handler in all`,
  );
  console.log(`  first screen: ${[...new Set(phone.map((r) => r.screen))].join(', ')}`);
  // ZX_BENCH_FILES=1: each page file of the last run, when asked and how long it took.
  if (process.env.ZX_BENCH_FILES)
    for (const f of phone[phone.length - 1].served)
      console.log(`    ${f.path.padEnd(32)} at ${f.at.toFixed(0).padStart(5)} ms, ${f.ms.toFixed(2)} ms, ${f.bytes} bytes`);
}

function printMemorySplit(phone, bare) {
  const kinds = [...new Set([...phone, ...bare].flatMap((r) => Object.keys(r.pssByKind)))].sort();
  const mib = (runs, kind) => median(runs.map((r) => (r.pssByKind[kind] || 0) / 1024));
  console.log(`idle memory by process, PSS in MiB (median of ${phone.length}):`);
  console.log(`  ${'process'.padEnd(28)} ${'phone'.padStart(7)} ${'bare'.padStart(7)}`);
  for (const kind of kinds) console.log(`  ${kind.padEnd(28)} ${cell(mib(phone, kind), 1).padStart(7)} ${cell(mib(bare, kind), 1).padStart(7)}`);
}

module.exports = { measure, median };

if (require.main === module)
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });

async function main() {
  const phone = [];
  const bare = [];
  const stored = [];
  const text = [];
  for (let i = 0; i < RUNS; i++) {
    bare.push(await measure(BARE, (url) => url === 'about:blank', null));
    if (STORED_BARE) stored.push(await measure(BARE, (url) => url === 'about:blank', null, { ZX_BARE_STORAGE: makeHome() }));
    if (TEXT_BARE) text.push(await measure(BARE, (url) => url.startsWith('data:'), 'paint', { ZX_BARE_URL: TEXT_PAGE }));
    phone.push(await measure(APP, (url) => url.startsWith('zxapp://'), 'phone'));
  }
  printBreakdown(phone, bare, stored);
  const p = { start: median(phone.map((r) => r.startMs)), pss: median(phone.map((r) => r.pssMiB)) };
  const b = { start: median(bare.map((r) => r.startMs)), pss: median(bare.map((r) => r.pssMiB)) };
  const screen = median(phone.map((r) => r.firstScreenMs));
  console.log(`start-up to the first screen painted (median of ${RUNS}): phone ${screen.toFixed(0)} ms, bare web view's load ${b.start.toFixed(0)} ms, ratio ${(screen / b.start).toFixed(2)} (target <= 1.15)`);
  console.log(`start-up to load event (median of ${RUNS}): phone ${p.start.toFixed(0)} ms, bare web view ${b.start.toFixed(0)} ms, ratio ${(p.start / b.start).toFixed(2)}`);
  if (TEXT_BARE) {
    const painted = median(text.map((r) => r.firstScreenMs));
    const loaded = median(text.map((r) => r.startMs));
    console.log(`bare web view painting one line of text (median of ${RUNS}): load ${loaded.toFixed(0)} ms, first contentful paint ${painted.toFixed(0)} ms, ratio to the blank load ${(painted / b.start).toFixed(2)}`);
  }
  printMemorySplit(phone, bare);
  console.log(`idle memory, PSS of the process tree: phone ${p.pss.toFixed(1)} MiB, bare web view ${b.pss.toFixed(1)} MiB, ratio ${(p.pss / b.pss).toFixed(2)} (target <= 1.10)`);
  // ZX_BENCH_STARTUP_ONLY=1 stops here, for quick start-up comparisons.
  if (process.env.ZX_BENCH_STARTUP_ONLY) return;
  const bridge = await bridgeFigures();
  console.log(`bridge round trip: median ${bridge.median.toFixed(3)} ms, p99 ${bridge.p99.toFixed(3)} ms (target median <= 0.3 ms)`);
  console.log(`bridge throughput: ${Math.round(bridge.perSecond)} calls/s (target >= 5000)`);
}
