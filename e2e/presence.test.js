// Voicemail and colleagues end to end: the real phone against the loopback
// SIP service with presence, and real JsSIP peers.  A favourite's busy lamp
// follows its calls, a mailbox's counts reach the dialpad, and the phone's
// subscriptions end with its sign-out.
'use strict';

const { test, describe, before } = require('node:test');
const assert = require('node:assert/strict');
const { useRig } = require('../testkit/rig');
const { waitUntil } = require('../testkit/wait');
const { setMailbox } = require('../testkit/sip/mailbox');

describe('presence through the SIP service', () => {
  const rig = useRig({ peers: ['1002', '1003'] });
  let phone;
  const ROW = '#contacts-list .contact-row:first-child';

  before(async () => {
    ({ phone } = rig);
    await phone.page.evaluate(async () => {
      await ZXApp.contacts.save({ name: 'Alice', favourite: true, note: '', numbers: [{ label: 'work', number: '1002' }] });
      await ZXApp.contacts.save({ name: 'Bob', favourite: false, note: '', numbers: [{ label: 'work', number: '1003' }] });
    });
    // Through the navigation, as a user opens it: the list is read then.
    await phone.show('dialpad');
    await phone.click('#nav-contacts');
    await phone.waitForScreen('contacts');
  });

  const watching = () => rig.sip.tableRows('active_watchers').filter((row) => row.watcher_username === '1001');
  const lampIs = (state) => waitUntil(async () => ((await phone.lamps(ROW))[0] || {}).state === state,
    { what: `Alice's lamp ${state}`, timeoutMs: 2000 });

  test('a favourite\'s lamp follows its calls: free, ringing, on the phone, free', async () => {
    await waitUntil(async () => ((await phone.lamps(ROW))[0] || {}).state === 'idle',
      { what: 'Alice\'s lamp free once subscribed', timeoutMs: 10000 });
    assert.deepEqual(watching().filter((row) => row.event === 'dialog').map((row) => row.presentity_uri),
      ['sip:1002@127.0.0.1'], 'the favourite alone is watched');
    const alice = rig.peers[1002];
    const bob = rig.peers[1003];
    const callId = await bob.call('1002');
    const ringing = await alice.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
    await lampIs('ringing');
    await alice.answer({ callId: ringing.callId });
    await alice.waitFor('confirmed', (e) => e.callId === ringing.callId, 15000);
    await lampIs('busy');
    await bob.hangup(callId);
    await lampIs('idle');
  });

  test('a mailbox\'s counts reach the dialpad; none, no badge', async () => {
    await setMailbox(rig.sip, '1001', { new: 2, old: 1 });
    await waitUntil(async () => ((await phone.voicemailBadge()) || {}).count === '2', { what: 'two new voicemails' });
    await setMailbox(rig.sip, '1001', { new: 0, old: 3 });
    await waitUntil(async () => (await phone.voicemailBadge()) === null, { what: 'the badge gone' });
  });

  test('after the service restarts, the subscriptions come back', async () => {
    const restartAt = Date.now();
    await rig.sip.restart();
    // Its tables start empty: the phone's subscriptions are made again.
    await waitUntil(() => watching().length === 2, { what: 'both subscriptions again', timeoutMs: 15000 });
    await setMailbox(rig.sip, '1001', { new: 3, old: 0 });
    await waitUntil(async () => ((await phone.voicemailBadge()) || {}).count === '3', { what: 'three new voicemails' });
    await Promise.all([rig.peers[1002], rig.peers[1003]].map((peer) => peer.waitFor('registered', (e) => e.at >= restartAt, 30000)));
    const callId = await rig.peers[1003].call('1002');
    await lampIs('ringing');
    await rig.peers[1003].hangup(callId);
    await lampIs('idle');
  });

  test('sign-out ends the phone\'s subscriptions', async () => {
    assert.ok(watching().length >= 2, JSON.stringify(watching()));
    await phone.show('settings');
    await phone.click('#settings-signout');
    await phone.waitForScreen('login');
    await waitUntil(() => watching().length === 0, { what: 'no subscription of 1001 left' });
  });
});
