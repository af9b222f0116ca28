// Every call flow against real peers: incoming (ring, accept, decline),
// placed calls and their history rows, hold, mute, DTMF, transfers both ways,
// and video.
'use strict';

const { test, describe, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { startSipServer } = require('./support/sip_server');
const { createPeer, waitUntil } = require('./support/peer');
const { startPhone, SIP_PORT, sleep } = require('./support/phone');

const ACCOUNTS = { 1001: 'calls-1001', 1002: 'calls-1002', 1003: 'calls-1003', 1004: 'calls-1004' };

describe('call flows', () => {
  let sip;
  let phone;
  let alice; // 1002
  let carol; // 1003

  const history = () => phone.page.evaluate(() => ZX.getHistory());
  const newRows = async (before) => (await history()).filter((row) => row.id > before);
  const lastId = async () => (await history()).reduce((max, row) => Math.max(max, row.id), 0);

  // The phone calls `peer` and the peer answers: the call screen shows.
  async function phoneCalls(peer, number) {
    await phone.dial(number);
    const ringing = await peer.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
    await peer.answer({ callId: ringing.callId });
    await phone.waitForScreen('call');
    await peer.waitFor('confirmed', (e) => e.callId === ringing.callId, 15000);
    return ringing.callId;
  }

  // `peer` calls the phone and the phone accepts.
  async function peerCallsPhone(peer) {
    const callId = await peer.call('1001');
    await phone.waitForScreen('incoming');
    await phone.click('#incoming-accept');
    await phone.waitForScreen('call');
    await peer.waitFor('confirmed', (e) => e.callId === callId, 15000);
    return callId;
  }

  before(async () => {
    sip = await startSipServer({ port: SIP_PORT, accounts: ACCOUNTS });
    alice = await createPeer({ sipServer: sip, user: '1002', password: ACCOUNTS[1002] });
    carol = await createPeer({ sipServer: sip, user: '1003', password: ACCOUNTS[1003] });
    await alice.register();
    await carol.register();
    phone = await startPhone({ sipServer: sip });
    await phone.signIn({ user: '1001', password: ACCOUNTS[1001] });
    await phone.waitRegistered();
    // Count the ringtone's oscillators as they start and stop.
    await phone.page.evaluate(() => {
      window.__tones = { started: 0, stopped: 0 };
      const { start, stop } = OscillatorNode.prototype;
      OscillatorNode.prototype.start = function (...a) { window.__tones.started++; return start.apply(this, a); };
      OscillatorNode.prototype.stop = function (...a) { window.__tones.stopped++; return stop.apply(this, a); };
    });
  });

  after(async () => {
    if (phone) await phone.stop();
    for (const peer of [alice, carol]) if (peer) await peer.close();
    if (sip) await sip.stop();
  });

  afterEach(async () => {
    // Leave no call behind for the next case.
    for (const peer of [alice, carol]) {
      for (const callId of await peer.calls()) await peer.hangup(callId).catch(() => {});
    }
    await phone.waitForScreen('dialpad', 20000);
  });

  test('incoming: rings, accept shows the running timer, the call is logged "in" once', async () => {
    const before = await lastId();
    const tones = () => phone.page.evaluate(() => ({ ...window.__tones }));
    const start = await tones();
    const callId = await alice.call('1001');
    await phone.waitForScreen('incoming');
    assert.equal(await phone.getText('#incoming-name'), '1002');
    await waitUntil(async () => (await tones()).started >= start.started + 2, { what: 'the ringtone' });
    const ringing = await tones();
    await phone.click('#incoming-accept');
    await phone.waitForScreen('call');
    await alice.waitFor('confirmed', (e) => e.callId === callId, 15000);
    const afterAccept = await tones();
    assert.equal(afterAccept.stopped - start.stopped, ringing.started - start.started, 'the ringtone stopped');
    await sleep(2500);
    assert.notEqual(await phone.getText('#call-timer'), '00:00');
    const stillRinging = (await tones()).started;
    assert.equal(stillRinging, afterAccept.started, 'no second ring while the answer is set up');
    await alice.hangup(callId);
    await phone.waitForScreen('dialpad');
    await waitUntil(async () => (await newRows(before)).length === 1, { what: 'the history row' });
    const [row] = await newRows(before);
    assert.equal(row.remote, '1002');
    assert.equal(row.direction, 'in');
    assert.ok(row.duration >= 2, `duration ${row.duration}`);
  });

  test('decline: the caller is refused and the call is logged "in" with 0 seconds', async () => {
    const before = await lastId();
    const callId = await alice.call('1001');
    await phone.waitForScreen('incoming');
    await phone.click('#incoming-decline');
    const failed = await alice.waitFor('failed', (e) => e.callId === callId, 15000);
    assert.equal(failed.status, 480);
    await waitUntil(async () => (await newRows(before)).length === 1, { what: 'the history row' });
    const [row] = await newRows(before);
    assert.deepEqual([row.remote, row.direction, row.duration], ['1002', 'in', 0]);
  });

  test('placed and hung up: one "out" row with the connected seconds; a rejected call is not logged', async () => {
    const before = await lastId();
    await phoneCalls(alice, '1002');
    await sleep(2200);
    await phone.click('#call-hangup');
    await alice.waitFor('ended', 15000);
    await phone.waitForScreen('dialpad');
    await sleep(500);
    const rows = await newRows(before);
    assert.equal(rows.length, 1, JSON.stringify(rows));
    assert.deepEqual([rows[0].remote, rows[0].direction], ['1002', 'out']);
    assert.ok(rows[0].duration >= 2 && rows[0].duration <= 4, `duration ${rows[0].duration}`);

    await phone.dial('1002');
    const ringing = await alice.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
    await alice.reject(486, ringing.callId);
    await alice.waitFor('failed', (e) => e.callId === ringing.callId, 15000);
    await sleep(1000);
    assert.equal((await newRows(before)).length, 1, 'the rejected call wrote nothing');
  });

  test('hold and resume reach the peer; the timer goes on across them', async () => {
    const callId = await phoneCalls(alice, '1002');
    await sleep(1100);
    await phone.click('#call-hold');
    await alice.waitFor('hold', (e) => e.callId === callId && e.originator === 'remote', 10000);
    assert.equal(await phone.page.$eval('#call-hold', (b) => b.title), 'Resume');
    await phone.click('#call-hold');
    await alice.waitFor('unhold', (e) => e.callId === callId && e.originator === 'remote', 10000);
    await sleep(600);
    const [minutes, seconds] = (await phone.getText('#call-timer')).split(':').map(Number);
    assert.ok(minutes * 60 + seconds >= 1, 'the timer did not start again from zero');
  });

  test('mute: the peer receives silence, then sound again', async () => {
    const callId = await phoneCalls(alice, '1002');
    await waitUntil(async () => (await alice.audioLevel({ callId })) > 0.01, { what: 'sound', timeoutMs: 15000 });
    await phone.click('#call-mute');
    assert.equal(await phone.page.$eval('#call-mute', (b) => b.title), 'Unmute');
    await waitUntil(async () => (await alice.audioLevel({ callId })) < 0.001, { what: 'silence', timeoutMs: 15000 });
    await phone.click('#call-mute');
    await waitUntil(async () => (await alice.audioLevel({ callId })) > 0.01, { what: 'sound again', timeoutMs: 15000 });
  });

  test('DTMF keys reach the peer as digits', async () => {
    const callId = await phoneCalls(alice, '1002');
    await phone.click('#call-dtmf-toggle');
    // The panel unfolds over a quarter second; click its keys once it is open.
    await phone.page.waitForFunction(() => {
      const panel = document.getElementById('dtmf-panel');
      return panel.clientHeight > 0 && panel.clientHeight >= panel.scrollHeight;
    });
    for (const digit of ['5', '#', '0']) {
      await phone.click(`.dtmf-key[data-digit="${digit}"]`);
      const got = await alice.waitFor('newDTMF', (e) => e.callId === callId, 10000);
      assert.equal(got.digit, digit);
    }
  });

  test('blind transfer: the peer ends up talking to the third party, our leg ends', async () => {
    const before = await lastId();
    const callId = await phoneCalls(alice, '1002');
    await phone.click('#call-transfer');
    await phone.fill('#transfer-target', '1003');
    await phone.click('#transfer-blind');
    const ringing = await carol.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
    assert.equal(ringing.remote, '1002');
    await carol.answer({ callId: ringing.callId });
    await carol.waitFor('confirmed', (e) => e.callId === ringing.callId, 15000);
    await alice.waitFor('ended', (e) => e.callId === callId, 15000);
    await phone.waitForScreen('dialpad');
    assert.equal(await phone.page.$eval('#transfer-panel', (p) => p.classList.contains('hidden')), true);
    await sleep(500);
    assert.equal((await newRows(before)).length, 1);
  });

  test('attended transfer: consult, complete; the first peer and the third are connected', async () => {
    const before = await lastId();
    const aliceCall = await phoneCalls(alice, '1002');
    await phone.click('#call-transfer');
    await phone.fill('#transfer-target', '1003');
    await phone.click('#transfer-consult');
    await alice.waitFor('hold', (e) => e.callId === aliceCall && e.originator === 'remote', 10000);
    const consult = await carol.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
    await carol.answer({ callId: consult.callId });
    await phone.page.waitForFunction(() => !document.getElementById('consult-banner').classList.contains('hidden'));
    await carol.waitFor('confirmed', (e) => e.callId === consult.callId, 15000);
    await phone.click('#consult-complete');
    // Alice calls Carol with Replaces; both of the phone's legs end.
    await carol.waitFor('newRTCSession', (e) => e.replaces, 15000);
    await waitUntil(async () => (await carol.calls()).length === 1 && (await alice.calls()).length === 1, {
      what: 'Alice and Carol alone together',
      timeoutMs: 15000,
    });
    await phone.waitForScreen('dialpad');
    await waitUntil(async () => (await newRows(before)).length === 2, { what: 'both legs logged' });
    const rows = await newRows(before);
    assert.deepEqual(rows.map((r) => [r.remote, r.direction]).sort(), [['1002', 'out'], ['1003', 'out']]);
    assert.equal(await phone.page.$eval('#consult-banner', (b) => b.classList.contains('hidden')), true);
  });

  test('the peer transfers us: our phone ends up in a call with the third party', async () => {
    const callId = await peerCallsPhone(alice);
    await alice.refer('1003', callId);
    const ringing = await carol.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
    assert.equal(ringing.remote, '1001');
    await carol.answer({ callId: ringing.callId });
    await carol.waitFor('confirmed', (e) => e.callId === ringing.callId, 15000);
    await alice.waitFor('ended', (e) => e.callId === callId, 15000);
    await phone.waitForText('#call-name', '1003');
    assert.equal(await phone.getVisibleScreen(), 'call');
  });

  test('video: toggling renegotiates, remote video shows, the buttons still work, gone after hang-up', async () => {
    const video = await createPeer({ sipServer: sip, user: '1004', password: ACCOUNTS[1004], video: true });
    try {
      await video.register();
      const callId = await phoneCalls(video, '1004');
      await phone.click('#call-video');
      await phone.page.waitForFunction(() => document.getElementById('call-video').classList.contains('active'));
      await waitUntil(() => video.remoteHasVideo(callId), { what: 'our video at the peer', timeoutMs: 20000 });
      await phone.page.waitForFunction(() => {
        const v = document.getElementById('zx-remote-video');
        return v && v.style.display !== 'none' && v.videoWidth > 0;
      }, { timeout: 20000 });
      // The controls are not covered: a click on Hold reaches the button.
      const hit = await phone.page.evaluate(() => {
        const r = document.getElementById('call-hold').getBoundingClientRect();
        return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2).id;
      });
      assert.equal(hit, 'call-hold');
      await phone.click('#call-hold');
      await video.waitFor('hold', (e) => e.callId === callId, 10000);
      await phone.click('#call-hold');
      await phone.click('#call-hangup');
      await phone.waitForScreen('dialpad');
      assert.equal(await phone.page.$eval('#zx-remote-video', (v) => v.style.display), 'none');
      await phone.click('#nav-dialpad');
      // Video wanted outlives the call; switch it back off for other cases.
      await phone.page.evaluate(() => ZX.toggleVideo());
    } finally {
      await video.close();
    }
  });
});
