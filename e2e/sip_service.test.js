'use strict';
// The loopback SIP service (Kamailio, sip/kamailio.cfg) carries what the phone
// needs, between real JsSIP peers in headless Chromium: digest registration,
// calls with media, hold, DTMF, MESSAGE, blind and attended transfer, and it
// fails calls to absent users promptly.  Also the peer's echo mode, which the
// local deployment's echo extension uses.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSipServer } = require('../testkit/sip/sip_server.js');
const { createPeer } = require('../testkit/sip/peer.js');
const { waitUntil } = require('../testkit/wait.js');
const { ACCOUNTS } = require('../testkit/rig.js');
const { SOUND } = require('../testkit/audio_level.js');
const { openSipSocket } = require('../testkit/sip/sip_socket.js');
const fs = require('node:fs');

const PORT = 17453; // not the phone's test port, so this file can run beside others

describe('SIP service on loopback', () => {
  let server;
  let a;
  let b;
  let c;

  before(async () => {
    server = await startSipServer({ port: PORT, accounts: ACCOUNTS });
    [a, b, c] = await Promise.all([
      createPeer({ sipServer: server, user: '1001', password: ACCOUNTS[1001] }),
      createPeer({ sipServer: server, user: '1002', password: ACCOUNTS[1002] }),
      createPeer({ sipServer: server, user: '1003', password: ACCOUNTS[1003], autoAnswer: true }),
    ]);
    await Promise.all([a.register(), b.register(), c.register()]);
  });

  after(async () => {
    await Promise.all([a, b, c].filter(Boolean).map((p) => p.close()));
    if (server) await server.stop();
  });

  it('refuses wrong credentials and an untrusted certificate', async () => {
    const untrusted = createPeer({ sipServer: server, user: '1004', password: ACCOUNTS[1004], trust: false });
    const cases = [
      { what: 'wrong password', user: '1001', password: 'not-the-password' },
      { what: 'unknown user', user: '1999', password: ACCOUNTS[1001] },
      { what: 'password of another account', user: '1003', password: ACCOUNTS[1004] },
    ];
    for (const k of cases) {
      const outcome = await a.tryRegister(k);
      assert.deepEqual([outcome.type, outcome.status], ['registrationFailed', 403], k.what);
    }
    // The same way with the right password works.
    assert.equal((await a.tryRegister({ user: '1002', password: ACCOUNTS[1002] })).type, 'registered');

    // A CA that the browser's HOME does not trust: the WebSocket never opens.
    const stranger = await untrusted;
    try {
      const lost = await stranger.waitFor('disconnected');
      assert.equal(lost.error, true);
      assert.equal(stranger.seen('connected'), false);
    } finally {
      await stranger.close();
    }
  });

  it('answers a keepalive (a double CRLF) with a CRLF, again and again on the same connection', async () => {
    const sip = await openSipSocket(PORT, fs.readFileSync(server.caFile, 'utf8'));
    try {
      for (let i = 0; i < 2; i++) {
        const answer = new Promise((resolve) => sip.once('message', resolve));
        sip.send('\r\n\r\n');
        assert.equal(await answer, '\r\n');
      }
    } finally {
      sip.close();
    }
  });

  it('carries a call: media both ways, hold, DTMF, MESSAGE, hang-up', async () => {
    const callId = await a.call('1002');
    const incoming = await b.waitFor('newRTCSession', (e) => e.direction === 'incoming');
    assert.equal(incoming.remote, '1001');
    await b.answer();
    await Promise.all([
      a.waitFor('confirmed', (e) => e.call === callId),
      b.waitFor('confirmed', (e) => e.call === incoming.call),
    ]);

    // Each side hears the other's fake microphone (tone bursts).
    await waitUntil(async () => (await b.audioLevel()) > SOUND, { what: 'B hears A' });
    await waitUntil(async () => (await a.audioLevel()) > SOUND, { what: 'A hears B' });

    await a.hold();
    assert.equal((await b.waitFor('hold')).originator, 'remote');
    await a.waitFor('hold', (e) => e.originator === 'local');
    // On hold JsSIP stops sending on both sides: B's receiver goes silent.
    await waitUntil(async () => (await b.audioLevel()) < SOUND, { what: 'silence on hold' });
    await a.unhold();
    assert.equal((await b.waitFor('unhold')).originator, 'remote');
    await waitUntil(async () => (await b.audioLevel()) > SOUND, { what: 'sound after unhold' });

    await b.sendDTMF('7');
    assert.equal((await a.waitFor('newDTMF')).digit, '7');

    // MESSAGE outside the call, both ways; the body arrives untouched.
    const text = 'hello from 1001: ünïcödé & <tags>';
    assert.deepEqual(await a.sendMessage('1002', text), { ok: true, status: 200 });
    const got = await b.waitFor('newMessage');
    assert.equal(got.from, '1001');
    assert.equal(got.body, text);
    assert.equal((await b.sendMessage('1001', 'ack')).ok, true);
    assert.equal((await a.waitFor('newMessage')).body, 'ack');

    await a.hangup();
    const ended = await b.waitFor('ended', (e) => e.call === incoming.call);
    assert.equal(ended.originator, 'remote');
    await a.waitFor('ended', (e) => e.call === callId);
  });

  it('carries a video call (an offer of more than 4 KB over the WebSocket)', async () => {
    const id = await a.call('1002', { video: true });
    const incoming = await b.waitFor('newRTCSession', (e) => e.direction === 'incoming');
    await b.answer({ callId: incoming.callId, video: true });
    await a.waitFor('confirmed', (e) => e.callId === id);
    await waitUntil(() => a.remoteHasVideo(id), { what: 'A sees B' });
    await waitUntil(() => b.remoteHasVideo(incoming.callId), { what: 'B sees A' });
    await a.hangup(id);
    await b.waitFor('ended', (e) => e.callId === incoming.callId);
  });

  it('fails calls and messages to users who cannot be reached', async () => {
    const cases = [
      { what: 'no such account', to: '1999', status: 404 },
      { what: 'account not registered', to: '1004', status: 480 },
    ];
    for (const k of cases) {
      const id = await a.call(k.to);
      const failed = await a.waitFor('failed', (e) => e.call === id);
      assert.equal(failed.status, k.status, k.what);
      const message = await a.sendMessage(k.to, 'anyone there?');
      assert.equal(message.ok, false, k.what);
      assert.equal(message.status, k.status, k.what);
    }
  });

  it('routes blind and attended transfers (REFER, with and without Replaces)', async () => {
    // Blind: A calls B; B refers A to C; A calls C, who answers by itself,
    // and then leaves the call with B.
    const ab = await a.call('1002');
    const bIn = await b.waitFor('newRTCSession', (e) => e.direction === 'incoming');
    await b.answer();
    await a.waitFor('confirmed', (e) => e.call === ab);
    await b.refer('1003');
    const refer = await a.waitFor('refer', (e) => e.call === ab);
    assert.deepEqual([refer.target, refer.replaces], ['1003', false]);
    const ac = await a.waitFor('confirmed', (e) => e.remote === '1003');
    await c.waitFor('confirmed', (e) => e.remote === '1001');
    await a.waitFor('ended', (e) => e.call === ab);
    assert.equal((await b.waitFor('ended', (e) => e.call === bIn.call)).originator, 'remote');
    await waitUntil(async () => (await a.audioLevel({ callId: ac.call })) > SOUND, { what: 'A hears C' });
    await a.hangup(ac.call);
    await c.waitFor('ended', (e) => e.remote === '1001');

    // Attended: A holds its call with B, consults C, then refers B to C
    // replacing the consultation; B and C end up talking, and both of A's
    // calls are ended by the others (B leaves, C drops the replaced call).
    const held = await a.call('1002');
    await b.waitFor('newRTCSession', (e) => e.direction === 'incoming');
    await b.answer();
    await a.waitFor('confirmed', (e) => e.call === held);
    await a.hold(held);
    await b.waitFor('hold');
    const consult = await a.call('1003');
    await a.waitFor('confirmed', (e) => e.call === consult);
    await a.attendedTransfer(held, consult, '1003');
    const replacing = await b.waitFor('refer');
    assert.deepEqual([replacing.target, replacing.replaces], ['1003', true]);
    const cNew = await c.waitFor('newRTCSession', (e) => e.replaces);
    assert.equal(cNew.remote, '1002');
    const bc = await b.waitFor('confirmed', (e) => e.remote === '1003');
    await Promise.all([
      a.waitFor('ended', (e) => e.call === held),
      a.waitFor('ended', (e) => e.call === consult),
    ]);
    await waitUntil(async () => (await b.audioLevel({ callId: bc.call })) > SOUND, { what: 'B hears C' });
    await b.hangup(bc.call);
    await c.waitFor('ended', (e) => e.call === cNew.call);
  });

  it('echo peer: sends back what the caller says, not its own microphone', async () => {
    await c.setOptions({ echo: true });
    const id = await a.call('1003');
    await a.waitFor('confirmed', (e) => e.call === id);
    await waitUntil(async () => (await a.audioLevel()) > SOUND, { what: 'A hears itself' });
    await a.mute();
    await waitUntil(async () => (await a.audioLevel()) < SOUND, { what: 'muted A hears silence' });
    await a.hangup(id);
    await c.waitFor('ended', (e) => e.remote === '1001');
    await c.setOptions({ echo: false });
  });

  it('drops the registration of a closed page and takes registrations again after a restart', async () => {
    // C's browser dies without unregistering: the service notices the lost
    // WebSocket and answers 480 at once instead of timing out.
    await c.close({ abrupt: true });
    c = null;
    const id = await a.call('1003');
    assert.equal((await a.waitFor('failed', (e) => e.call === id)).status, 480);

    await server.restart();
    await Promise.all([a.waitFor('disconnected'), b.waitFor('disconnected')]);
    await Promise.all([a.waitFor('registered'), b.waitFor('registered')]);
    const ab = await a.call('1002');
    await b.waitFor('newRTCSession', (e) => e.direction === 'incoming' && e.remote === '1001');
    await b.answer();
    await a.waitFor('confirmed', (e) => e.call === ab);
    await a.hangup(ab);
    await b.waitFor('ended', (e) => e.remote === '1001');
  });
});
