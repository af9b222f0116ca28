// Loaded into every test file's process by scripts/test.sh (node --require):
// each test and hook that sets no time limit of its own gets this one, so a
// stuck one fails under its own name.  Node 20's --test-timeout bounds only
// each file as a whole; suites keep no limit of their own here (theirs would
// bound the sum of their tests).  A test cut short is told to the test kit
// (cut_short.js), which ends the phones it still runs: the file goes on.
'use strict';

const { syncBuiltinESMExports } = require('node:module');
const nodeTest = require('node:test');
const cutShort = require('./cut_short');

// About four times the slowest test measured (a call through a broken
// network, 49 s): room for a loaded machine, far under CI's limit.
const LIMIT_MS = 240000;

// The runner's timer and ours start a moment apart.
const CLOCK_SLACK_MS = 100;

const isOptions = (a) => a !== null && typeof a === 'object';

// The test's body, telling when it is cut short: its signal is aborted as
// it ends whichever way, so only an end at its limit is told.  Of the same
// length, which tells the runner whether it takes a callback.
function telling(fn, limitMs) {
  const tell = (t) => {
    const start = Date.now();
    t.signal.addEventListener('abort', () => {
      if (Date.now() - start >= limitMs - CLOCK_SLACK_MS) cutShort.emit('test', t.name);
    });
  };
  if (fn.length >= 2) return function (t, done) { tell(t); return fn.call(this, t, done); };
  return function (t) { tell(t); return fn.call(this, t); };
}

// test([name][, options][, fn]) with the limit in its options.
function testArgs(args) {
  let at = args.findIndex(isOptions);
  if (at === -1) {
    const fnAt = args.findIndex((a) => typeof a === 'function');
    at = fnAt === -1 ? args.length : fnAt;
    args = [...args.slice(0, at), {}, ...args.slice(at)];
  }
  const options = { timeout: LIMIT_MS, ...args[at] };
  return args.map((a, i) => (i === at ? options : typeof a === 'function' ? telling(a, options.timeout) : a));
}

// A hook's body, telling when it is cut short.  A suite's hook sees the
// suite's signal, which does not say when the hook ends, so a timer of its
// own tells a moment before the runner's limit.  It is the real timer even
// where a hook turns mock timers on or off, and keeps no process alive.
const { setTimeout: realSetTimeout, clearTimeout: realClearTimeout } = globalThis;
function tellingHook(kind, fn, limitMs) {
  const tell = (t) => (Number.isFinite(limitMs) && limitMs < 2 ** 31
    ? realSetTimeout(() => cutShort.emit('test', `the ${kind} hook of "${t ? t.name : 'the file'}"`),
      Math.max(limitMs - CLOCK_SLACK_MS, 0)).unref()
    : null);
  if (fn.length >= 2) {
    return function (t, done) {
      const timer = tell(t);
      return fn.call(this, t, (...a) => { realClearTimeout(timer); done(...a); });
    };
  }
  return async function (t) {
    const timer = tell(t);
    try {
      return await fn.call(this, t);
    } finally {
      realClearTimeout(timer);
    }
  };
}

// before(fn[, options]) and its kin.
const hookArgs = (kind) => ([fn, options, ...rest]) => {
  const limited = { timeout: LIMIT_MS, ...options };
  return [typeof fn === 'function' ? tellingHook(kind, fn, limited.timeout) : fn, limited, ...rest];
};

function limited(original, withLimit) {
  const wrapped = (...args) => original(...withLimit(args));
  return Object.assign(wrapped, original);
}

const limitedTest = limited(nodeTest.test, testArgs);
nodeTest.test = limitedTest;
nodeTest.it = limitedTest;
for (const hook of ['before', 'after', 'beforeEach', 'afterEach']) nodeTest[hook] = limited(nodeTest[hook], hookArgs(hook));
// The page's rule tests import node:test as a module: its named exports
// take the limited ones.
syncBuiltinESMExports();

module.exports = { LIMIT_MS };
