'use strict';
// The end-to-end tests' one wait: its deadline holds even when the check it
// polls never answers.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { waitUntil } = require('../testkit/wait');

test('a wait answers the first truthy value, and fails by name at its deadline', async () => {
  let n = 0;
  assert.equal(await waitUntil(() => (++n >= 3 ? 'ready' : ''), { intervalMs: 1 }), 'ready');
  await assert.rejects(waitUntil(() => false, { timeoutMs: 20, intervalMs: 1, what: 'the row' }),
    /^Error: the row not met within 20 ms \(last: false\)$/);
});

test('a check that never answers fails the wait soon after its deadline, by name', { timeout: 15000 }, async () => {
  await assert.rejects(waitUntil(() => new Promise(() => {}), { timeoutMs: 50, what: 'coturn listening' }),
    /coturn listening not met within 50 ms \(its check did not answer\)/);
});
