'use strict';
// What the network cases share: a call set up through the network rig, the
// audio of a call heard at both ends, the end of a call on the phone, and
// the texts of the registration's badge.

const { waitUntil } = require('../../testkit/wait');
const { SOUND } = require('../../testkit/audio_level');

/** The phone calls `peer` and the peer answers; resolves with the peer's call id once both have it up. */
async function phoneCalls(phone, peer) {
  await phone.dial(peer.user);
  const ringing = await peer.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
  await peer.answer({ callId: ringing.callId });
  await peer.waitFor('confirmed', (e) => e.callId === ringing.callId, 15000);
  await phone.waitForScreen('call');
  return ringing.callId;
}

/** `peer` calls the phone, which rings and is answered; resolves with the call id. */
async function peerCallsPhone(phone, peer) {
  const callId = await peer.call('1001');
  await phone.waitForScreen('incoming');
  await phone.click('#incoming-accept');
  await peer.waitFor('confirmed', (e) => e.callId === callId, 15000);
  await phone.waitForScreen('call');
  return callId;
}

/**
 * Waits until both ends of the call hear each other, within timeoutMs for
 * both: the peer the phone's microphone, the phone the peer's.
 */
async function audioBothWays(phone, peer, callId, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  const left = () => Math.max(0, end - Date.now());
  await waitUntil(async () => (await peer.audioLevel({ callId })) > SOUND,
    { what: `peer ${peer.user} hearing the phone`, timeoutMs: left() });
  await waitUntil(async () => (await phone.audioLevel()) > SOUND,
    { what: `the phone hearing peer ${peer.user}`, timeoutMs: left() });
}

const away = (text) => text !== 'Registered';

/**
 * The dialpad badge's texts from the phone's last seenTexts() on (the file
 * records them: phone.recordTexts(['dp-status-text'])), gathered until
 * done(texts) holds.
 */
async function badgesUntil(phone, done, what, timeoutMs) {
  const texts = [];
  await waitUntil(async () => {
    texts.push(...((await phone.seenTexts())['dp-status-text'] || []));
    return done(texts);
  }, { what, timeoutMs });
  return texts;
}

/** badgesUntil: the badge has left "Registered" and says it again. */
const leftAndBack = (texts) => texts.some(away) && texts.indexOf('Registered', texts.findIndex(away)) >= 0;

/** The peer hangs up: its BYE must end the call on the phone, back on the dialpad. */
async function peerHangsUp(phone, peer, callId) {
  await peer.hangup(callId);
  await peer.waitFor('ended', (e) => e.callId === callId, 10000);
  await phone.waitForCalls((calls) => calls.length === 0, 'the call ended on the phone by the BYE');
  await phone.waitForScreen('dialpad');
}

module.exports = { phoneCalls, peerCallsPhone, audioBothWays, peerHangsUp, away, badgesUntil, leftAndBack };
