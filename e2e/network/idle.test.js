// The idle phone keeps its registration through a broken connection: a
// connection reset, and one that goes silent for 40 s.  Each time the badge
// leaves "Registered", says "Registered" again once the server can be
// reached, and a call rings the phone.
'use strict';

const { test, describe, before, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { useRig } = require('../../testkit/rig');
const { sleep } = require('../../testkit/app/app');
const { away, badgesUntil, leftAndBack } = require('../../testkit/net/registration_badges');

describe('the idle phone through a broken connection', () => {
  const rig = useRig({ peers: ['1002'], network: true });
  let phone;

  before(async () => {
    ({ phone } = rig);
    await phone.recordTexts(['dp-status-text']);
  });

  afterEach(async () => {
    rig.net.silence(false);
    await rig.settle();
  });

  // Registered again, the phone rings for a call; the caller gives up.
  async function rings() {
    await phone.waitRegistered(30000);
    const alice = rig.peers[1002];
    const callId = await alice.call('1001');
    await phone.waitForScreen('incoming');
    await alice.hangup(callId);
    await phone.waitForScreen('dialpad');
  }

  test('a reset connection: the badge leaves "Registered", says it again, and a call rings', async () => {
    await phone.waitRegistered();
    await phone.seenTexts();
    rig.net.reset();
    const texts = await badgesUntil(phone, leftAndBack, 'the badge leaving "Registered" and saying it again', 30000);
    assert.ok(['Offline', 'Connecting'].includes(texts.find(away)), `badges seen: ${texts.join(', ')}`);
    await rings();
  });

  test('a connection silent for 40 s: the badge leaves "Registered" within 15 s, says it again after', async () => {
    await phone.waitRegistered();
    await phone.seenTexts();
    const start = Date.now();
    rig.net.silence(true);
    const texts = await badgesUntil(phone, (t) => t.some(away), 'the badge leaving "Registered"', 15000);
    await sleep(40000 - (Date.now() - start));
    texts.push(...((await phone.seenTexts())['dp-status-text'] || []));
    const silent = texts.slice(texts.findIndex(away));
    assert.ok(!silent.includes('Registered'),
      `"Registered" while the server could not be reached: ${texts.join(', ')}`);
    rig.net.silence(false);
    await rings();
  });
});
