// The page helpers' pure rules: escaping, initials, time formats, and
// coalesced rendering.
process.env.TZ = 'UTC';

import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  escapeHtml, initials, formatDuration, relativeDate, listTime, threadTime, unreadLabel, coalesced,
} from '../ui/js/common/helpers.js';

test('escapeHtml: the five characters, ampersand first', () => {
  const cases = [
    ['<b>1</b>', '&lt;b&gt;1&lt;/b&gt;'],
    ['a & b', 'a &amp; b'],
    ['&lt;', '&amp;lt;'],
    [`"x" 'y'`, '&quot;x&quot; &#39;y&#39;'],
    ['<img src=x onerror="alert(1)">', '&lt;img src=x onerror=&quot;alert(1)&quot;&gt;'],
    [103, '103'],
    [null, ''],
    [undefined, ''],
  ];
  for (const [input, expected] of cases) assert.equal(escapeHtml(input), expected, String(input));
});

test('initials', () => {
  const cases = [
    ['103', '10'], ['alice', 'AL'], ['', '#'], [null, '#'], ['?', '#'], ['<>', '#'],
    ['sip:bob@x', 'SI'], ['é1b', '1B'], ['7', '7'], ['\u{1F600}ab', 'AB'],
  ];
  for (const [peer, expected] of cases) assert.equal(initials(peer), expected, String(peer));
});

test('formatDuration', () => {
  const cases = [
    [undefined, '—'], [null, '—'], [0, '—'], [0.5, '—'], [-5, '—'], ['x', '—'],
    [1, '1s'], [45, '45s'], [59, '59s'], [60, '1m 0s'], [61, '1m 1s'], [3599, '59m 59s'], [3725, '62m 5s'],
  ];
  for (const [seconds, expected] of cases) assert.equal(formatDuration(seconds), expected, String(seconds));
});

test('relativeDate: against a fixed now', () => {
  const now = Date.UTC(2024, 2, 10, 12, 0, 0); // 10 Mar 2024 12:00 UTC
  const ago = (ms) => (now - ms) / 1000;
  const cases = [
    [ago(30e3), 'Just now'],
    [ago(59_999) , 'Just now'],
    [ago(-3600e3), 'Just now'], // in the future
    [ago(60e3), '1m ago'],
    [ago(5 * 60e3), '5m ago'],
    [ago(3599e3), '59m ago'],
    [ago(3600e3), '1h ago'],
    [ago(3 * 3600e3), '3h ago'],
    [ago(24 * 3600e3 - 1000), '23h ago'],
    [ago(24 * 3600e3), 'Yesterday'],
    [ago(30 * 3600e3), 'Yesterday'],
    [ago(48 * 3600e3), 'Mar 8'],
    [ago(3 * 24 * 3600e3), 'Mar 7'],
    [1_700_000_000, 'Nov 14'], // seconds, not milliseconds: never January 1970
    [0, ''],
    [undefined, ''],
  ];
  for (const [timestamp, expected] of cases) assert.equal(relativeDate(timestamp, now, 'en-US'), expected, String(timestamp));
});

test('listTime and threadTime: against a fixed now', () => {
  const now = Date.UTC(2024, 2, 10, 12, 0, 30); // 10 Mar 2024 12:00:30 UTC
  const ago = (s) => now - s * 1000;
  const cases = [
    // seconds ago, list, thread
    [0, 'now', 'now'],
    [59, 'now', 'now'],
    [59.9, 'now', 'now'],
    [-600, 'now', 'now'], // in the future
    [60, '1m', '1m'],
    [3599, '59m', '59m'],
    [3600, '1h', '11:00'],
    [86399, '23h', '12:00'],
    [86400, '09/03', '12:00'],
    [2 * 86400 + 7 * 3600, '08/03', '05:00'],
    [40 * 86400, '30/01', '12:00'],
  ];
  for (const [seconds, list, thread] of cases) {
    assert.equal(listTime(ago(seconds), now), list, `list ${seconds}`);
    assert.equal(threadTime(ago(seconds), now), thread, `thread ${seconds}`);
  }
});

test('unreadLabel', () => {
  for (const [n, expected] of [[1, '1'], [99, '99'], [100, '99+'], [5000, '99+']]) assert.equal(unreadLabel(n), expected);
});

test('coalesced: the first call runs at once, a burst folds into one trailing run', () => {
  const timers = [];
  const setTimer = (fn) => timers.push(fn);
  let runs = 0;
  const render = coalesced(() => runs++, 100, setTimer);
  render();
  assert.equal(runs, 1);
  for (let i = 0; i < 50; i++) render();
  assert.equal(runs, 1);
  timers.shift()();
  assert.equal(runs, 2, 'the burst ran once at the end of the wait');
  timers.shift()();
  assert.equal(runs, 2, 'nothing more to run');
  assert.equal(timers.length, 0);
  render();
  assert.equal(runs, 3, 'idle again: runs at once');
});
