// A call outlives a broken connection and a changed network: through each
// fault it stays on the call screen, "Connected", carries audio both ways
// once the network is back, and the far end's hang-up still ends it on the
// phone.  Through a server without GRUU, where a request follows the
// connection its dialog last came through, the phone's refresh of its
// dialogs is what brings the far end's requests back; the control case shows
// it: without the refresh the far end's BYE after an address change is lost.
// A server restart closes the far end's connection too (both ends here speak
// WebSocket): only a server with GRUU, which routes to where each end is
// registered now, can carry the far end's BYE after it.
'use strict';

const { test, describe, before, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { useRig } = require('../../testkit/rig');
const { sleep } = require('../../testkit/app/app');
const { waitUntil } = require('../../testkit/wait');
const { phoneCalls, audioBothWays, peerHangsUp } = require('../../testkit/calls');
const { badgesUntil, leftAndBack } = require('../../testkit/net/registration_badges');

// Each fault, done to the rig during a call; `recoverMs`: how long after it
// the audio must be back at both ends.
const FAULTS = [
  { name: 'the connection reset', recoverMs: 15000, act: (rig) => rig.net.reset() },
  {
    name: 'the connection silent for 12 s',
    recoverMs: 15000,
    async act(rig) {
      rig.net.silence(true);
      await sleep(12000);
      rig.net.silence(false);
    },
  },
  {
    name: 'the link down for 8 s',
    recoverMs: 15000,
    async act(rig) {
      rig.net.linkDown();
      await sleep(8000);
      rig.net.linkUp();
    },
  },
  { name: "the phone's address changed", recoverMs: 10000, act: (rig) => rig.net.changeAddress() },
];
const RESTART = { name: 'the server restarted', recoverMs: 15000, act: (rig) => rig.restartSip() };

// A call through `fault`: up again with audio, and ended by the far end's BYE.
async function survives(rig, fault) {
  const { phone } = rig;
  const alice = rig.peers[1002];
  const callId = await phoneCalls(phone, alice);
  await audioBothWays(phone, alice, callId);
  const faultAt = Date.now();
  await fault.act(rig);
  await audioBothWays(phone, alice, callId, fault.recoverMs);
  assert.equal(await phone.getVisibleScreen(), 'call');
  await phone.waitForText('#call-state-text', 'Connected');
  assert.equal((await phone.calls()).length, 1, 'one call, the same');
  // The far end's requests reach the phone's connection once the far end has
  // answered the phone's refresh of the dialog.
  await alice.waitFor(['reinvite', 'update'], (e) => e.callId === callId && e.at >= faultAt, 30000);
  await peerHangsUp(phone, alice, callId);
}

async function cleanUp(rig) {
  rig.net.silence(false);
  rig.net.linkUp();
  await rig.phone.setRecoveryRefresh(true).catch(() => {});
  // A call the phone still has (its far end's BYE lost) is hung up here.
  if ((await rig.phone.calls()).length) await rig.phone.click('#call-hangup').catch(() => {});
  await rig.settle();
  await rig.phone.waitRegistered(30000);
}

describe('a call through a broken network, a server without GRUU', () => {
  const rig = useRig({ peers: ['1002'], network: true, gruu: false });
  let phone;
  let alice; // 1002

  before(async () => {
    ({ phone } = rig);
    alice = rig.peers[1002];
    await phone.recordTexts(['dp-status-text']);
  });

  afterEach(() => cleanUp(rig));

  for (const fault of FAULTS) {
    test(`${fault.name}: the call stays up with audio both ways, and the far end's BYE ends it`, () => survives(rig, fault));
  }

  test("control: without the dialog refresh, the far end's BYE after an address change is lost", async () => {
    const callId = await phoneCalls(phone, alice);
    await audioBothWays(phone, alice, callId);
    await phone.setRecoveryRefresh(false);
    await phone.seenTexts();
    rig.net.changeAddress();
    // Registered again from the new address: messages reach the phone.
    await badgesUntil(phone, leftAndBack, 'registered again from the new address', 30000);
    await alice.hangup(callId);
    // A message sent after the BYE reaches the phone: the server has handled the BYE by then.
    const sent = await alice.sendMessage('1001', 'sent after the BYE');
    assert.ok(sent.ok, `the message: ${JSON.stringify(sent)}`);
    await waitUntil(async () => (await phone.storedChats()).includes('sent after the BYE'), { what: 'the message' });
    assert.equal((await phone.calls()).length, 1, "the far end's BYE reached the phone");
  });

  // The far end's BYE, sent as the refresh arrives and before it is
  // answered, goes to the phone's old connection and is lost: the call ends
  // as the far end's media stops, within the media-loss limit (20 s) and the
  // time ICE takes to see the media gone, as when the far end vanishes.
  test("the far end hangs up as the phone's refresh arrives: the call is dropped once its media is gone", async () => {
    const callId = await phoneCalls(phone, alice);
    await audioBothWays(phone, alice, callId);
    await alice.hangUpAtRefresh(callId);
    const faultAt = Date.now();
    rig.net.reset();
    await alice.waitFor('hungUpAtRefresh', (e) => e.callId === callId && e.at >= faultAt, 30000);
    await phone.waitForVisibleText('Call dropped: ', 45000);
    await phone.waitForCalls((calls) => calls.length === 0, 'no call left on the phone');
    await phone.waitForScreen('dialpad', 15000);
  });
});

describe('a call through a restarted server with GRUU', () => {
  const rig = useRig({ peers: ['1002'], network: true });
  afterEach(() => cleanUp(rig));

  test(`${RESTART.name}: the call stays up with audio both ways, and the far end's BYE ends it`, () => survives(rig, RESTART));
});
