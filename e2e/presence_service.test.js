'use strict';
// The loopback SIP service's presence: a watcher of a user's dialogs (the busy
// lamp, RFC 4235) is told as a call between real JsSIP peers rings, is
// answered and ends; the owner of a mailbox (message waiting, RFC 3842) is
// told its counts as sip/set-mailbox.sh sets them; who may subscribe or
// publish what; the subscriptions table as a subscription ends; a restart.
// The subscribers are scripted clients (testkit/sip/sip_client.js): the
// registered ones, whose NOTIFYs the service routes by their GRUU to where
// they are registered now, and others, whose NOTIFYs follow the ;alias of
// their connection.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSipServer } = require('../testkit/sip/sip_server.js');
const { createPeer } = require('../testkit/sip/peer.js');
const { openSipClient } = require('../testkit/sip/sip_client.js');
const { setMailbox, runSetMailbox } = require('../testkit/sip/mailbox.js');
const { ACCOUNTS } = require('../testkit/rig.js');

const PORT = 17463; // of its own, so this file can run beside others

// The states of the dialogs a dialog-info document tells.
const dialogStates = (notify) => [...notify.body.matchAll(/<state[^>]*>\s*(\w+)\s*<\/state>/g)].map((m) => m[1]);
// The fields of a message summary.
const mailbox = (notify) => Object.fromEntries(notify.body.split('\r\n').filter(Boolean)
  .map((line) => [line.slice(0, line.indexOf(':')), line.slice(line.indexOf(':') + 1).trim()]));

describe('presence on the loopback SIP service', () => {
  let server;
  let caller;
  let callee;
  const clients = [];

  async function client(user, password = ACCOUNTS[user]) {
    const c = await openSipClient(server, { user, password });
    clients.push(c);
    return c;
  }

  before(async () => {
    server = await startSipServer({ port: PORT, accounts: ACCOUNTS });
    [caller, callee] = await Promise.all([
      createPeer({ sipServer: server, user: '1003', password: ACCOUNTS[1003] }),
      createPeer({ sipServer: server, user: '1002', password: ACCOUNTS[1002] }),
    ]);
    await Promise.all([caller.register(), callee.register()]);
  });

  after(async () => {
    for (const c of clients) c.close();
    await Promise.all([caller, callee].filter(Boolean).map((p) => p.close()));
    if (server) await server.stop();
  });

  it("tells a watcher of 1002 that 1002's call rings, is answered and ends", async () => {
    const watcher = await client('1001');
    assert.match(await watcher.register(), /;gr=/);
    const lamp = await watcher.subscribe('1002', 'dialog');
    // Challenged like any request, then taken by the presence server.
    assert.deepEqual(lamp.statuses, [407, 200]);
    const idle = await lamp.nextNotify();
    assert.equal(idle.state, 'active');
    // On no call: described as such, by one dialog that has ended.
    assert.deepEqual(dialogStates(idle), ['terminated']);

    const call = await caller.call('1002');
    await callee.waitFor('newRTCSession', (e) => e.direction === 'incoming');
    const ringing = await lamp.nextNotify((n) => dialogStates(n).includes('early'));
    assert.equal(ringing.contentType, 'application/dialog-info+xml');
    assert.match(ringing.body, /entity="sip:1002@127\.0\.0\.1"/);
    assert.deepEqual(dialogStates(ringing), ['early']);

    await callee.answer();
    await caller.waitFor('confirmed', (e) => e.call === call);
    assert.deepEqual(dialogStates(await lamp.nextNotify()), ['confirmed']);

    await caller.hangup(call);
    await callee.waitFor('ended');
    assert.deepEqual(dialogStates(await lamp.nextNotify()), ['terminated']);
  });

  it('tells the owner of a mailbox its counts as they are set, and a new subscriber at once', async () => {
    const owner = await client('1001');
    const box = await owner.subscribe('1001', 'message-summary');
    assert.equal(box.status, 200);
    await box.nextNotify();

    const said = await setMailbox(server, '1001', { new: 2, old: 5 });
    assert.equal(said, 'mailbox of 1001: 2 new, 5 old (sip:*97@127.0.0.1)');
    const waiting = await box.nextNotify();
    assert.equal(waiting.contentType, 'application/simple-message-summary');
    assert.deepEqual(mailbox(waiting), {
      'Messages-Waiting': 'yes', 'Message-Account': 'sip:*97@127.0.0.1', 'Voice-Message': '2/5',
    });

    await setMailbox(server, '1001', { new: 0, old: 7, account: 'sip:voicemail@127.0.0.1' });
    const heard = { 'Messages-Waiting': 'no', 'Message-Account': 'sip:voicemail@127.0.0.1', 'Voice-Message': '0/7' };
    assert.deepEqual(mailbox(await box.nextNotify()), heard);
    // The state replaced the earlier one: a new subscriber is told it alone.
    const late = await (await client('1001')).subscribe('1001', 'message-summary');
    assert.deepEqual(mailbox(await late.nextNotify()), heard);
  });

  it('reaches a registered subscriber on its new connection, where its GRUU leads', async () => {
    const owner = await client('1003');
    await owner.register();
    const box = await owner.subscribe('1003', 'message-summary');
    await box.nextNotify();
    await owner.reconnect();
    await setMailbox(server, '1003', { new: 1, old: 1 });
    assert.equal(mailbox(await box.nextNotify())['Voice-Message'], '1/1');
  });

  it('refuses what nobody may ask of it', async () => {
    const summary = ['Event: message-summary', 'Content-Type: application/simple-message-summary'];
    const cases = [
      { what: 'dialogs of no account', user: '1001', ask: (c) => c.subscribe('1999', 'dialog'), status: 404 },
      { what: "another user's mailbox", user: '1002', ask: (c) => c.subscribe('1001', 'message-summary'), status: 403 },
      { what: 'wrong password', user: '1002', password: 'no', ask: (c) => c.subscribe('1002', 'dialog'), status: 403 },
      {
        what: 'a phone publishing counts, even its own',
        user: '1001',
        ask: (c) => c.request('PUBLISH', '1001', { headers: summary, body: 'Messages-Waiting: yes\r\n' }),
        status: 403,
      },
    ];
    for (const k of cases) {
      const answer = await k.ask(await client(k.user, k.password));
      assert.equal(answer.status, k.status, k.what);
    }
  });

  it('set-mailbox.sh refuses bad input with a clear error', async () => {
    const cases = [
      { args: ['1999', '1', '0'], code: 1, error: /has no account '1999'/ },
      { args: ['1001', 'two', '0'], code: 2, error: /NEW and OLD must be counts/ },
      { args: ['1001', '1', '0', 'mailto:vm@example.org'], code: 2, error: /ACCOUNT_URI must be a sip: or sips: addr/ },
      { args: ['1001', '1'], code: 2, error: /usage: .*USER NEW OLD \[ACCOUNT_URI\]/ },
    ];
    for (const k of cases) {
      const run = await runSetMailbox(server, k.args);
      assert.equal(run.code, k.code, k.args.join(' '));
      assert.match(run.stderr, k.error, k.args.join(' '));
    }
    const gone = await runSetMailbox({ ctlSocket: `${server.ctlSocket}.missing` }, ['1001', '1', '0']);
    assert.equal(gone.code, 1);
    assert.match(gone.stderr, /no SIP service answers at/);
  });

  it('keeps a subscription in its table until the subscriber ends it', async () => {
    const sub = await (await client('1003')).subscribe('1002', 'dialog');
    await sub.nextNotify();
    const rows = () => server.tableRows('active_watchers').filter((row) => row.callid === sub.callId)
      .map((row) => [row.watcher_username, row.presentity_uri, row.event]);
    assert.deepEqual(rows(), [['1003', 'sip:1002@127.0.0.1', 'dialog']]);

    assert.equal(await sub.end(), 200);
    assert.equal((await sub.nextNotify()).state, 'terminated');
    assert.deepEqual(rows(), []);
  });

  it('takes subscriptions again after a restart', async () => {
    await server.restart();
    const owner = await client('1002');
    const box = await owner.subscribe('1002', 'message-summary');
    assert.equal(box.status, 200);
    await box.nextNotify();
    await setMailbox(server, '1002', { new: 1, old: 0 });
    assert.equal(mailbox(await box.nextNotify())['Voice-Message'], '1/0');
    const lamp = await owner.subscribe('1003', 'dialog');
    assert.equal(lamp.status, 200);
    assert.equal((await lamp.nextNotify()).state, 'active');
  });
});
