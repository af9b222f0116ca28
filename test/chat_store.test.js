// The chat store: held in memory, written coalesced in its stored form,
// bounded, and safe with unreadable stored values.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  CHAT_STORE_KEY, MAX_MESSAGES, createChatStore, addMessage, settleMessage, sortedConversations,
} from '../ui/js/messages/chat-store.js';

const T = 1_710_000_000_000;

// A local storage stand-in that counts writes; `quota` limits the total
// characters it holds.
class MemoryStorage {
  constructor(entries = {}, quota = Infinity) {
    this.map = new Map(Object.entries(entries));
    this.quota = quota;
    this.writes = 0;
  }
  getItem(key) {
    return this.map.has(key) ? this.map.get(key) : null;
  }
  setItem(key, value) {
    const others = [...this.map].filter(([k]) => k !== key).reduce((n, [k, v]) => n + k.length + v.length, 0);
    if (others + key.length + String(value).length > this.quota) throw new Error('QuotaExceededError');
    this.map.set(key, String(value));
    this.writes++;
  }
  removeItem(key) {
    this.map.delete(key);
  }
  keys() {
    return [...this.map.keys()].sort();
  }
  stored() {
    return JSON.parse(this.getItem(CHAT_STORE_KEY));
  }
}

// A store over `storage` with a fake clock and timers that run on `tick()`.
function storeOver(storage, options = {}) {
  const timers = [];
  let now = T;
  const store = createChatStore({
    storage,
    now: () => now,
    setTimer: (fn) => timers.push(fn) && timers.length,
    clearTimer: () => timers.splice(0),
    ...options,
  });
  return {
    store,
    advance(ms) {
      now += ms;
    },
    tick() {
      for (const fn of timers.splice(0)) fn();
    },
    pendingTimers: () => timers.length,
  };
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

const message = (text, extra = {}) => ({ text, mine: false, timeMs: T, ...extra });

describe('chat store', () => {
  test('reads missing, "null" and good values', () => {
    assert.deepEqual(storeOver(new MemoryStorage()).store.conversations(), []);
    assert.deepEqual(storeOver(new MemoryStorage({ [CHAT_STORE_KEY]: 'null' })).store.conversations(), []);
    const good = { 103: { peer: '103', lastText: 'hi', timeMs: T, unread: 2, messages: [message('hi')] } };
    const { store } = storeOver(new MemoryStorage({ [CHAT_STORE_KEY]: JSON.stringify(good) }));
    assert.deepEqual({ ...store.conversation('103') }, good[103]);
  });

  test('many changes make one write, in the stored form, after the delay', () => {
    const storage = new MemoryStorage();
    const { store, tick, advance } = storeOver(storage);
    for (let i = 0; i < 100; i++) {
      advance(1);
      store.add(`p${i}`, message(`hello ${i}`), { unread: true });
    }
    assert.equal(storage.writes, 0);
    tick();
    assert.equal(storage.writes, 1);
    const stored = storage.stored();
    assert.equal(Object.keys(stored).length, 100);
    assert.deepEqual(stored.p7, { peer: 'p7', lastText: 'hello 7', timeMs: T + 8, unread: 1, messages: [message('hello 7')] });
    tick();
    assert.equal(storage.writes, 1, 'nothing changed since');
  });

  test('flush writes at once and answers whether the store is written', () => {
    const storage = new MemoryStorage();
    const { store, pendingTimers } = storeOver(storage);
    store.open('103');
    assert.equal(store.flush(), true);
    assert.equal(pendingTimers(), 0, 'the pending write is cancelled');
    assert.deepEqual(storage.stored()['103'], { peer: '103', lastText: '', timeMs: T, unread: 0, messages: [] });
  });

  test('an unreadable value is kept aside, reported, and the store starts afresh beside it', () => {
    for (const raw of ['{"103": {"peer": "1', '[1,2]', '"text"', '42']) {
      const storage = new MemoryStorage({ [CHAT_STORE_KEY]: raw });
      const { store } = storeOver(storage);
      const { result, logged } = quietly(() => store.conversations());
      assert.deepEqual(result, [], raw);
      assert.equal(storage.getItem(`${CHAT_STORE_KEY}.corrupt.${T}`), raw);
      assert.deepEqual(logged.map(([level]) => level), ['error']);
      assert.match(logged[0][1], /\[chats\].*zx_chats_v1\.corrupt\./);

      store.open('103');
      store.flush();
      assert.deepEqual(storage.keys(), [CHAT_STORE_KEY, `${CHAT_STORE_KEY}.corrupt.${T}`]);
    }
  });

  test('a second unreadable value in the same millisecond does not replace the first kept one', () => {
    const storage = new MemoryStorage({ [CHAT_STORE_KEY]: '{x', [`${CHAT_STORE_KEY}.corrupt.${T}`]: 'first' });
    quietly(() => storeOver(storage).store.conversations());
    assert.equal(storage.getItem(`${CHAT_STORE_KEY}.corrupt.${T}`), 'first');
    assert.equal(storage.getItem(`${CHAT_STORE_KEY}.corrupt.${T}.1`), '{x');
  });

  test('an unreadable value that cannot be kept aside is replaced, with the reason logged, and saves go on', () => {
    const raw = '{' + 'x'.repeat(100);
    const storage = new MemoryStorage({ [CHAT_STORE_KEY]: raw }, 200); // room for a small store, not for a copy beside it
    const { store } = storeOver(storage);
    const { logged } = quietly(() => {
      store.add('103', message('kept'));
      return store.flush();
    });
    assert.deepEqual(storage.keys(), [CHAT_STORE_KEY]);
    assert.equal(storage.stored()['103'].lastText, 'kept');
    assert.ok(logged.some(([level, text]) => level === 'error' && /could not be kept aside.*replaced/.test(text)), JSON.stringify(logged));
  });

  test('a failing write keeps the change and the next write stores it', () => {
    const storage = new MemoryStorage({}, 300);
    const { store } = storeOver(storage);
    store.add('103', message('short'));
    store.flush();
    const { result, logged } = quietly(() => {
      store.add('103', message('y'.repeat(500)));
      return store.flush();
    });
    assert.equal(result, false);
    assert.equal(logged.length, 1);
    assert.equal(storage.stored()['103'].lastText, 'short');
    assert.equal(store.conversation('103').lastText, 'y'.repeat(500), 'still held');
    storage.quota = Infinity;
    assert.equal(store.flush(), true);
    assert.equal(storage.stored()['103'].lastText, 'y'.repeat(500));
  });

  test('the stored text stays within its bound: the least recently active conversations go first', () => {
    const storage = new MemoryStorage();
    const { store, advance } = storeOver(storage, { maxChars: 2000 });
    for (let i = 0; i < 40; i++) {
      advance(1000);
      store.add(`peer-${i}`, message(`text ${i}`.padEnd(40, '.')));
    }
    store.markRead('peer-0'); // reading is no activity
    quietly(() => store.flush());
    const text = storage.getItem(CHAT_STORE_KEY);
    assert.ok(text.length <= 2000, `${text.length} characters`);
    const kept = Object.keys(JSON.parse(text));
    const expected = Array.from({ length: 40 }, (_, i) => `peer-${i}`).slice(-kept.length);
    assert.deepEqual(kept, expected, 'the newest ones, whole');
    assert.ok(kept.length >= 8, `${kept.length} kept`);
    assert.equal(store.conversation('peer-0'), null, 'dropped from memory as well');

    // A single conversation larger than the bound keeps its newest messages.
    for (let i = 0; i < 100; i++) store.add('chatty', message(`line ${i}`.padEnd(50, '-')));
    quietly(() => store.flush());
    const stored = storage.stored();
    assert.deepEqual(Object.keys(stored), ['chatty']);
    assert.ok(storage.getItem(CHAT_STORE_KEY).length <= 2000);
    assert.equal(stored.chatty.messages.at(-1).text, 'line 99'.padEnd(50, '-'));
  });

  test('peers named like object members are ordinary conversations', () => {
    for (const peer of ['103', 'constructor', '__proto__', 'toString', 'hasOwnProperty']) {
      const storage = new MemoryStorage();
      const first = storeOver(storage);
      first.store.open(peer);
      first.advance(99);
      first.store.open(peer);
      first.store.flush();
      assert.deepEqual(Object.keys(storage.stored()), [peer], peer);
      assert.deepEqual(storage.stored()[peer], { peer, lastText: '', timeMs: T, unread: 0, messages: [] }, peer);
      assert.equal(storeOver(storage).store.conversation(peer).peer, peer);
    }
  });

  test('adding keeps the newest messages only and makes them the last activity', () => {
    const store = Object.create(null);
    for (let i = 0; i < MAX_MESSAGES + 5; i++) addMessage(store, '103', message(`m${i}`), T + i);
    const record = store['103'];
    assert.equal(record.messages.length, MAX_MESSAGES);
    assert.equal(record.messages[0].text, 'm5');
    assert.equal(record.lastText, `m${MAX_MESSAGES + 4}`);
    assert.equal(record.timeMs, T + MAX_MESSAGES + 4);
  });

  test('settling marks the oldest pending own message with that peer and text', () => {
    const store = Object.create(null);
    const sent = (status) => addMessage(store, '103', { text: 'same', mine: true, timeMs: T, status }, T);
    sent('sent');
    sent('sending');
    sent('sending');
    addMessage(store, '103', message('same'), T);
    assert.equal(settleMessage(store, '103', 'same', 'failed'), true);
    assert.deepEqual(store['103'].messages.map((m) => m.status), ['sent', 'failed', 'sending', undefined]);
    assert.equal(settleMessage(store, '104', 'same', 'sent'), false);
    assert.equal(settleMessage(store, '103', 'other', 'sent'), false);
    assert.equal(settleMessage(store, 'constructor', 'same', 'sent'), false);
  });

  test('sends an earlier run left pending lose their mark when the store is read', () => {
    const stored = { 103: { peer: '103', lastText: 'b', timeMs: T, unread: 0, messages: [
      { text: 'a', mine: true, timeMs: T, status: 'sending' }, { text: 'b', mine: true, timeMs: T, status: 'failed' }] } };
    const storage = new MemoryStorage({ [CHAT_STORE_KEY]: JSON.stringify(stored) });
    const { store, tick } = storeOver(storage);
    assert.deepEqual(store.conversation('103').messages.map((m) => m.status), [undefined, 'failed']);
    tick();
    assert.deepEqual(storage.stored()['103'].messages.map((m) => m.status), [undefined, 'failed']);
  });

  test('conversations: newest activity first, odd records skipped, named by their keys', () => {
    const store = Object.assign(Object.create(null), {
      a: { peer: 'a', timeMs: T + 1, messages: [] },
      b: { peer: 'b', timeMs: T + 3, messages: [] },
      c: 'not a record',
      d: { peer: 'other', timeMs: T + 2, messages: [] },
    });
    assert.deepEqual(sortedConversations(store).map((c) => c.peer), ['b', 'd', 'a']);
  });
});
