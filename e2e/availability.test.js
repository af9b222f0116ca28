// Taking calls against real callers: do not disturb refuses a call as busy
// before it rings, logs it as missed and survives a restart, and leaves
// messages to arrive silently; automatic answer counts down on the incoming
// screen and answers, never while another call is up; a caller's intercom
// request is obeyed only when the user allows it.
'use strict';

const { test, describe, before, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { useRig } = require('../testkit/rig');
const { waitUntil } = require('../testkit/wait');

const INTERCOM = ['Call-Info: <sip:127.0.0.1>;answer-after=0'];

describe('taking calls', () => {
  const rig = useRig({ peers: ['1002', '1003'] });
  let phone;
  let alice; // 1002
  let carol; // 1003

  before(async () => {
    ({ phone } = rig);
    alice = rig.peers[1002];
    carol = rig.peers[1003];
  });
  afterEach(() => rig.settle());

  async function openSettings() {
    await phone.click('#nav-settings');
    await phone.waitForScreen('settings');
  }

  // Chooses in the settings, then back to the dialpad.
  async function choose(action) {
    await openSettings();
    await action();
    await phone.click('#settings-back');
    await phone.waitForScreen('dialpad');
  }

  test('do not disturb: 486 and no ringing, logged as missed, messages arrive without a notification; kept at a restart', async () => {
    await choose(() => phone.click('#settings-dnd + .zx-toggle-track'));
    assert.equal(await phone.getText('#dp-dnd'), 'Do not disturb');
    assert.equal(await phone.isHidden('#dp-dnd'), false);
    // Keeps what the page asks the desktop for.
    await phone.recordMessageNotices();
    const before = await phone.lastHistoryId();
    for (const round of ['first', 'after a restart']) {
      const callId = await alice.call('1001');
      const failed = await alice.waitFor('failed', (e) => e.callId === callId, 15000);
      assert.equal(failed.status, 486, round);
      assert.equal(alice.seen('progress', (e) => e.callId === callId), false, `${round}: no ringing answer`);
      assert.equal(await phone.getVisibleScreen(), 'dialpad', round);
      if (round === 'first') {
        // The message is taken in (and written out) where the desktop would be asked.
        assert.equal((await alice.sendMessage('1001', 'quiet please')).ok, true);
        await waitUntil(async () => (await phone.storedChats()).includes('quiet please'), { what: 'the message stored' });
        assert.deepEqual(await phone.messageNotices(), [], 'no notification asked for');
        await rig.restartPhone();
        phone = rig.phone;
      }
    }
    const rows = await phone.waitForRows(before, 2);
    assert.deepEqual(rows.map((r) => [r.remote, r.direction, r.duration]), [['1002', 'in', 0], ['1002', 'in', 0]]);
    await choose(async () => {
      assert.equal(await phone.isChecked('#settings-dnd'), true, 'the switch survived the restart');
      await phone.click('#settings-dnd + .zx-toggle-track');
    });
  });

  test('answer automatically: "Answering in 3 s…", then answered; never while another call is up', async () => {
    await choose(() => phone.select('#settings-answer', '3'));
    const first = await alice.call('1001');
    await phone.waitForScreen('incoming');
    await phone.waitForText('#incoming-auto', 'Answering in 3 s\u2026');
    await alice.waitFor('confirmed', (e) => e.callId === first, 15000);
    await phone.waitForText('#call-state-text', 'Connected');

    // Another call while this one is up waits for the user.
    const second = await carol.call('1001');
    await phone.waitForScreen('incoming');
    assert.equal(await phone.isHidden('#incoming-auto'), true);
    await phone.click('#incoming-decline');
    await carol.waitFor('failed', (e) => e.callId === second, 15000);
    await phone.waitForText('#call-state-text', 'Connected');
    await phone.click('#call-hangup');
    await phone.waitForScreen('dialpad');
    await choose(() => phone.select('#settings-answer', 'off'));
  });

  test('a caller\'s intercom request is obeyed only when the user allows it', async () => {
    const ignored = await alice.call('1001', { headers: INTERCOM });
    await phone.waitForScreen('incoming');
    assert.equal(await phone.isHidden('#incoming-auto'), true);
    await phone.click('#incoming-decline');
    await alice.waitFor('failed', (e) => e.callId === ignored, 15000);
    await phone.waitForScreen('dialpad');

    await choose(() => phone.click('#settings-intercom + .zx-toggle-track'));
    const obeyed = await alice.call('1001', { headers: INTERCOM });
    await alice.waitFor('confirmed', (e) => e.callId === obeyed, 15000);
    await phone.waitForText('#call-state-text', 'Connected');
    await phone.click('#call-hangup');
    await phone.waitForScreen('dialpad');
    await choose(() => phone.click('#settings-intercom + .zx-toggle-track'));
  });
});
