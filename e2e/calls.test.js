// Every call flow against real peers: incoming (ring, accept, decline, an
// offer the web view cannot use), placed calls and their history rows, hold,
// mute, DTMF, transfers both ways, consultations (completed, cancelled, the
// consulted party hanging up), video, and the connection's quality.
'use strict';

const { test, describe, before, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { useRig, ACCOUNTS } = require('../testkit/rig');
const { createPeer } = require('../testkit/sip/peer');
const { waitUntil } = require('../testkit/wait');
const { SOUND, SILENCE } = require('../testkit/audio_level');
const { phoneCalls, peerCallsPhone } = require('../testkit/calls');

describe('call flows', () => {
  const rig = useRig({ peers: ['1002', '1003'] });
  let phone;
  let alice; // 1002
  let carol; // 1003

  const heard = (peer, callId, what) =>
    waitUntil(async () => (await peer.audioLevel({ callId })) > SOUND, { what, timeoutMs: 15000 });
  const silent = (peer, callId, what) =>
    waitUntil(async () => (await peer.audioLevel({ callId })) < SILENCE, { what, timeoutMs: 15000 });

  before(async () => {
    ({ phone } = rig);
    alice = rig.peers[1002];
    carol = rig.peers[1003];
    // Count the ringtone's oscillators as they start and stop.
    await phone.recordTones();
  });

  afterEach(() => rig.settle());

  test('incoming: rings, accept shows the running timer, the call is logged "in" once', async () => {
    const before = await phone.lastHistoryId();
    const start = await phone.tones();
    const callId = await alice.call('1001');
    await phone.waitForScreen('incoming');
    assert.equal(await phone.getText('#incoming-name'), '1002');
    assert.equal((await phone.callView()).onCall, '', 'no call in progress');
    await waitUntil(async () => (await phone.tones()).started >= start.started + 2, { what: 'the ringtone' });
    const ringing = await phone.tones();
    await phone.click('#incoming-accept');
    await phone.waitForScreen('call');
    await alice.waitFor('confirmed', (e) => e.callId === callId, 15000);
    const afterAccept = await phone.tones();
    assert.equal(afterAccept.stopped - start.stopped, ringing.started - start.started, 'the ringtone stopped');
    await phone.waitForTimer(2);
    assert.equal((await phone.tones()).started, afterAccept.started, 'no second ring while the answer is set up');
    await alice.hangup(callId);
    await phone.waitForScreen('dialpad');
    const rows = await phone.waitForRows(before, 1);
    assert.deepEqual(rows.map((r) => [r.remote, r.direction]), [['1002', 'in']]);
    assert.ok(rows[0].duration >= 2, `duration ${rows[0].duration}`);
  });

  test('decline: the caller is refused and the call is logged "in" with 0 seconds', async () => {
    const before = await phone.lastHistoryId();
    const callId = await alice.call('1001');
    await phone.waitForScreen('incoming');
    await phone.click('#incoming-decline');
    const failed = await alice.waitFor('failed', (e) => e.callId === callId, 15000);
    assert.equal(failed.status, 480);
    const [row] = await phone.waitForRows(before, 1);
    assert.deepEqual([row.remote, row.direction, row.duration], ['1002', 'in', 0]);
  });

  test('an offer the web view cannot use: 488 at once, no ringing, no screen, not logged', async () => {
    const before = await phone.lastHistoryId();
    // Every time a screen is shown, counted in the page.
    await phone.recordScreens();
    const bad = await alice.call('1001', { offer: 'v=0\r\nthis is no session description\r\n' });
    const failed = await alice.waitFor('failed', (e) => e.callId === bad, 15000);
    assert.equal(failed.status, 488);
    assert.equal(alice.seen('progress', (e) => e.callId === bad), false, 'no ringing answer');
    // A good call afterwards rings and is declined: everything for the bad
    // one has been shown and logged by then.
    const good = await alice.call('1001');
    await phone.waitForScreen('incoming');
    await phone.click('#incoming-decline');
    await alice.waitFor('failed', (e) => e.callId === good, 15000);
    const rows = await phone.waitForRows(before, 1);
    assert.equal(rows.length, 1, 'only the good call is logged');
    assert.equal((await phone.screensShown()).incoming, 1, 'the incoming screen showed once');
  });

  test('placed and hung up: one "out" row with the connected seconds; a rejected call is not logged', async () => {
    const before = await phone.lastHistoryId();
    await phoneCalls(phone, alice, '1002');
    await phone.waitForTimer(2);
    await phone.click('#call-hangup');
    await alice.waitFor('ended', 15000);
    await phone.waitForScreen('dialpad');
    const [placed] = await phone.waitForRows(before, 1);
    assert.deepEqual([placed.remote, placed.direction], ['1002', 'out']);
    assert.ok(placed.duration >= 2 && placed.duration <= 4, `duration ${placed.duration}`);

    await phone.dial('1002');
    const ringing = await alice.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
    await alice.reject(486, ringing.callId);
    await alice.waitFor('failed', (e) => e.callId === ringing.callId, 15000);
    // The next row written is a declined call's, not the rejected one's.
    const declined = await alice.call('1001');
    await phone.waitForScreen('incoming');
    await phone.click('#incoming-decline');
    await alice.waitFor('failed', (e) => e.callId === declined, 15000);
    const rows = await phone.waitForRows(before, 2);
    assert.deepEqual(rows.map((r) => [r.remote, r.direction, r.duration]), [
      ['1002', 'out', placed.duration], ['1002', 'in', 0],
    ]);
  });

  test('quality: a clean call shows "Good connection" ("Reconnecting…" while recovered), its row good', async () => {
    const before = await phone.lastHistoryId();
    await phoneCalls(phone, alice, '1002');
    const view = () => phone.callView();
    await waitUntil(async () => (await view()).quality === 'Good connection', { what: 'the grade', timeoutMs: 15000 });
    const [{ id }] = await phone.calls();
    await phone.emitEngineEvent('CallRecovery', { id, recovering: true });
    assert.deepEqual(await view().then(({ status, quality }) => [status, quality]), ['Reconnecting\u2026', '']);
    await phone.emitEngineEvent('CallRecovery', { id, recovering: false });
    assert.deepEqual(await view().then(({ status, quality }) => [status, quality]), ['', 'Good connection']);
    await phone.waitForTimer(4);
    await phone.click('#call-hangup');
    await alice.waitFor('ended', 15000);
    const [row] = await phone.waitForRows(before, 1);
    assert.deepEqual([row.remote, row.quality_avg, row.quality_worst], ['1002', 'good', 'good']);
  });

  test('quality: poor for 3 s says "Poor connection" on the status line, "Reconnecting…" before it', async () => {
    // The engine's reports of one call, delivered to the page as the engine's own.
    const id = 'quality-probe';
    const report = (type, fields) => phone.emitEngineEvent(type, { id, call_id: id, ...fields });
    const status = async () => (await phone.callView()).status;
    await report('CallState', { state: 'running', direction: 'out', remote: '1009' });
    await phone.waitForScreen('call');
    const poor = { grade: 'poor', r: 35.7, loss: 15, jitter: 3, rtt: 20 };
    await report('CallQuality', poor);
    assert.deepEqual(await phone.callView().then((v) => [v.status, v.quality]), ['', 'Poor connection']);
    await waitUntil(async () => (await status()) === 'Poor connection', { what: 'poor said', timeoutMs: 5000 });
    await report('CallRecovery', { recovering: true });
    assert.equal(await status(), 'Reconnecting\u2026');
    await report('CallRecovery', { recovering: false });
    assert.equal(await status(), 'Poor connection');
    await report('CallQuality', { ...poor, grade: 'good', r: 90 });
    assert.equal(await status(), '');
    await report('CallState', { state: 'released', direction: 'out', remote: '1009' });
    await phone.waitForScreen('dialpad');
  });

  test('hold and resume reach the peer; the timer goes on across them', async () => {
    const callId = await phoneCalls(phone, alice, '1002');
    await phone.waitForTimer(1);
    await phone.click('#call-hold');
    await alice.waitFor('hold', (e) => e.callId === callId && e.originator === 'remote', 10000);
    await phone.waitForText('#call-state-text', 'On hold');
    const held = await phone.callView();
    assert.equal(held.hold, 'Resume');
    await phone.click('#call-hold');
    await alice.waitFor('unhold', (e) => e.callId === callId && e.originator === 'remote', 10000);
    await phone.waitForText('#call-state-text', 'Connected');
    const resumed = await phone.callView();
    assert.equal(resumed.hold, 'Hold');
    assert.ok(resumed.seconds >= held.seconds && resumed.seconds >= 1, 'the timer did not start again from zero');
  });

  test('mute: the peer receives silence, then sound again', async () => {
    const callId = await phoneCalls(phone, alice, '1002');
    await heard(alice, callId, 'sound');
    await phone.click('#call-mute');
    await waitUntil(async () => (await phone.callView()).mute === 'Unmute', { what: 'the button muted' });
    await silent(alice, callId, 'silence');
    await phone.click('#call-mute');
    await heard(alice, callId, 'sound again');
    assert.equal((await phone.callView()).mute, 'Mute');
  });

  test('a registration failure during a call keeps the call on screen; the login screen follows its end', async () => {
    const registration = (state) => phone.emitEngineEvent('RegistrationState', { state, message: '' });
    const callId = await phoneCalls(phone, alice, '1002');
    await registration('failed');
    await phone.waitForRegistration('failed');
    assert.equal(await phone.getVisibleScreen(), 'call');
    await phone.click('#call-hangup');
    await alice.waitFor('ended', (e) => e.callId === callId, 15000);
    await phone.waitForScreen('login');
    await registration('ok');
    await phone.waitForScreen('dialpad');
  });

  test('DTMF keys reach the peer as digits', async () => {
    const callId = await phoneCalls(phone, alice, '1002');
    await phone.click('#call-dtmf-toggle');
    // The panel unfolds over a quarter second; click its keys once it is open.
    await phone.waitForUnfolded('#dtmf-panel');
    for (const digit of ['5', '#', '0']) {
      await phone.click(`.dtmf-key[data-digit="${digit}"]`);
      const got = await alice.waitFor('newDTMF', (e) => e.callId === callId, 10000);
      assert.equal(got.digit, digit);
    }
  });

  test('blind transfer: the peer ends up talking to the third party, our leg ends', async () => {
    const before = await phone.lastHistoryId();
    const callId = await phoneCalls(phone, alice, '1002');
    await phone.click('#call-transfer');
    await phone.fill('#transfer-target', '1003');
    await phone.click('#transfer-blind');
    const ringing = await carol.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
    assert.equal(ringing.remote, '1002');
    await carol.answer({ callId: ringing.callId });
    await carol.waitFor('confirmed', (e) => e.callId === ringing.callId, 15000);
    await alice.waitFor('ended', (e) => e.callId === callId, 15000);
    await phone.waitForScreen('dialpad');
    assert.equal(await phone.isHidden('#transfer-panel'), true);
    const rows = await phone.waitForRows(before, 1);
    assert.deepEqual(rows.map((r) => [r.remote, r.direction]), [['1002', 'out']]);
  });

  // The phone talks with Alice (placing the call unless it is given) and
  // consults Carol, who answers.
  async function consultCarol(aliceCall = null) {
    if (!aliceCall) aliceCall = await phoneCalls(phone, alice, '1002');
    await phone.click('#call-transfer');
    await phone.fill('#transfer-target', '1003');
    await phone.click('#transfer-consult');
    await alice.waitFor('hold', (e) => e.callId === aliceCall && e.originator === 'remote', 10000);
    const consult = await carol.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
    await phone.waitForHidden('#consult-banner', false);
    await carol.answer({ callId: consult.callId });
    await carol.waitFor('confirmed', (e) => e.callId === consult.callId, 15000);
    await phone.waitForText('#call-name', '1003');
    return { aliceCall, carolCall: consult.callId };
  }

  test('attended transfer: consult, complete; the first peer and the third are connected', async () => {
    const before = await phone.lastHistoryId();
    await consultCarol();
    await phone.click('#consult-complete');
    // Alice calls Carol with Replaces; both of the phone's legs end.
    await carol.waitFor('newRTCSession', (e) => e.replaces, 15000);
    await waitUntil(async () => (await carol.calls()).length === 1 && (await alice.calls()).length === 1, {
      what: 'Alice and Carol alone together',
      timeoutMs: 15000,
    });
    await phone.waitForScreen('dialpad');
    const rows = await phone.waitForRows(before, 2);
    assert.deepEqual(rows.map((r) => [r.remote, r.direction]).sort(), [['1002', 'out'], ['1003', 'out']]);
    assert.equal(await phone.isHidden('#consult-banner'), true);
  });

  test('mute belongs to the call: muted, consulted and cancelled, the first call comes back muted', async () => {
    const before = await phone.lastHistoryId();
    const aliceCall = await phoneCalls(phone, alice, '1002');
    await heard(alice, aliceCall, 'sound');
    await phone.click('#call-mute');
    await silent(alice, aliceCall, 'silence');
    const { carolCall } = await consultCarol(aliceCall);
    assert.equal((await phone.callView()).mute, 'Mute', 'the consult leg is not muted');
    await heard(carol, carolCall, 'Carol hears the consultation');
    assert.deepEqual((await phone.callView()).swap, ['On hold: 1002 \u2014 tap to swap']);

    await phone.click('#consult-cancel');
    await carol.waitFor('ended', (e) => e.callId === carolCall, 15000);
    await alice.waitFor('unhold', (e) => e.callId === aliceCall && e.originator === 'remote', 10000);
    await waitUntil(async () => {
      const view = await phone.callView();
      return view.name === '1002' && view.badge === 'Connected' && view.mute === 'Unmute' && !view.consult;
    }, { what: 'Alice back in front, still muted' });
    await silent(alice, aliceCall, 'still silence after the consultation');
    await phone.click('#call-mute');
    await heard(alice, aliceCall, 'sound after unmute');
    await phone.click('#call-hangup');
    const rows = await phone.waitForRows(before, 2);
    assert.deepEqual(rows.map((r) => [r.remote, r.direction]), [['1003', 'out'], ['1002', 'out']]);
  });

  test('the consulted party hangs up: the held call stays held and shown until resumed', async () => {
    const { aliceCall, carolCall } = await consultCarol();
    await carol.hangup(carolCall);
    await waitUntil(async () => {
      const view = await phone.callView();
      return view.screen === 'call' && view.name === '1002' && view.badge === 'On hold' && view.hold === 'Resume';
    }, { what: 'Alice shown on hold' });
    assert.equal(await alice.isOnHold(aliceCall).then((h) => h.remote), true, 'Alice still held');
    await phone.click('#call-hold');
    await alice.waitFor('unhold', (e) => e.callId === aliceCall && e.originator === 'remote', 10000);
    await heard(alice, aliceCall, 'Alice hears the phone again');
  });

  test('two calls and every panel open: hang-up stays in the window and ends only the call in front', async () => {
    const { aliceCall, carolCall } = await consultCarol();
    await phone.click('#call-dtmf-toggle');
    await phone.click('#call-transfer');
    assert.deepEqual(await phone.hitTarget('#call-hangup'), { id: 'call-hangup', inside: true });
    await phone.click('#call-hangup');
    await carol.waitFor('ended', (e) => e.callId === carolCall, 15000);
    await waitUntil(async () => (await phone.callView()).badge === 'On hold', { what: 'Alice shown on hold' });
    assert.equal(alice.seen('ended', (e) => e.callId === aliceCall), false);
  });

  test('the peer transfers us: our phone ends up in a call with the third party', async () => {
    const callId = await peerCallsPhone(phone, alice);
    await alice.refer('1003', callId);
    const ringing = await carol.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
    assert.equal(ringing.remote, '1001');
    await carol.answer({ callId: ringing.callId });
    await carol.waitFor('confirmed', (e) => e.callId === ringing.callId, 15000);
    await alice.waitFor('ended', (e) => e.callId === callId, 15000);
    await phone.waitForText('#call-name', '1003');
    assert.equal(await phone.getVisibleScreen(), 'call');
  });

  test('the rule for usable offers agrees with the web view', async () => {
    const offers = JSON.parse(fs.readFileSync(path.join(__dirname, '../test/fixtures/offers.json'), 'utf8'));
    for (const [name, webView, rule] of await phone.judgeOffers(offers)) assert.equal(rule, webView, name);
  });

  test('video: toggling renegotiates, remote video shows, the buttons still work, gone after hang-up', async () => {
    const video = await createPeer({ sipServer: rig.sip, user: '1004', password: ACCOUNTS[1004], video: true });
    try {
      await video.register();
      const callId = await phoneCalls(phone, video, '1004');
      await phone.click('#call-video');
      await phone.waitForClass('#call-video', 'active');
      await waitUntil(() => video.remoteHasVideo(callId), { what: 'our video at the peer', timeoutMs: 20000 });
      await phone.waitForRemoteVideo(20000);
      // The controls are not covered: a click on Hold reaches the button.
      assert.equal((await phone.hitTarget('#call-hold')).id, 'call-hold');
      await phone.click('#call-hold');
      await video.waitFor('hold', (e) => e.callId === callId, 10000);
      await phone.click('#call-hold');
      await video.waitFor('unhold', (e) => e.callId === callId, 10000);
      await phone.click('#call-hangup');
      await phone.waitForScreen('dialpad');
      assert.equal(await phone.remoteVideoShown(), false);
      // Video belongs to that call: the next one starts audio-only.
      const next = await phoneCalls(phone, video, '1004');
      assert.equal(await phone.hasClass('#call-video', 'active'), false);
      assert.equal(await video.remoteHasVideo(next), false);
      await phone.click('#call-hangup');
      await phone.waitForScreen('dialpad');
    } finally {
      await video.close();
    }
  });
});
