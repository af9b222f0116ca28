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

// Ours tells this much before the runner's limit: the phones are reported
// before the runner cancels what awaits them.
const CLOCK_SLACK_MS = 100;

const isOptions = (a) => a !== null && typeof a === 'object';

// test([name][, options][, fn]) with the limit in its options.
function testArgs(args) {
  let at = args.findIndex(isOptions);
  if (at === -1) {
    const fnAt = args.findIndex((a) => typeof a === 'function');
    at = fnAt === -1 ? args.length : fnAt;
    args = [...args.slice(0, at), {}, ...args.slice(at)];
  }
  const options = { timeout: LIMIT_MS, ...args[at] };
  const named = (t) => t.name;
  return args.map((a, i) => (i === at ? options : typeof a === 'function' ? telling(named, a, options.timeout) : a));
}

// A test's or hook's body, telling when it is cut short: a timer of its own
// tells a moment before the runner's limit (a suite's hook sees the suite's
// signal, which does not say when the hook ends).  It is the real timer even
// where the body turns mock timers on or off, and keeps no process alive.
// A body that takes a callback keeps taking one: the runner tells by its length.
const { setTimeout: realSetTimeout, clearTimeout: realClearTimeout } = globalThis;
function telling(label, fn, limitMs) {
  const tell = (t) => (Number.isFinite(limitMs) && limitMs < 2 ** 31
    ? realSetTimeout(() => cutShort.emit('test', label(t)), Math.max(limitMs - CLOCK_SLACK_MS, 0)).unref()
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
  const named = (t) => `the ${kind} hook of "${t ? t.name : 'the file'}"`;
  return [typeof fn === 'function' ? telling(named, fn, limited.timeout) : fn, limited, ...rest];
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
