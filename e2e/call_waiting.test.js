// Calls that arrive while another call is up, against real peers: the
// waiting call declined, accepted, swapped with and hung up; a third call
// refused as busy; a waiting caller giving up.  After every step no
// established call is without a screen that shows it and can end it, and
// each call is logged once, when it ends, with its own direction and seconds.
'use strict';

const { test, describe, before, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { useRig } = require('../testkit/rig');
const { waitUntil } = require('../testkit/wait');
const { SOUND } = require('../testkit/audio_level');

const SWAP = (name) => `On hold: ${name} \u2014 tap to swap`;

describe('call waiting', () => {
  const rig = useRig({ peers: ['1002', '1003', '1004'] });
  let phone;
  let alice; // 1002
  let bob; // 1003
  let dave; // 1004

  before(() => {
    ({ phone } = rig);
    alice = rig.peers[1002];
    bob = rig.peers[1003];
    dave = rig.peers[1004];
  });
  afterEach(() => rig.settle());

  // Every established call of the phone is on the visible screen: the call
  // screen names it (in front or on a swap line), or the incoming screen
  // names it as the call in progress.
  async function assertEveryCallShown(step) {
    const [calls, view] = await Promise.all([phone.calls(), phone.callView()]);
    for (const call of calls.filter((c) => c.state === 'connected')) {
      const shown = view.screen === 'call'
        ? view.name === call.remote || view.swap.includes(SWAP(call.remote))
        : view.screen === 'incoming' && view.onCall === `On call with ${call.remote}`;
      assert.ok(shown, `${step}: ${call.remote} is not shown (${JSON.stringify(view)})`);
    }
  }

  // Waits until the call screens show `expected` (a subset of callView()).
  async function waitForView(expected, what) {
    let view;
    await waitUntil(async () => {
      view = await phone.callView();
      return Object.entries(expected).every(([k, v]) => JSON.stringify(view[k]) === JSON.stringify(v));
    }, { what: `${what}: ${JSON.stringify(expected)}`, timeoutMs: 15000 });
    await assertEveryCallShown(what);
    return view;
  }

  // Alice calls the phone and it answers.
  async function inCallWithAlice() {
    const callId = await alice.call('1001');
    await phone.waitForScreen('incoming');
    await phone.click('#incoming-accept');
    await alice.waitFor('confirmed', (e) => e.callId === callId, 15000);
    await waitForView({ screen: 'call', name: '1002', badge: 'Connected' }, 'in a call with Alice');
    return callId;
  }

  test('declined, then accepted, swapped and hung up: each call kept, shown and logged once', async () => {
    const before = await phone.lastHistoryId();
    const aliceCall = await inCallWithAlice();

    // Bob calls while the phone talks with Alice; the phone declines.
    const first = await bob.call('1001');
    await waitForView({ screen: 'incoming', caller: '1003', onCall: 'On call with 1002' }, 'Bob waiting');
    assert.equal(alice.seen('hold', (e) => e.callId === aliceCall), false, 'Alice is not held while Bob rings');
    await phone.click('#incoming-decline');
    assert.equal((await bob.waitFor('failed', (e) => e.callId === first, 15000)).status, 480);
    await waitForView({ screen: 'call', name: '1002', badge: 'Connected', swap: [] }, 'back with Alice');
    await waitUntil(async () => (await alice.audioLevel({ callId: aliceCall })) > SOUND, { what: 'Alice still hears the phone' });
    const [declined] = await phone.waitForRows(before, 1);
    assert.deepEqual([declined.remote, declined.direction, declined.duration], ['1003', 'in', 0]);

    // Bob calls again; the phone accepts: Alice is held, Bob in front.
    const second = await bob.call('1001');
    await waitForView({ screen: 'incoming', caller: '1003', onCall: 'On call with 1002' }, 'Bob waiting again');
    await phone.click('#incoming-accept');
    await alice.waitFor('hold', (e) => e.callId === aliceCall && e.originator === 'remote', 10000);
    await bob.waitFor('confirmed', (e) => e.callId === second, 15000);
    await waitForView({ screen: 'call', name: '1003', badge: 'Connected', swap: [SWAP('1002')] }, 'Bob in front');

    // Swap to Alice and back.
    await phone.click('#call-others .call-swap');
    await alice.waitFor('unhold', (e) => e.callId === aliceCall && e.originator === 'remote', 10000);
    await bob.waitFor('hold', (e) => e.callId === second && e.originator === 'remote', 10000);
    await waitForView({ screen: 'call', name: '1002', badge: 'Connected', swap: [SWAP('1003')] }, 'Alice in front');
    await phone.click('#call-others .call-swap');
    await bob.waitFor('unhold', (e) => e.callId === second && e.originator === 'remote', 10000);
    await waitForView({ screen: 'call', name: '1003', badge: 'Connected', swap: [SWAP('1002')] }, 'Bob in front again');
    await phone.waitForTimer(1);

    // Hang up Bob: Alice is shown, still held, until resumed.
    await phone.click('#call-hangup');
    await bob.waitFor('ended', (e) => e.callId === second, 15000);
    await waitForView({ screen: 'call', name: '1002', badge: 'On hold', hold: 'Resume', swap: [] }, 'Alice held after Bob');
    const bobRows = await phone.waitForRows(before, 2);
    assert.deepEqual(bobRows.map((r) => [r.remote, r.direction]), [['1003', 'in'], ['1003', 'in']]);
    assert.ok(bobRows[1].duration >= 1, `Bob's seconds ${bobRows[1].duration}`);

    await phone.click('#call-hold');
    await alice.waitFor('unhold', (e) => e.callId === aliceCall && e.originator === 'remote', 10000);
    await waitForView({ screen: 'call', name: '1002', badge: 'Connected', hold: 'Hold' }, 'Alice resumed');
    await waitUntil(async () => (await alice.audioLevel({ callId: aliceCall })) > SOUND, { what: 'Alice hears the phone again' });
    const aliceSeconds = (await phone.callView()).seconds;
    await phone.click('#call-hangup');
    await alice.waitFor('ended', (e) => e.callId === aliceCall, 15000);
    await phone.waitForScreen('dialpad');

    const rows = await phone.waitForRows(before, 3);
    assert.equal(rows.length, 3, JSON.stringify(rows));
    assert.deepEqual([rows[2].remote, rows[2].direction], ['1002', 'in']);
    assert.ok(rows[2].duration >= aliceSeconds && rows[2].duration > bobRows[1].duration, `Alice's seconds ${rows[2].duration}`);
  });

  test('a third call while two are up is refused busy without ringing, and logged', async () => {
    const before = await phone.lastHistoryId();
    await inCallWithAlice();
    await bob.call('1001');
    await waitForView({ screen: 'incoming', caller: '1003' }, 'Bob waiting');
    const third = await dave.call('1001');
    const failed = await dave.waitFor('failed', (e) => e.callId === third, 15000);
    assert.equal(failed.status, 486);
    assert.equal(dave.seen('progress', (e) => e.callId === third), false, 'no ringing answer');
    const [row] = await phone.waitForRows(before, 1);
    assert.deepEqual([row.remote, row.direction, row.duration], ['1004', 'in', 0]);
    // Logged means seen: the screens still show Bob waiting and Alice in progress.
    await waitForView({ screen: 'incoming', caller: '1003', onCall: 'On call with 1002' }, 'nothing moved');
    assert.deepEqual((await phone.calls()).map((c) => c.remote).sort(), ['1002', '1003']);
  });

  test('the waiting caller gives up: the call in progress is left as it was', async () => {
    const before = await phone.lastHistoryId();
    const aliceCall = await inCallWithAlice();
    await phone.click('#call-mute');
    await waitForView({ mute: 'Unmute' }, 'Alice muted');
    const waiting = await bob.call('1001');
    await waitForView({ screen: 'incoming', caller: '1003', onCall: 'On call with 1002' }, 'Bob waiting');
    await bob.hangup(waiting);
    await bob.waitFor('failed', (e) => e.callId === waiting, 15000);
    await waitForView({ screen: 'call', name: '1002', badge: 'Connected', mute: 'Unmute', swap: [] }, 'back with Alice');
    const [row] = await phone.waitForRows(before, 1);
    assert.deepEqual([row.remote, row.direction, row.duration], ['1003', 'in', 0]);
    assert.equal(alice.seen('hold', (e) => e.callId === aliceCall), false, 'Alice was never held');
  });
});
