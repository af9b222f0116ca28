// What the user does with calls: place, answer, decline, hold and resume,
// swap, mute, DTMF, transfer blind or after a consultation, merge two calls
// into a conference, video, end.
// Each action names the call it acts on to the engine and changes the call
// store (js/calls/call-store.js) as the user must see it at once; the engine's
// reports do the rest.  An action that cannot be done rejects with a
// CallError (js/calls/call-errors.js); what the user must know (a missing
// microphone, a failed transfer) the store shows, in the words of
// js/common/failure-texts.js.
//
// Nothing here touches the document: the engine and the store are handed
// in, so the rules run under node as well.

import { CallError, callError } from './call-errors.js';
import { errorText } from '../common/failure-texts.js';

/**
 * engine: the facade's call operations (call, accept, hangup, hold,
 * resume, setMuted, sendDtmf, transfer, startConsult,
 * completeAttendedTransfer, cancelConsult, toggleVideo), each taking the
 * call's id last; call(address) answers the new call's id; merge() joins
 * the two calls up (hold, resume and mute then act on both).
 * store: the call store's `edit`.
 */
export function createCallActions({ engine, store }) {
  // Asks the engine; a rejection becomes a CallError (`how` as callError takes it).
  async function ask(operation, args, how) {
    try {
      return await engine[operation](...args);
    } catch (e) {
      throw callError(e, how);
    }
  }

  function need(record, code) {
    if (!record) throw new CallError(code);
    return record;
  }

  // Puts every established call but `except` (and the conference it is in)
  // on hold, so that the microphone goes to one call only.  Asked even where
  // a report says held: holding a held call changes nothing, and a report
  // may be on its way.
  async function holdAllBut(except) {
    for (const r of store.connected()) {
      if (r !== except && !store.together(r, except)) await ask('hold', [r.id]);
    }
  }

  /**
   * Places a call to `address` (the number as typed, shown as `remote`).
   * The call screen shows it at once; while a placed call is not yet
   * answered, nothing more is placed (answers false).  A call that cannot
   * even start (no microphone, not registered) shows why, and rejects.
   */
  async function place(address, remote = address) {
    if (store.placing()) return false;
    const record = store.startPlacing(remote);
    let id;
    try {
      id = await engine.call(address);
    } catch (e) {
      const error = callError(e);
      store.placingFailed(record, errorText(error.code));
      throw error;
    }
    // Cancelled before the engine had it: it goes now.
    if (store.placed(record, id) === 'end') await ask('hangup', [String(id)]);
    return true;
  }

  // Answers the waiting call; the call in progress is put on hold first.
  // Without a microphone the call keeps ringing, and says why.
  async function accept(id = store.waiting() && store.waiting().id) {
    const record = need(store.record(id), 'no-incoming-call');
    if (record.state !== 'ringing') return;
    store.update(record, { state: 'answering', notice: '' });
    await holdAllBut(record);
    try {
      await ask('accept', [record.id], { otherwise: 'answer-failed' });
    } catch (error) {
      if (store.has(record) && record.state === 'answering') {
        record.state = 'ringing';
        store.notice(record, errorText(error.code));
      }
      throw error;
    }
  }

  // Refuses the waiting call; the call in progress is left as it is.
  async function decline(id = store.waiting() && store.waiting().id) {
    const record = need(store.record(id), 'no-incoming-call');
    store.update(record, { declined: true });
    await ask('hangup', [record.id]);
  }

  // Ends the call in front only, or the whole conference it is in; a
  // placed call not yet answered is cancelled, and nothing is said about it.
  async function hangup() {
    const record = store.front();
    if (!record) return;
    if (record.state === 'dialing' && store.cancel(record)) return;
    const merged = store.conference();
    for (const r of merged.includes(record) ? merged : [record]) await ask('hangup', [r.id]);
  }

  // Ends one call of a conference: the other goes on as an ordinary call.
  async function hangupParty(id) {
    const record = need(store.record(id), 'no-active-call');
    await ask('hangup', [record.id]);
  }

  // Joins the two calls up into a conference; refused, it says why.
  async function merge() {
    const record = need(store.front(), 'no-active-call');
    try {
      if (!store.mergeable()) throw new CallError('cannot-merge');
      await ask('merge', []);
    } catch (error) {
      store.notice(record, errorText(error.code));
      throw error;
    }
  }

  async function toggleHold() {
    const record = need(store.front(), 'no-active-call');
    if (!record.held) {
      await ask('hold', [record.id]);
      return;
    }
    await holdAllBut(record);
    await ask('resume', [record.id]);
  }

  // Brings the established call `id` to the front: the call in front goes
  // on hold, the other one is resumed.
  async function swap(id) {
    const target = store.record(id);
    if (!target || target.state !== 'connected') return;
    store.setFront(target.id);
    await holdAllBut(target);
    await ask('resume', [target.id]);
  }

  async function toggleMute() {
    const record = need(store.front(), 'no-active-call');
    await ask('setMuted', [!record.muted, record.id]);
  }

  async function sendDtmf(digit) {
    const record = store.front();
    if (record) await ask('sendDtmf', [digit, record.id]);
  }

  // A blind transfer: "pending" until the far end reports the new call up
  // ("done"; our call then ends) or failed (the call stays).
  async function transfer(target) {
    const record = store.front();
    if (!record) return;
    store.update(record, { transfer: { target, state: 'pending' }, notice: '' });
    try {
      await ask('transfer', [target, record.id]);
    } catch (error) {
      store.transferFailed(record, {});
      throw error;
    }
  }

  async function startConsult(target) {
    const record = store.front();
    if (!record || record.state !== 'connected') throw new CallError('no-active-call');
    await ask('startConsult', [target, record.id]);
  }

  async function completeConsult() {
    const current = need(store.consult(), 'no-consult');
    await ask('completeAttendedTransfer', [current.leg.id]);
  }

  async function cancelConsult() {
    const current = store.consult();
    if (current) await ask('cancelConsult', [current.leg.id]);
  }

  // Video for the call in front; without a camera it stays off and says why.
  async function toggleVideo() {
    const record = store.front();
    try {
      const how = { device: 'camera', otherwise: 'video-failed' };
      return await ask('toggleVideo', [record ? record.id : undefined], how);
    } catch (error) {
      if (record && store.has(record)) store.notice(record, errorText(error.code));
      throw error;
    }
  }

  // Whether an action has a call to act on now, as the screens offer it: a
  // ringing call to answer, a waiting one to decline, a call in front to end,
  // an established one to mute, hold, resume or give video.  The keyboard's
  // shortcuts ask before they act.
  const established = () => !!store.front() && store.front().state === 'connected';
  const can = Object.freeze({
    accept: () => !!store.waiting() && store.waiting().state === 'ringing',
    decline: () => !!store.waiting() && !store.waiting().declined,
    hangup: () => !!store.front(),
    toggleMute: established,
    toggleHold: established,
    toggleVideo: established,
  });

  return {
    place, accept, decline, hangup, hangupParty, merge, toggleHold, swap, toggleMute, sendDtmf, transfer, startConsult,
    completeConsult, cancelConsult, toggleVideo, can,
  };
}
