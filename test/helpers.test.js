// The page helpers' pure rules: escaping, initials, time formats, and the
// chat store's access rules, bounding and handling of unreadable values.
process.env.TZ = 'UTC';

import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  escapeHtml, initials, formatDuration, relativeDate, listTime, threadTime, unreadLabel,
  CHAT_STORE_KEY, MAX_MESSAGES, loadChats, saveChats, updateChats, getConversation, ensureConversation,
  addMessage, settleMessage, forgetPendingSends, sortedConversations,
} from '../ui/js/helpers.js';

// A local storage stand-in; `quota` limits the total characters it holds.
class MemoryStorage {
  constructor(entries = {}, quota = Infinity) {
    this.map = new Map(Object.entries(entries));
    this.quota = quota;
  }
  getItem(key) {
    return this.map.has(key) ? this.map.get(key) : null;
  }
  setItem(key, value) {
    const others = [...this.map].filter(([k]) => k !== key).reduce((n, [k, v]) => n + k.length + v.length, 0);
    if (others + key.length + String(value).length > this.quota) throw new Error('QuotaExceededError');
    this.map.set(key, String(value));
  }
  removeItem(key) {
    this.map.delete(key);
  }
  keys() {
    return [...this.map.keys()].sort();
  }
}

// Runs fn with console.error/warn captured.
function quietly(fn) {
  const logged = [];
  const { error, warn } = console;
  console.error = (...a) => logged.push(['error', a.join(' ')]);
  console.warn = (...a) => logged.push(['warn', a.join(' ')]);
  try {
    return { result: fn(), logged };
  } finally {
    Object.assign(console, { error, warn });
  }
}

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

describe('chat store', () => {
  const T = 1_710_000_000_000;

  test('loading: missing, "null" and good values', () => {
    assert.deepEqual(Object.keys(loadChats(new MemoryStorage())), []);
    assert.deepEqual(Object.keys(loadChats(new MemoryStorage({ [CHAT_STORE_KEY]: 'null' }))), []);
    const good = { 103: { peer: '103', lastText: 'hi', timeMs: T, unread: 2, messages: [{ text: 'hi', mine: false, timeMs: T }] } };
    const store = loadChats(new MemoryStorage({ [CHAT_STORE_KEY]: JSON.stringify(good) }));
    assert.deepEqual({ ...store }, good);
  });

  test('an unreadable value is kept aside, reported, and the store starts afresh', () => {
    for (const raw of ['{"103": {"peer": "1', '[1,2]', '"text"', '42']) {
      const storage = new MemoryStorage({ [CHAT_STORE_KEY]: raw });
      const { result, logged } = quietly(() => loadChats(storage, T));
      assert.deepEqual(Object.keys(result), [], raw);
      assert.deepEqual(storage.keys(), [`${CHAT_STORE_KEY}.corrupt.${T}`], raw);
      assert.equal(storage.getItem(`${CHAT_STORE_KEY}.corrupt.${T}`), raw);
      assert.equal(logged.length, 1);
      assert.equal(logged[0][0], 'error');
      assert.match(logged[0][1], /\[chats\].*zx_chats_v1\.corrupt\./);

      // The next change saves a fresh store beside the kept value.
      quietly(() => updateChats((s) => ensureConversation(s, '103', T), storage, T + 1));
      assert.deepEqual(storage.keys(), [CHAT_STORE_KEY, `${CHAT_STORE_KEY}.corrupt.${T}`]);
    }
  });

  test('a second unreadable value in the same millisecond does not replace the first kept one', () => {
    const storage = new MemoryStorage({ [CHAT_STORE_KEY]: '{x', [`${CHAT_STORE_KEY}.corrupt.${T}`]: 'first' });
    quietly(() => loadChats(storage, T));
    assert.equal(storage.getItem(`${CHAT_STORE_KEY}.corrupt.${T}`), 'first');
    assert.equal(storage.getItem(`${CHAT_STORE_KEY}.corrupt.${T}.1`), '{x');
  });

  test('an unreadable value that cannot be kept aside is never overwritten', () => {
    const raw = '{' + 'x'.repeat(100);
    const storage = new MemoryStorage({ [CHAT_STORE_KEY]: raw }, raw.length + CHAT_STORE_KEY.length + 20);
    const { logged } = quietly(() => updateChats((s) => ensureConversation(s, '103', T), storage, T));
    assert.equal(storage.getItem(CHAT_STORE_KEY), raw);
    assert.deepEqual(storage.keys(), [CHAT_STORE_KEY]);
    assert.ok(logged.some(([level, text]) => level === 'error' && /left in place/.test(text)), JSON.stringify(logged));
  });

  test('a failing save is reported and loses only that change', () => {
    const storage = new MemoryStorage({}, 200);
    updateChats((s) => addMessage(s, '103', { text: 'short', mine: true, timeMs: T }, T), storage, T);
    const before = storage.getItem(CHAT_STORE_KEY);
    const { logged } = quietly(() =>
      updateChats((s) => addMessage(s, '103', { text: 'y'.repeat(500), mine: true, timeMs: T }, T), storage, T));
    assert.equal(storage.getItem(CHAT_STORE_KEY), before);
    assert.equal(logged.length, 1);
  });

  test('every change starts from what is stored, not from a copy', () => {
    const storage = new MemoryStorage();
    const held = loadChats(storage);
    updateChats((s) => addMessage(s, '103', { text: 'one', mine: false, timeMs: T }, T), storage, T);
    ensureConversation(held, '104', T); // a stale copy, never saved
    updateChats((s) => addMessage(s, '105', { text: 'two', mine: true, timeMs: T }, T + 5), storage, T + 5);
    assert.deepEqual(Object.keys(loadChats(storage)).sort(), ['103', '105']);
  });

  test('ensureConversation creates the empty record once; peers named like object members are ordinary', () => {
    for (const peer of ['103', 'constructor', '__proto__', 'toString', 'hasOwnProperty']) {
      const storage = new MemoryStorage();
      updateChats((s) => ensureConversation(s, peer, T), storage, T);
      updateChats((s) => ensureConversation(s, peer, T + 99), storage, T + 99);
      const stored = JSON.parse(storage.getItem(CHAT_STORE_KEY));
      assert.deepEqual(Object.keys(stored), [peer], peer);
      assert.deepEqual(stored[peer], { peer, lastText: '', timeMs: T, unread: 0, messages: [] }, peer);
      assert.equal(getConversation(loadChats(storage), peer).peer, peer);
    }
  });

  test('addMessage appends, updates last text and activity, and keeps the newest messages only', () => {
    const store = loadChats(new MemoryStorage());
    for (let i = 0; i < MAX_MESSAGES + 5; i++) addMessage(store, '103', { text: `m${i}`, mine: i % 2 === 0, timeMs: T + i }, T + i);
    const record = getConversation(store, '103');
    assert.equal(record.messages.length, MAX_MESSAGES);
    assert.equal(record.messages[0].text, 'm5');
    assert.equal(record.messages.at(-1).text, `m${MAX_MESSAGES + 4}`);
    assert.equal(record.lastText, `m${MAX_MESSAGES + 4}`);
    assert.equal(record.timeMs, T + MAX_MESSAGES + 4);
  });

  test('settleMessage marks the oldest pending own message with that peer and text', () => {
    const store = loadChats(new MemoryStorage());
    const sent = (text, status) => addMessage(store, '103', { text, mine: true, timeMs: T, status }, T);
    sent('same', 'sent');
    sent('same', 'sending');
    sent('same', 'sending');
    addMessage(store, '103', { text: 'same', mine: false, timeMs: T }, T);
    assert.equal(settleMessage(store, '103', 'same', 'failed'), true);
    assert.deepEqual(getConversation(store, '103').messages.map((m) => m.status), ['sent', 'failed', 'sending', undefined]);
    assert.equal(settleMessage(store, '104', 'same', 'sent'), false);
    assert.equal(settleMessage(store, '103', 'other', 'sent'), false);
    assert.equal(settleMessage(store, 'constructor', 'same', 'sent'), false);
  });

  test('forgetPendingSends drops marks that can no longer be settled', () => {
    const store = loadChats(new MemoryStorage());
    addMessage(store, '103', { text: 'a', mine: true, timeMs: T, status: 'sending' }, T);
    addMessage(store, '103', { text: 'b', mine: true, timeMs: T, status: 'failed' }, T);
    assert.equal(forgetPendingSends(store), true);
    assert.deepEqual(getConversation(store, '103').messages.map((m) => m.status), [undefined, 'failed']);
    assert.equal(forgetPendingSends(store), false);
  });

  test('sortedConversations: newest activity first, odd records skipped, named by their keys', () => {
    const storage = new MemoryStorage({
      [CHAT_STORE_KEY]: JSON.stringify({
        a: { peer: 'a', timeMs: T + 1, messages: [] },
        b: { peer: 'b', timeMs: T + 3, messages: [] },
        c: 'not a record',
        d: { peer: 'other', timeMs: T + 2, messages: [] },
      }),
    });
    assert.deepEqual(sortedConversations(loadChats(storage)).map((c) => c.peer), ['b', 'd', 'a']);
  });
});
