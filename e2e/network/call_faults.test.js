// A call's faults the phone must show: a lossy network ("Poor connection" on
// the call screen), and a far end that vanishes without a word ("Call
// dropped", once its media has stayed gone).
'use strict';

const { test, describe, before, afterEach } = require('node:test');
const { useRig } = require('../../testkit/rig');
const { phoneCalls, audioBothWays, peerHangsUp } = require('../../testkit/calls');

describe('a call on a failing network', () => {
  const rig = useRig({ peers: ['1002', '1003'], network: true });
  let phone;

  before(() => {
    ({ phone } = rig);
  });

  afterEach(async () => {
    rig.net.loss(0);
    await rig.settle();
  });

  test('15 % of the packets lost: the call screen says "Poor connection"', async () => {
    const alice = rig.peers[1002];
    const callId = await phoneCalls(phone, alice);
    await audioBothWays(phone, alice, callId);
    rig.net.loss(15);
    await phone.waitForVisibleText('Poor connection', 20000);
    rig.net.loss(0);
    await peerHangsUp(phone, alice, callId);
  });

  test('the far end vanishes (its browser killed): "Call dropped"', async () => {
    const carol = rig.peers[1003];
    const callId = await phoneCalls(phone, carol);
    await audioBothWays(phone, carol, callId);
    await rig.killPeer('1003');
    await phone.waitForVisibleText('Call dropped', 45000);
    await phone.waitForScreen('dialpad', 15000);
  });
});
