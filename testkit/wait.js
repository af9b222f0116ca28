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
    last = await fn();
    if (last) return last;
    if (Date.now() > end) throw new Error(`${what} not met within ${timeoutMs} ms (last: ${JSON.stringify(last)})`);
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}

module.exports = { waitUntil };
