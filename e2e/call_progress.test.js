// What the user sees and hears while a call is placed and after: Calling,
// Ringing with the ringback, Cancel, one call placed at a time, why a callee
// refused (peers and the server's own answers), a call dropped with the
// server, transfers that report their result, a phone without a microphone,
// and which sign-in failure it was.
'use strict';

const { test, describe, before, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { useRig, ACCOUNTS } = require('../testkit/rig');
const { waitUntil } = require('../testkit/wait');
const { SOUND } = require('../testkit/audio_level');

// The tones' oscillator pairs (ui/js/desktop/tones.js).
const RINGBACK = [400, 450];
const BUSY_ONLY = 620; // the busy tone's second oscillator, which no other tone uses
// The texts the call screens show, recorded as they change.
const TEXTS = ['call-state-text', 'call-status', 'call-notice', 'consult-text', 'incoming-notice'];
// The web view without fake capture devices: this machine has no microphone
// or camera.
const NO_DEVICES = '--allow-loopback-in-peer-connection --disable-features=WebRtcHideLocalIpsWithMdns';

// Waits until `id` has shown `text` (it may already have gone again); the
// texts seen meanwhile are kept in `seen`.
async function waitSeen(phone, seen, id, text, timeoutMs = 15000) {
  await waitUntil(async () => {
    const recorded = await phone.seenTexts();
    for (const [key, list] of Object.entries(recorded)) (seen[key] = seen[key] || []).push(...list);
    return (seen[id] || []).includes(text);
  }, { what: `${id} showing "${text}"`, timeoutMs });
}

describe('placing a call', () => {
  const rig = useRig({ peers: ['1002', '1003'] });
  let phone;
  let alice; // 1002
  let carol; // 1003

  before(async () => {
    ({ phone } = rig);
    alice = rig.peers[1002];
    carol = rig.peers[1003];
    await phone.recordTexts(TEXTS);
    await phone.recordTones();
  });
  afterEach(() => rig.settle());

  // The phone dials `number`; `peer` sees the INVITE.
  async function dialPeer(peer, number) {
    await phone.dial(number);
    return (await peer.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000)).callId;
  }

  async function connectedTo(peer, number) {
    const callId = await dialPeer(peer, number);
    await peer.answer({ callId });
    await phone.waitForText('#call-state-text', 'Connected');
    await peer.waitFor('confirmed', (e) => e.callId === callId, 15000);
    return callId;
  }

  test('Calling, then Ringing with the ringback, then answered: the tone stops, the buttons appear', async () => {
    await phone.seenTexts();
    const callId = await dialPeer(alice, '1002');
    await phone.waitForText('#call-state-text', 'Ringing\u2026');
    await waitUntil(async () => (await phone.tones()).playing.join() === RINGBACK.join(), { what: 'the ringback' });
    assert.equal(await phone.getText('#call-name'), '1002');
    assert.equal(await phone.isShown('#call-cancel'), true, 'Cancel while ringing');
    assert.equal(await phone.isShown('#call-actions'), false, 'no call buttons before the answer');
    assert.equal(await phone.isShown('#call-hangup'), false);
    await alice.answer({ callId });
    await phone.waitForText('#call-state-text', 'Connected');
    assert.deepEqual((await phone.tones()).playing, [], 'the ringback stopped at the answer');
    assert.equal(await phone.isShown('#call-actions'), true);
    assert.equal(await phone.isShown('#call-cancel'), false);
    const seen = await phone.seenTexts();
    assert.deepEqual(seen['call-state-text'], ['Calling\u2026', 'Ringing\u2026', 'Connected']);
  });

  test('early media: the callee\'s own audio plays instead of the ringback, then the call is answered', async () => {
    const callId = await dialPeer(alice, '1002');
    await alice.earlyMedia(callId);
    await phone.waitForCalls((calls) => calls.some((call) => call.earlyMedia), 'early media on the call');
    await waitUntil(async () => (await phone.audioLevel()) > SOUND, { what: 'the early media heard', timeoutMs: 15000 });
    assert.deepEqual((await phone.tones()).playing, [], 'no ringback over early media');
    assert.equal(await phone.getText('#call-state-text'), 'Ringing\u2026');
    await alice.answer({ callId });
    await phone.waitForText('#call-state-text', 'Connected');
    await alice.waitFor('confirmed', (e) => e.callId === callId, 15000);
  });

  test('Cancel while ringing: the callee answers the CANCEL with 487, the dialpad is back, nothing is logged', async () => {
    const before = await phone.lastHistoryId();
    const callId = await dialPeer(alice, '1002');
    await phone.waitForText('#call-state-text', 'Ringing\u2026');
    await phone.click('#call-cancel');
    const failed = await alice.waitFor('failed', (e) => e.callId === callId, 15000);
    assert.deepEqual([failed.originator, failed.cause], ['remote', 'Canceled']);
    await phone.waitForScreen('dialpad');
    assert.equal(await phone.getText('#dp-number'), '1002');
    assert.deepEqual((await phone.tones()).playing, []);
    assert.deepEqual((await phone.history()).filter((row) => row.id > before), []);
  });

  test('Call and Enter while calling place nothing more: the callee receives one INVITE', async () => {
    const invites = () => alice.events.filter((e) => e.type === 'newRTCSession' && e.direction === 'incoming').length;
    const start = invites();
    const callId = await dialPeer(alice, '1002');
    await phone.press('Enter');
    await phone.domClick('#dp-call');
    await phone.waitForText('#call-state-text', 'Ringing\u2026');
    await phone.click('#call-cancel');
    // The CANCEL travels after anything the presses could have sent.
    await alice.waitFor('failed', (e) => e.callId === callId, 15000);
    assert.equal(invites() - start, 1);
  });

  test('a callee who refuses, or the server answering for one: why, in words, then the dialpad with the number', async () => {
    assert.ok(!(await phone.tones()).played.includes(BUSY_ONLY), 'no busy tone yet');
    const cases = [
      ['1002', 486, 'Busy'],
      ['1002', 603, 'Declined'],
      ['1002', 404, 'Number not found'],
      ['1002', 480, 'Unavailable'],
      ['1002', 408, 'No answer'],
      ['1002', 488, 'Call could not be set up'],
      ['1002', 500, 'Service unavailable'],
      ['1999', null, 'Number not found'], // no such account: the server's 404
      ['1004', null, 'Unavailable'], // an account that is not signed in: the server's 480
    ];
    for (const [number, status, text] of cases) {
      const what = `${number} ${status || 'server'}`;
      await phone.seenTexts();
      if (status) await alice.reject(status, await dialPeer(alice, number));
      else await phone.dial(number);
      const seen = {};
      await waitSeen(phone, seen, 'call-status', text);
      await phone.waitForScreen('dialpad');
      assert.equal(await phone.getText('#dp-number'), number, what);
      assert.deepEqual(seen['call-status'].slice(-1), [text], what);
      if (text === 'Busy') assert.ok((await phone.tones()).played.includes(BUSY_ONLY), 'the busy tone');
    }
    assert.deepEqual((await phone.tones()).playing, []);
  });

  test('a touch on the failure goes back to the dialpad at once', async () => {
    await alice.reject(486, await dialPeer(alice, '1002'));
    await phone.waitForText('#call-status', 'Busy');
    await phone.click('#call-name');
    await phone.waitForScreen('dialpad', 1500);
  });

  test('blind transfer: to a busy target it fails and the call stays; to one who answers: Transferred', async () => {
    await connectedTo(alice, '1002');
    const seen = {};
    const blind = async () => {
      await phone.click('#call-transfer');
      await phone.fill('#transfer-target', '1003');
      await phone.click('#transfer-blind');
      return (await carol.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000)).callId;
    };
    await carol.reject(486, await blind());
    await waitSeen(phone, seen, 'call-notice', 'Transfer failed: Busy');
    assert.ok(seen['call-notice'].includes('Transferring to 1003\u2026'));
    assert.equal(await phone.getText('#call-state-text'), 'Connected', 'the call stays');

    await carol.answer({ callId: await blind() });
    await waitSeen(phone, seen, 'call-status', 'Transferred');
    await phone.waitForScreen('dialpad');
  });

  test('an attended transfer whose leg is declined: the banner says so and the held call comes back', async () => {
    const held = await connectedTo(alice, '1002');
    const seen = {};
    await phone.click('#call-transfer');
    await phone.fill('#transfer-target', '1003');
    await phone.click('#transfer-consult');
    const leg = await carol.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
    await waitSeen(phone, seen, 'consult-text', 'Ringing\u2026');
    await carol.reject(603, leg.callId);
    await waitSeen(phone, seen, 'consult-text', '1003: Declined');
    assert.equal(seen['consult-text'][0], 'Calling 1003\u2026');
    await waitUntil(async () => !(await alice.isOnHold(held)).remote, { what: 'the held call resumed' });
    await phone.waitForText('#call-state-text', 'Connected');
  });

  // Last: the peers register again on their own afterwards.
  test('the server restarted during a call: the call goes on with its sound, and the phone registers again', async () => {
    const callId = await connectedTo(alice, '1002');
    await phone.recordTexts(['dp-status-text']);
    await phone.seenTexts();
    await rig.sip.restart();
    // Every text the badge showed, so that a quick return is not missed.
    const badges = [];
    await waitUntil(async () => {
      badges.push(...((await phone.seenTexts())['dp-status-text'] || []));
      const away = badges.findIndex((t) => t !== 'Registered');
      return away >= 0 && badges.indexOf('Registered', away) > away;
    }, { what: 'the badge leaves "Registered" and says it again', timeoutMs: 30000 });
    assert.equal(await phone.getText('#call-state-text'), 'Connected');
    await waitUntil(async () => (await alice.audioLevel({ callId })) > SOUND, { what: 'the phone heard', timeoutMs: 15000 });
    await waitUntil(async () => (await phone.audioLevel()) > SOUND, { what: 'the peer heard', timeoutMs: 15000 });
    await Promise.all([alice, carol].map((peer) => peer.waitFor('registered', 60000)));
    await phone.click('#call-hangup');
    await phone.waitForScreen('dialpad');
  });
});

describe('a phone without a microphone', () => {
  const rig = useRig({ peers: ['1002'], env: { QTWEBENGINE_CHROMIUM_FLAGS: NO_DEVICES } });

  test('Call says "No microphone found" and sends nothing', async () => {
    const { phone } = rig;
    await phone.dial('1002');
    await phone.waitForText('#call-status', 'No microphone found');
    await phone.waitForScreen('dialpad');
    assert.equal(await phone.getText('#dp-number'), '1002');
  });

  test('Accept says the same and keeps ringing; the caller is not refused; Decline still works', async () => {
    const { phone } = rig;
    const alice = rig.peers[1002];
    const callId = await alice.call('1001');
    await phone.waitForScreen('incoming');
    await phone.click('#incoming-accept');
    await phone.waitForText('#incoming-notice', 'No microphone found');
    assert.equal(await phone.getVisibleScreen(), 'incoming');
    assert.equal(alice.seen('failed', (e) => e.callId === callId), false, 'the caller still waits');
    await phone.click('#incoming-decline');
    const failed = await alice.waitFor('failed', (e) => e.callId === callId, 15000);
    assert.equal(failed.status, 480);
    await phone.waitForScreen('dialpad');
    // The phone's own Call of the first test never reached the peer.
    assert.equal(alice.seen('newRTCSession', (e) => e.direction === 'incoming'), false);
  });
});

describe('a phone without a camera', () => {
  // A fake microphone, and no camera at all.
  const flags = `--use-fake-device-for-media-stream=device-count=0 ${NO_DEVICES}`;
  const rig = useRig({ peers: ['1002'], env: { QTWEBENGINE_CHROMIUM_FLAGS: flags } });

  test('Video says "No camera found" and stays off; the next call is an ordinary audio call', async () => {
    const { phone } = rig;
    const alice = rig.peers[1002];
    for (const round of [1, 2]) {
      await phone.dial('1002');
      const ringing = await alice.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
      await alice.answer({ callId: ringing.callId });
      await phone.waitForText('#call-state-text', 'Connected');
      assert.equal(await phone.hasClass('#call-video', 'active'), false, `round ${round}`);
      if (round === 1) {
        await phone.click('#call-video');
        await phone.waitForText('#call-notice', 'No camera found');
        assert.equal(await phone.hasClass('#call-video', 'active'), false);
      }
      await phone.click('#call-hangup');
      await alice.waitFor('ended', (e) => e.callId === ringing.callId, 15000);
      await phone.waitForScreen('dialpad');
    }
  });
});

describe('sign-in failures say which', () => {
  const rig = useRig({ user: null });

  test('a wrong password, then a server that cannot be reached: two different lines', async () => {
    const { phone, sip } = rig;
    await phone.signIn({ domain: sip.domain, user: '1001', password: 'not-the-password' });
    await phone.waitForText('#login-reason', 'Wrong extension or password');
    assert.equal(await phone.getText('#login-error'), 'Registration failed. Check credentials and try again.');
    await sip.stop();
    await phone.signIn({ domain: sip.domain, user: '1001', password: ACCOUNTS[1001] });
    await phone.waitForText('#login-reason', `Cannot reach ${sip.domain}`, 30000);
    assert.equal(await phone.getText('#login-error'), 'Registration failed. Check credentials and try again.');
  });
});
