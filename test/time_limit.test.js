'use strict';
// The test kit's time limit: a test or hook cut short by it is told by name
// (the kit then reports and ends the phones it still runs); one that ends in
// time is not.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..');
// A runner started from a test would otherwise report to this one.
const runnerEnv = { ...process.env };
delete runnerEnv.NODE_TEST_CONTEXT;

test('a stuck test and a stuck set-up are told by name, nothing else is', { timeout: 60000 }, async () => {
  const out = await new Promise((resolve) => {
    execFile(process.execPath, ['--test', '--require', path.join(ROOT, 'testkit/time_limit.js'),
      path.join(__dirname, 'fixtures/stuck-tests.js')], { timeout: 50000, env: runnerEnv }, (_error, stdout) => resolve(stdout));
  });
  const told = out.split('\n').filter((line) => line.includes('told: ')).map((line) => line.replace(/^.*told: /, ''));
  assert.deepEqual(told.sort(), ['a test that hangs', 'the before hook of "a suite whose set-up hangs"']);
});
