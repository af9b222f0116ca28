// Loaded into every test file's process by scripts/test.sh (node --require):
// each test and hook that sets no time limit of its own gets this one, so a
// stuck one fails under its own name.  Node 20's --test-timeout bounds only
// each file as a whole; suites keep no limit of their own here (theirs would
// bound the sum of their tests).
'use strict';

const nodeTest = require('node:test');

// About four times the slowest test measured (a call through a broken
// network, 49 s): room for a loaded machine, far under CI's limit.
const LIMIT_MS = 240000;

const isOptions = (a) => a !== null && typeof a === 'object';

// test([name][, options][, fn]) with the limit in its options.
function testArgs(args) {
  const at = args.findIndex(isOptions);
  if (at !== -1) return args.map((a, i) => (i === at && a.timeout === undefined ? { ...a, timeout: LIMIT_MS } : a));
  const fnAt = args.findIndex((a) => typeof a === 'function');
  const options = { timeout: LIMIT_MS };
  return fnAt === -1 ? [...args, options] : [...args.slice(0, fnAt), options, ...args.slice(fnAt)];
}

// before(fn[, options]) and its kin.
const hookArgs = ([fn, options, ...rest]) => [fn, { timeout: LIMIT_MS, ...options }, ...rest];

function limited(original, withLimit) {
  const wrapped = (...args) => original(...withLimit(args));
  return Object.assign(wrapped, original);
}

const limitedTest = limited(nodeTest.test, testArgs);
nodeTest.test = limitedTest;
nodeTest.it = limitedTest;
for (const hook of ['before', 'after', 'beforeEach', 'afterEach']) nodeTest[hook] = limited(nodeTest[hook], hookArgs);

module.exports = { LIMIT_MS };
