// The headset's button as media keys: while a call rings or is up the phone
// is an MPRIS player on the session bus, whose PlayPause answers a ringing
// call and then hangs it up and whose Stop declines; with no call it leaves
// the bus, so the keys stay with the user's music player.  Settings list the
// USB headsets the host found (on a machine with none: that there is none).
'use strict';

const { test, describe, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { useRig } = require('../testkit/rig');
const { startSessionBus } = require('../testkit/desktop/session_bus');
const { mediaKeys } = require('../testkit/desktop/media_keys');
const { waitUntil } = require('../testkit/wait');

const PLAYER = 'org.mpris.MediaPlayer2.Player';

describe('media keys answer and end calls', () => {
  let bus;
  let keys;
  before(async () => {
    bus = await startSessionBus();
    keys = mediaKeys(bus.address);
  });
  const rig = useRig(() => ({ peers: ['1002'], env: { DBUS_SESSION_BUS_ADDRESS: bus.address } }));
  after(() => bus && bus.stop());
  afterEach(() => rig.settle());

  let phone;
  let alice; // 1002
  before(() => {
    ({ phone } = rig);
    alice = rig.peers[1002];
  });

  test('PlayPause answers a ringing call, then hangs it up; the player is on the bus only meanwhile', async () => {
    assert.equal(await keys.onBus(), false, 'no call: not on the bus');
    const callId = await alice.call('1001');
    await phone.waitForScreen('incoming');
    await keys.waitOnBus(true);
    assert.deepEqual(
      [await keys.property(PLAYER, 'PlaybackStatus'), await keys.property('org.mpris.MediaPlayer2', 'Identity')],
      ['Playing', 'Zirvex Phone']);

    await keys.press('PlayPause');
    await alice.waitFor('confirmed', (e) => e.callId === callId, 15000);
    await phone.waitForScreen('call');
    assert.equal(await keys.onBus(), true, 'still on the bus while the call is up');

    await keys.press('PlayPause');
    await alice.waitFor('ended', (e) => e.callId === callId, 15000);
    await phone.waitForScreen('dialpad');
    await keys.waitOnBus(false);
  });

  test('Stop declines a ringing call', async () => {
    const callId = await alice.call('1001');
    await keys.waitOnBus(true);
    await keys.press('Stop');
    const failed = await alice.waitFor('failed', (e) => e.callId === callId, 15000);
    assert.equal(failed.originator, 'remote');
    await phone.waitForScreen('dialpad');
    await keys.waitOnBus(false);
    assert.deepEqual(await phone.calls(), []);
  });

  test('Settings list the USB headsets the host found, or that there is none', async () => {
    const found = await phone.page.evaluate(() => ZX.headset.devices());
    const lines = found.length
      ? found.map((d) => `${d.name} \u2014 ${d.buttons ? 'buttons in use' : 'no access to its buttons'}`)
      : ['No USB headset found'];
    await phone.show('settings');
    const shown = () =>
      phone.page.evaluate(() => [...document.querySelectorAll('#settings-headset li')].map((li) => li.textContent));
    await waitUntil(async () => JSON.stringify(await shown()) === JSON.stringify(lines),
      { what: `the headsets listed as ${lines}` });
    await phone.show('dialpad');
  });
});
