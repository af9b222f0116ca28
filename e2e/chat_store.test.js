// The conversations kept by the host: an old build's local store taken in at
// the first start, every conversation listed; a chats.db of another program
// reported and kept; and every message answered 200 still there after the
// phone is ended at that very moment, by SIGTERM or by closing its window.
'use strict';

const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startSipServer } = require('../testkit/sip/sip_server');
const { floodMessages } = require('../testkit/sip/message_flood');
const { startPhone, SIP_PORT } = require('../testkit/app/phone');
const { VirtualDisplay } = require('../testkit/desktop/display');
const { waitUntil } = require('../testkit/wait');

const PHONE = '1001';
const SENDERS = 300;
const senderName = (i) => `q${String(i).padStart(4, '0')}`;

// The phone's chats.db and its companions under `home`.
function chatFiles(home) {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const at = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(at);
      else if (/^chats\.db(-wal|-shm)?$/.test(entry.name)) found.push(at);
    }
  };
  walk(home);
  return found;
}

describe('the chat store', () => {
  const accounts = { [PHONE]: 'store-1001' };
  for (let i = 1; i <= SENDERS; i++) accounts[senderName(i)] = `pw-${i}`;
  let server;
  let display;

  before(async () => {
    server = await startSipServer({ port: SIP_PORT, accounts });
    display = await VirtualDisplay.start();
  });
  after(async () => {
    if (display) await display.stop();
    if (server) await server.stop();
  });

  async function signedIn(options = {}) {
    const phone = await startPhone({ sipServer: server, ...options });
    await phone.signIn({ domain: server.domain, user: PHONE, password: accounts[PHONE] });
    await phone.waitRegistered();
    return phone;
  }

  test('an old build\'s conversations are taken in at the first start, all listed, the old text kept', async () => {
    // 400 conversations of 50 messages each, written as an old build wrote them.
    const old = {};
    const base = Date.now() - 86_400_000;
    for (let c = 0; c < 400; c++) {
      const peer = `old${c}`;
      const messages = Array.from({ length: 50 }, (_, m) => ({
        text: `${peer} says ${m}`, mine: m % 3 === 0, timeMs: base + c * 100 + m,
      }));
      old[peer] = { peer, lastText: messages[49].text, timeMs: base + c * 100 + 49, unread: c % 5, messages };
    }
    const text = JSON.stringify(old);
    let phone = await startPhone({ sipServer: server });
    const home = phone.home;
    await phone.page.evaluate((t) => localStorage.setItem('zx_chats_v1', t), text);
    await phone.stop();
    // The first start of this build: no chats.db yet.
    for (const file of chatFiles(home)) fs.rmSync(file);
    phone = await startPhone({ sipServer: server, home });
    try {
      await phone.open('chats');
      await waitUntil(async () => (await phone.chatRows()).length === 200, { what: 'the first page of rows' });
      await phone.scrollToEnd('#chats-list');
      await waitUntil(async () => (await phone.chatRows()).length === 400, { what: 'every conversation listed' });
      const rows = await phone.chatRows();
      assert.equal(rows[0].peer, 'old399', 'newest first');
      for (let c = 0; c < 400; c++) {
        const row = rows.find((r) => r.peer === `old${c}`);
        assert.equal(row && row.last, `old${c} says 49`, `old${c}`);
      }
      const stored = JSON.parse(await phone.storedChats());
      assert.equal(Object.values(stored).reduce((n, c) => n + c.messages.length, 0), 400 * 50);
      assert.equal(await phone.page.evaluate(() => localStorage.getItem('zx_chats_v1')), text, 'left for older builds');
    } finally {
      await phone.stop();
    }
  });

  test('a chats.db that is not the phone\'s is reported on the chats list and left as it is', async () => {
    let phone = await startPhone({ sipServer: server });
    const home = phone.home;
    await phone.stop();
    const [file] = chatFiles(home).filter((f) => f.endsWith('chats.db'));
    for (const other of chatFiles(home)) fs.rmSync(other);
    const junk = Buffer.concat([Buffer.from('not a database '), Buffer.alloc(4096, 0x5a)]);
    fs.writeFileSync(file, junk);
    phone = await startPhone({ sipServer: server, home });
    try {
      await phone.open('chats');
      await phone.waitForElement('#chats-problem:not(.hidden)');
      assert.equal(await phone.getText('#chats-problem'),
        'chats.db is not a chats database (file is not a database): it was kept as it is');
    } finally {
      await phone.stop();
    }
    assert.deepEqual(fs.readFileSync(file), junk);
  });

  const ends = [
    { name: 'SIGTERM', end: (phone) => phone.app.child.kill('SIGTERM') },
    { name: 'closing the window', display: true, end: (phone) => display.closeWindow(phone.app.child.pid) },
  ];
  for (const way of ends) {
    test(`every message answered 200 is kept when the phone is ended by ${way.name} amid a flood`, async () => {
      const phone = await signedIn({ env: way.display ? display.env : {} });
      const home = phone.home;
      const senders = Array.from({ length: SENDERS }, (_, i) => ({
        user: senderName(i + 1), password: `pw-${i + 1}`, text: `${way.name} ${i + 1}`,
      }));
      const flood = floodMessages({ server, to: PHONE, senders, rate: 200 });
      // Ended while messages still come in.
      await waitUntil(async () => Object.keys(JSON.parse(await phone.storedChats())).length >= 20,
        { what: 'some messages stored', timeoutMs: 20000 });
      await way.end(phone);
      assert.deepEqual(await phone.app.ended(15000), { code: 0, signal: null });
      const results = await flood;
      const answered = results.filter((r) => r.status === 200).map((r) => r.user);
      assert.ok(answered.length < SENDERS, 'ended before the flood was over');

      const again = await startPhone({ sipServer: server, home });
      try {
        const stored = JSON.parse(await again.storedChats());
        const kept = (user) => stored[user] && stored[user].messages.includes(`${way.name} ${Number(user.slice(1))}`);
        const lost = answered.filter((user) => !kept(user));
        assert.deepEqual(lost, [], `${answered.length} answered 200`);
      } finally {
        await again.stop();
      }
    });
  }
});
