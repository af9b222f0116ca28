// Missed calls and redial against real peers: a call the caller gave up and
// one the phone declined count on both History buttons and are marked in the
// list, an answered one is neither; opening the history clears the count; the
// count survives a restart; a click on a row calls its number.
'use strict';

const { test, describe, before, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { useRig } = require('./support/rig');
const { waitUntil } = require('./support/wait');

describe('missed calls and redial', () => {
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

  // What the two History buttons show: the count, or '' when hidden.  The
  // chats screen, with its button, is built when first opened: it is opened
  // behind the screen shown.
  const badges = () =>
    phone.page.evaluate(() => {
      ZXApp.open('chats', {}, { show: false });
      return ['#nav-history', '#nav-history-from-chats'].map((id) => {
        const badge = document.querySelector(`${id} .nav-badge`);
        return badge && !badge.classList.contains('hidden') ? badge.textContent : '';
      });
    });
  const waitForBadges = (expected, what) =>
    waitUntil(async () => JSON.stringify(await badges()) === JSON.stringify(expected), { what });

  async function openHistory() {
    await phone.click('#nav-history');
    await phone.waitForScreen('history');
    await phone.page.waitForFunction(() => document.querySelector('#history-list .history-item'));
  }

  // The list as shown: number, whether marked, the mark's text.
  const rows = () =>
    phone.page.$$eval('#history-list .history-item', (items) =>
      items.map((item) => {
        const mark = item.querySelector('.history-status');
        return [item.querySelector('.history-number').textContent, item.classList.contains('history-missed'), mark ? mark.textContent : ''];
      }),
    );

  test('a given-up call and a declined one count as missed; an answered one does not; the history clears the count', async () => {
    const before = await phone.lastHistoryId();
    await waitForBadges(['', ''], 'no missed call at first');

    const givenUp = await alice.call('1001');
    await phone.waitForScreen('incoming');
    await alice.hangup(givenUp);
    await alice.waitFor('failed', (e) => e.callId === givenUp, 15000);
    await waitForBadges(['1', '1'], 'one missed call');

    const declined = await bob.call('1001');
    await phone.waitForScreen('incoming');
    await phone.click('#incoming-decline');
    await bob.waitFor('failed', (e) => e.callId === declined, 15000);
    await waitForBadges(['2', '2'], 'two missed calls');

    const answered = await alice.call('1001');
    await phone.waitForScreen('incoming');
    await phone.click('#incoming-accept');
    await alice.waitFor('confirmed', (e) => e.callId === answered, 15000);
    await phone.waitForTimer(1);
    await alice.hangup(answered);
    await phone.waitForScreen('dialpad');

    // One more given up: three, not four, so the answered call never counted.
    const again = await bob.call('1001');
    await phone.waitForScreen('incoming');
    await bob.hangup(again);
    await waitForBadges(['3', '3'], 'three missed calls');
    await phone.waitForRows(before, 4);

    await openHistory();
    // Rows of one second come in any order.
    assert.deepEqual((await rows()).slice(0, 4).sort(), [
      ['1002', false, ''],
      ['1002', true, 'Not answered'],
      ['1003', true, 'Not answered'],
      ['1003', true, 'Not answered'],
    ]);
    await phone.click('#history-back');
    await waitForBadges(['', ''], 'the count cleared by the history');
  });

  test('the count survives a restart', async () => {
    const givenUp = await bob.call('1001');
    await phone.waitForScreen('incoming');
    await bob.hangup(givenUp);
    await bob.waitFor('failed', (e) => e.callId === givenUp, 15000);
    await waitForBadges(['1', '1'], 'one missed call');

    phone = await rig.restartPhone();
    await waitForBadges(['1', '1'], 'the count after a restart');
  });

  test('a click on a history row shows its number on the dialpad and calls it', async () => {
    await openHistory();
    await phone.page.evaluate(() => {
      document.getElementById('dp-number').value = '';
    });
    await phone.page.click('#history-list .history-item[data-number="1003"]');
    await phone.waitForScreen('call');
    const ringing = await bob.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
    assert.equal(ringing.remote, '1001');
    assert.equal(await phone.getText('#call-name'), '1003');
    await bob.reject(486, ringing.callId);
    await bob.waitFor('failed', (e) => e.callId === ringing.callId, 15000);
    await phone.waitForScreen('dialpad');
    assert.equal(await phone.getText('#dp-number'), '1003');
  });
});
