// Three-way calls against real peers: two calls merged on the call screen,
// each far end hearing the other through the phone's mix (with the phone's
// own microphone muted, what one peer hears can only be the other peer),
// hold and resume of both, hang-up of both; one party leaving, or hung up
// alone, leaves the other an ordinary call with its sound both ways; the
// recording tone heard by the far end of a single call.
'use strict';

const { test, describe, before, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { useRig } = require('../testkit/rig');
const { waitUntil } = require('../testkit/wait');
const { SOUND } = require('../testkit/audio_level');
const { peerCallsPhone } = require('../testkit/calls');

describe('conference', () => {
  const rig = useRig({ peers: ['1002', '1003'] });
  let phone;
  let alice; // 1002
  let bob; // 1003

  before(() => {
    ({ phone } = rig);
    alice = rig.peers[1002];
    bob = rig.peers[1003];
  });
  afterEach(() => rig.settle());

  const level = (peer, callId) => peer.audioLevel({ callId });
  const heard = (peer, callId, what) =>
    waitUntil(async () => (await level(peer, callId)) > SOUND, { what, timeoutMs: 15000 });
  const unheard = (peer, callId, what) =>
    waitUntil(async () => (await level(peer, callId)) < SOUND, { what, timeoutMs: 15000 });

  async function waitForView(expected, what) {
    let view;
    await waitUntil(async () => {
      view = await phone.callView();
      return Object.entries(expected).every(([k, v]) => JSON.stringify(view[k]) === JSON.stringify(v));
    }, { what: `${what}: ${JSON.stringify(expected)}`, timeoutMs: 15000 }).catch((e) => {
      throw new Error(`${e.message}; shown: ${JSON.stringify(view)}`);
    });
    return view;
  }

  // `peer` calls the phone and the phone answers (holding the call in progress).
  const answered = (peer) => peerCallsPhone(phone, peer, {
    rings: () => waitForView({ screen: 'incoming', caller: peer.user }, `${peer.user} rings`),
  });

  // Alice and Bob merged; answers their call ids.
  async function merged() {
    const aliceCall = await answered(alice);
    const bobCall = await answered(bob);
    await alice.waitFor('hold', (e) => e.callId === aliceCall && e.originator === 'remote', 10000);
    await waitForView({ screen: 'call', name: '1003', merge: true, title: 'Active Call' }, 'Merge offered');
    await phone.click('#call-merge');
    await alice.waitFor('unhold', (e) => e.callId === aliceCall && e.originator === 'remote', 10000);
    await waitForView({
      title: 'Conference', badge: 'Connected', merge: false, swap: [],
      parties: [['1002', 'Hang up 1002'], ['1003', 'Hang up 1003']],
    }, 'the conference');
    return { aliceCall, bobCall };
  }

  test('each far end hears the other; hold and resume act on both; hang-up ends both', async () => {
    const { aliceCall, bobCall } = await merged();
    // The phone's microphone muted: a peer can only hear the other peer.
    await phone.click('#call-mute');
    await phone.waitForCalls((calls) => calls.length === 2 && calls.every((c) => c.muted), 'both calls muted');
    await heard(alice, aliceCall, 'Alice hears Bob through the phone');
    await heard(bob, bobCall, 'Bob hears Alice through the phone');
    await bob.mute(bobCall);
    await unheard(alice, aliceCall, 'Alice hears nothing once Bob is muted');
    await bob.unmute(bobCall);
    await alice.mute(aliceCall);
    await unheard(bob, bobCall, 'Bob hears nothing once Alice is muted');
    await alice.unmute(aliceCall);
    await heard(bob, bobCall, 'Bob hears Alice again');

    await phone.click('#call-hold');
    await alice.waitFor('hold', (e) => e.callId === aliceCall && e.originator === 'remote', 10000);
    await bob.waitFor('hold', (e) => e.callId === bobCall && e.originator === 'remote', 10000);
    await waitForView({ badge: 'On hold', hold: 'Resume', title: 'Conference' }, 'the conference held');
    for (const [peer, callId] of [[alice, aliceCall], [bob, bobCall]]) {
      assert.ok(['sendonly', 'inactive'].includes(await peer.remoteAudioDirection(callId)), `${peer.user} is held`);
    }
    await phone.click('#call-hold');
    await alice.waitFor('unhold', (e) => e.callId === aliceCall && e.originator === 'remote', 10000);
    await bob.waitFor('unhold', (e) => e.callId === bobCall && e.originator === 'remote', 10000);
    assert.deepEqual([await alice.remoteAudioDirection(aliceCall), await bob.remoteAudioDirection(bobCall)],
      ['sendrecv', 'sendrecv']);
    await heard(alice, aliceCall, 'Alice hears Bob after the resume');

    await phone.click('#call-hangup');
    await alice.waitFor('ended', (e) => e.callId === aliceCall, 15000);
    await bob.waitFor('ended', (e) => e.callId === bobCall, 15000);
    await phone.waitForScreen('dialpad');
  });

  test('the recording tone beeps into what the far end of a single call hears, until it is off', async () => {
    const aliceCall = await answered(alice);
    await phone.click('#call-mute');
    await unheard(alice, aliceCall, 'Alice hears nothing of the muted phone');
    // The first beep comes at once; the next only after 15 s.
    const [withBeep] = await Promise.all([level(alice, aliceCall), phone.setRecordingTone(true)]);
    assert.ok(withBeep > SOUND, `Alice hears the beep (${withBeep})`);
    await unheard(alice, aliceCall, 'silence between the beeps');
    await phone.setRecordingTone(false);
    await phone.click('#call-mute');
    await heard(alice, aliceCall, 'Alice hears the phone\'s microphone again');
  });

  test('a party leaving, or hung up alone, leaves the other an ordinary call with sound both ways', async () => {
    for (const [what, leave] of [
      ['Alice hangs up', (aliceCall) => alice.hangup(aliceCall)],
      ['the phone hangs up Alice', () => phone.click('#call-parties button[aria-label="Hang up 1002"]')],
    ]) {
      const { aliceCall, bobCall } = await merged();
      await phone.click('#call-mute');
      await leave(aliceCall);
      await alice.waitFor('ended', (e) => e.callId === aliceCall, 15000);
      await waitForView({ title: 'Active Call', name: '1003', parties: [], badge: 'Connected', mute: 'Unmute' },
        `${what}: Bob goes on`);
      await unheard(bob, bobCall, `${what}: Bob's call stays muted`);
      await phone.click('#call-mute');
      await heard(bob, bobCall, `${what}: Bob hears the phone's microphone`);
      await waitUntil(async () => (await phone.audioLevel()) > SOUND, { what: `${what}: the phone hears Bob` });
      assert.deepEqual((await phone.calls()).map((c) => [c.remote, c.conference]), [['1003', false]], what);
      await bob.hangup(bobCall);
      await phone.waitForScreen('dialpad', 15000);
    }
  });
});
