// Watches that a running phone's host still answers its bridge: a request
// the window's thread answers itself (the page's deep links), asked every
// few seconds.  A host that lets one wait past the limit is stuck for good
// (a deadlock, a loop): its threads' stacks (gdb) and its standard error are
// printed, the phone is killed so that whatever the test awaits fails at
// once, and the report is kept for the test's end to throw.
'use strict';

const { execFile } = require('node:child_process');
const fs = require('node:fs');
const { deadline } = require('../wait');

const PROBE_EVERY_MS = 2000;
// A healthy host answers within milliseconds, a loaded machine's within a
// second or two.
const ANSWER_LIMIT_MS = 20000;
const GDB_LIMIT_MS = 60000;

// The host asked through the page's bridge: resolves true once answered.
const askHost = (page) => page.evaluate(() => ZXHost.deepLink.getCurrent().then(() => true));

// 'T' or 't' in /proc: stopped on purpose (a test's sleep, a debugger), not stuck.
function stopped(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return /^[Tt]$/.test(stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3));
  } catch {
    return false;
  }
}

// Every thread's stack of process `pid`, as gdb prints them.
function threadStacks(pid) {
  return new Promise((resolve) => {
    const args = ['-p', String(pid), '-batch', '-ex', 'thread apply all bt'];
    execFile('gdb', args, { timeout: GDB_LIMIT_MS, maxBuffer: 64 << 20 }, (error, stdout, stderr) => {
      const stacks = stdout.split('\n').filter((line) => /^(Thread |#\d)/.test(line)).join('\n');
      resolve(stacks || `gdb showed no stacks (${error ? error.message : 'no threads'}): ${stderr}`);
    });
  });
}

// Resolves `true` if the host answers within `limitMs`, `false` if not;
// a page that went away or was replaced meanwhile counts as answered.
function answers(page, limitMs = ANSWER_LIMIT_MS) {
  return deadline(askHost(page).catch(() => true), limitMs, 'no answer').catch(() => false);
}

// The report of a stuck phone: what happened, its threads' stacks, its
// standard error so far.
async function hangReport(app, headline) {
  const stacks = await threadStacks(app.child.pid);
  return `${headline}\n== its threads\n${stacks}\n== its standard error\n${app.stderr}`;
}

// Watches `app` (an App with child, page and stderr) until stop(); on a
// hang calls onHang(report) once.
function watchHost(app, onHang, { everyMs = PROBE_EVERY_MS, limitMs = ANSWER_LIMIT_MS } = {}) {
  let timer = null;
  let ended = false;
  // The watch never keeps the test's process alive by itself.
  const next = () => { if (!ended) timer = setTimeout(probe, everyMs).unref(); };
  const probe = async () => {
    if (stopped(app.child.pid) || (await answers(app.page, limitMs)) || ended || stopped(app.child.pid)) return next();
    ended = true;
    onHang(await hangReport(app, `the phone (pid ${app.child.pid}) stopped answering its bridge for ${limitMs} ms`));
  };
  next();
  return {
    stop() {
      ended = true;
      clearTimeout(timer);
    },
  };
}

module.exports = { watchHost, answers, hangReport, ANSWER_LIMIT_MS };
