// The conversations' owner against a fake of the host's chats table: the old
// store taken in once, every change written in order, writes the host refuses
// kept and marked, sending and its outcome, and the thread read while
// messages arrive.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createConversations, OLD_STORE_KEY, LIST_PAGE } from '../ui/js/messages/conversations.js';

const T = 1_710_000_000_000;

// The host's table in memory; `refuse` names requests it fails, with the reason.
function fakeTable({ migrated = false, available = true, refuse = {}, stored = [] } = {}) {
  const asked = [];
  const conversations = new Map(stored.map((c) => [c.peer, c]));
  const messages = [];
  let nextId = 1;
  const conversation = (peer, nowMs) => {
    if (!conversations.has(peer)) conversations.set(peer, { peer, lastText: '', timeMs: nowMs, unread: 0 });
    return conversations.get(peer);
  };
  const answers = {
    chats_status: () => ({ available, problem: available ? '' : 'chats.db is not a chats database', migrated }),
    chats_migrate: ({ text }) => {
      migrated = true;
      const old = JSON.parse(text || '{}');
      for (const [peer, record] of Object.entries(old)) {
        Object.assign(conversation(peer, record.timeMs), { lastText: record.lastText, timeMs: record.timeMs });
        for (const m of record.messages) messages.push({ ...m, peer, id: nextId++ });
      }
      return { conversations: Object.keys(old).length, messages: messages.length, skipped: 0 };
    },
    chats_list: ({ limit, offset = 0 }) =>
      [...conversations.values()].sort((a, b) => b.timeMs - a.timeMs).slice(offset, offset + limit),
    chats_open: ({ peer, nowMs }) => Object.assign(conversation(peer, nowMs), { unread: 0 }),
    chats_add: ({ peer, text, mine, timeMs, status, nowMs, unread }) => {
      const record = conversation(peer, nowMs);
      Object.assign(record, { lastText: text, timeMs: nowMs, unread: record.unread + (unread ? 1 : 0) });
      const message = { id: nextId++, peer, text, mine, timeMs, ...(status ? { status } : {}) };
      messages.push(message);
      return { id: message.id, conversation: { ...record } };
    },
    chats_settle: ({ id, status }) => {
      messages.find((m) => m.id === id).status = status;
      return null;
    },
    chats_read: ({ peer }) => Object.assign(conversation(peer, 0), { unread: 0 }) && null,
    chats_thread: ({ peer, limit, before = 0 }) => {
      const all = messages.filter((m) => m.peer === peer && (!before || m.id < before));
      return { conversation: conversations.get(peer) || null, messages: all.slice(-limit), more: all.length > limit };
    },
    chats_search: ({ query, peers }) =>
      [...conversations.values()].filter((c) => c.peer.includes(query) || peers.includes(c.peer)),
  };
  return {
    asked,
    messages,
    request: async (name, args) => {
      asked.push([name, args]);
      await Promise.resolve();
      if (Object.hasOwn(refuse, name)) throw refuse[name];
      return answers[name](args);
    },
    names: () => asked.map(([name]) => name),
  };
}

function owner(table, options = {}) {
  const sent = [];
  const conversations = createConversations({
    request: table.request,
    sendMessage: async (peer, text) => sent.push([peer, text]),
    now: () => T,
    ...options,
  });
  return { conversations, sent };
}

const storage = (entries) => ({ getItem: (key) => (Object.hasOwn(entries, key) ? entries[key] : null) });

describe('conversations', () => {
  test('the old store is taken in once, before the list is read, and left as it is', async () => {
    const old = JSON.stringify({ 1002: { peer: '1002', lastText: 'hi', timeMs: T - 5, unread: 0,
      messages: [{ text: 'hi', mine: false, timeMs: T - 5 }] } });
    const entries = { [OLD_STORE_KEY]: old };
    const table = fakeTable();
    const { conversations } = owner(table, { storage: storage(entries) });
    await conversations.start();
    assert.deepEqual(table.names(), ['chats_status', 'chats_migrate', 'chats_list']);
    assert.deepEqual(table.asked[1][1], { text: old });
    assert.equal(entries[OLD_STORE_KEY], old);
    assert.deepEqual(conversations.conversations().map((c) => c.peer), ['1002']);

    const again = fakeTable({ migrated: true });
    await owner(again, { storage: storage(entries) }).conversations.start();
    assert.deepEqual(again.names(), ['chats_status', 'chats_list']);
  });

  test('received messages are written in order, counted unread unless their thread is open', async () => {
    const table = fakeTable({ migrated: true });
    const { conversations } = owner(table);
    await conversations.open('1002');
    conversations.receive({ peer: '1002', text: 'shown', time: 0 });
    conversations.receive({ peer: '1003', text: 'one', time: 1_700_000_000 });
    conversations.receive({ peer: '1003', text: 'two' });
    assert.equal(conversations.receive({ peer: '', text: 'nobody' }), null);
    await conversations.settled();
    const adds = table.asked.filter(([name]) => name === 'chats_add')
      .map(([, a]) => [a.peer, a.text, a.unread, a.timeMs]);
    assert.deepEqual(adds, [['1002', 'shown', false, T], ['1003', 'one', true, 1_700_000_000_000],
      ['1003', 'two', true, T]]);
    assert.deepEqual(conversations.conversations().map((c) => [c.peer, c.unread]), [['1002', 0], ['1003', 2]]);
    assert.deepEqual(conversations.thread().messages.map((m) => m.text), ['shown']);
  });

  test('a message that arrives while its thread is read shows once, after the stored ones', async () => {
    const table = fakeTable({ migrated: true });
    const { conversations } = owner(table);
    await conversations.start();
    conversations.receive({ peer: '1002', text: 'stored' });
    const opening = conversations.open('1002');
    conversations.receive({ peer: '1002', text: 'meanwhile' });
    await opening;
    await conversations.settled();
    assert.deepEqual(conversations.thread().messages.map((m) => m.text), ['stored', 'meanwhile']);
    assert.equal(conversations.conversation('1002').unread, 0);
  });

  test('a long thread is read a page at a time, older pages before, each page once', async () => {
    const table = fakeTable({ migrated: true });
    const { conversations } = owner(table);
    await conversations.start();
    for (let i = 0; i < 450; i++) conversations.receive({ peer: '1002', text: `m${i}` });
    await conversations.settled();
    await conversations.open('1002');
    assert.equal(conversations.thread().messages.length, 200);
    assert.equal(conversations.thread().messages[0].text, 'm250');
    await Promise.all([conversations.showEarlier(), conversations.showEarlier()]);
    await conversations.showEarlier();
    const { messages, more } = conversations.thread();
    assert.deepEqual(messages.map((m) => m.text), Array.from({ length: 450 }, (_, i) => `m${i}`));
    assert.equal(more, false);
    assert.equal(table.names().filter((n) => n === 'chats_thread').length, 3, 'the first page and two earlier');
  });

  test('the list is read a host page at a time; a conversation beyond it opens as the host has it', async () => {
    const stored = Array.from({ length: LIST_PAGE + 1 }, (_, i) => ({
      peer: `p${i}`, lastText: `last of p${i}`, timeMs: T - 1000 - i, unread: 2,
    }));
    const table = fakeTable({ migrated: true, stored });
    const { conversations } = owner(table);
    await conversations.start();
    assert.equal(conversations.conversations().length, LIST_PAGE);
    assert.equal(conversations.hasMore(), true);
    const oldest = `p${LIST_PAGE}`;
    await conversations.open(oldest);
    assert.deepEqual(conversations.conversation(oldest),
      { peer: oldest, lastText: `last of ${oldest}`, timeMs: T - 1000 - LIST_PAGE, unread: 0 });
    assert.equal(conversations.conversations().at(-1).peer, oldest, 'not moved to the top');
    conversations.close();
    await conversations.showMore();
    assert.deepEqual(table.asked.filter(([n]) => n === 'chats_list').map(([, a]) => a.offset),
      [0, 0, LIST_PAGE], 'the first read, then the list again with the next page');
  });

  test('a write the host refuses is marked on its message, kept, and shown again when the thread opens', async () => {
    const table = fakeTable({ migrated: true, refuse: { chats_add: 'disk I/O error' } });
    const { conversations } = owner(table);
    await conversations.open('1002');
    conversations.receive({ peer: '1002', text: 'kept here' });
    await conversations.settled();
    const [message] = conversations.thread().messages;
    assert.equal(message.notSaved, 'disk I/O error');
    conversations.close();
    await conversations.open('1002');
    assert.deepEqual(conversations.thread().messages.map((m) => [m.text, m.notSaved]),
      [['kept here', 'disk I/O error']]);
  });

  test('sending shows the message at once, then its outcome, written to the host', async () => {
    const table = fakeTable({ migrated: true });
    const { conversations, sent } = owner(table);
    assert.equal(conversations.send('no thread'), null);
    await conversations.open('1002');
    assert.equal(conversations.send('   '), null);
    const message = conversations.send('  hello ');
    assert.equal(message.status, 'sending');
    assert.deepEqual(conversations.thread().messages.map((m) => m.text), ['hello']);
    await conversations.settled();
    assert.deepEqual(sent, [['1002', 'hello']]);
    assert.equal(conversations.outcome({ type: 'MessageSent', peer: '1002', text: 'hello' }), true);
    assert.equal(conversations.outcome({ type: 'MessageSent', peer: '1002', text: 'hello' }), false, 'settled once');
    await conversations.settled();
    await conversations.settled();
    assert.equal(table.messages.at(-1).status, 'sent');
    assert.equal(message.status, 'sent');
  });

  test('a send the engine refuses is marked failed, on the host too', async () => {
    const table = fakeTable({ migrated: true });
    const warnings = [];
    const warn = console.warn;
    console.warn = (...args) => warnings.push(args.join(' '));
    try {
      const conversations = createConversations({
        request: table.request, sendMessage: async () => { throw 'not registered'; }, now: () => T,
      });
      await conversations.open('1002');
      const message = conversations.send('hi');
      await conversations.settled();
      await new Promise((r) => setTimeout(r, 0));
      await conversations.settled();
      assert.equal(message.status, 'failed');
      assert.equal(table.messages.at(-1).status, 'failed');
      const refusal = '[chat-thread] sendMessage failed: not registered';
      assert.ok(warnings.some((w) => w.startsWith(refusal)), warnings.join('\n'));
    } finally {
      console.warn = warn;
    }
  });

  test('a store the host cannot use is said, and a search names the contacts the query finds', async () => {
    const warn = console.warn;
    console.warn = () => {};
    try {
      const { conversations } = owner(fakeTable({ available: false }));
      await conversations.start();
      assert.equal(conversations.problem(), 'chats.db is not a chats database');
    } finally {
      console.warn = warn;
    }
    const table = fakeTable({ migrated: true });
    const { conversations } = owner(table, { contactPeers: async (q) => (q === 'Ada' ? ['1005'] : []) });
    conversations.receive({ peer: '1005', text: 'x' });
    conversations.receive({ peer: '1006', text: 'y' });
    assert.deepEqual((await conversations.search(' Ada ')).map((c) => c.peer), ['1005']);
    assert.deepEqual(table.asked.at(-1), ['chats_search', { query: 'Ada', peers: ['1005'], limit: 500 }]);
    assert.deepEqual(await conversations.search('  '), []);
  });
});
