'use strict';
// A call set up between the phone and a peer, either way, with the waits
// that show it is up at both ends, and ended by the peer; the audio of a call
// heard at both ends.

const { waitUntil } = require('./wait');
const { SOUND } = require('./audio_level');

/**
 * The phone calls `peer` (at `number`, the peer's own by default) and the
 * peer answers; resolves with the peer's call id once both have it up.
 */
async function phoneCalls(phone, peer, number = peer.user) {
  await phone.dial(number);
  const ringing = await peer.waitFor('newRTCSession', (e) => e.direction === 'incoming', 15000);
  await peer.answer({ callId: ringing.callId });
  await peer.waitFor('confirmed', (e) => e.callId === ringing.callId, 15000);
  await phone.waitForScreen('call');
  return ringing.callId;
}

/**
 * `peer` calls the phone, which rings (`rings()`: the incoming screen by
 * default) and is answered; resolves with the call id.
 */
async function peerCallsPhone(phone, peer, { rings = () => phone.waitForScreen('incoming') } = {}) {
  const callId = await peer.call('1001');
  await rings();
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

/** The peer hangs up: its BYE must end the call on the phone, back on the dialpad. */
async function peerHangsUp(phone, peer, callId) {
  await peer.hangup(callId);
  await peer.waitFor('ended', (e) => e.callId === callId, 10000);
  await phone.waitForCalls((calls) => calls.length === 0, 'the call ended on the phone by the BYE');
  await phone.waitForScreen('dialpad');
}

module.exports = { phoneCalls, peerCallsPhone, audioBothWays, peerHangsUp };
