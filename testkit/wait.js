'use strict';
// The one wait of the end-to-end tests: polls a condition until it holds or
// a deadline passes.  Tests wait on signals (an event, a row, a screen),
// never for a fixed time; a check that something did not happen first waits
// for a later signal that proves the moment has passed.

/**
 * Polls fn() until it answers a truthy value, which is resolved; throws
 * "<what> not met within <timeoutMs> ms" with the last answer otherwise.
 */
async function waitUntil(fn, { timeoutMs = 10000, intervalMs = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await deadline(fn(), Math.max(end - Date.now(), 0) + CHECK_GRACE_MS,
      `${what} not met within ${timeoutMs} ms (its check did not answer)`);
    if (last) return last;
    if (Date.now() > end) throw new Error(`${what} not met within ${timeoutMs} ms (last: ${JSON.stringify(last)})`);
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}

// A check that never answers (a probe whose connection hangs, a call into a
// page that stopped) would hold the wait past its deadline, and the test until
// its time limit, saying nothing of where: it gets a little longer than the
// time left, then fails the wait by name.
const CHECK_GRACE_MS = 5000;

/**
 * Resolves what `pending` resolves, or rejects with Error(message) once
 * `limitMs` have passed (`message` may be a function, asked then).
 */
function deadline(pending, limitMs, message) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(typeof message === 'function' ? message() : message)), limitMs);
  });
  return Promise.race([pending, late]).finally(() => clearTimeout(timer));
}

/**
 * Resolves what `pending` resolves (a step that has no deadline of its own,
 * such as a browser's start); throws "<what> did not finish within
 * <timeoutMs> ms" when it takes longer.
 */
function within(pending, { timeoutMs, what }) {
  return deadline(pending, timeoutMs, `${what} did not finish within ${timeoutMs} ms`);
}

module.exports = { waitUntil, within, deadline };
