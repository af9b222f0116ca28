// What the user is told of calls for a moment: why the last placed call
// failed, or how the last established one ended when that needs saying
// (the outcome, on the call screen once no call is left), why a consult
// leg could not be set up, and a transfer's or a device's failure on its
// call (the notice), each in the words of js/common/failure-texts.js and taken
// away again when its time is up.
//
// Nothing here touches the document: the timers are handed in, so the
// rules run under node as well.

import {
  callFailure, droppedText, cancelledByUser, transferFailureText, TRANSFERRED_TEXT,
} from '../common/failure-texts.js';

// How long an outcome stays on the call screen, and a notice on its call.
export const OUTCOME_MS = 2000;
export const NOTICE_MS = 4000;

/**
 * timers: { set(fn, ms), clear(handle) }; changed(): tells the call
 * store's subscribers when something went away by itself.
 */
export function createCallOutcomes({ timers, changed }) {
  // { kind: "failed" | "dropped" | "transferred", remote, display, text, tone }
  let outcome = null;
  let outcomeTimer = null;
  let consultFailure = null; // { target, text }
  let consultTimer = null;
  const noticeTimers = new Map(); // record -> timer

  function show(shown) {
    timers.clear(outcomeTimer);
    outcome = shown && Object.freeze(shown);
    outcomeTimer = shown ? timers.set(() => dismiss(), OUTCOME_MS) : null;
  }

  // The outcome goes (its time is up, or the user touched the screen).
  function dismiss() {
    if (!outcome) return;
    show(null);
    changed();
  }

  // The outcome of `record`: what kind, the words, the tone to play.
  const outcomeOf = (record, kind, text, tone = null) => ({ kind, remote: record.remote, display: record.display, text, tone });

  // A notice on one call, taken away again after a while.
  function notice(record, text) {
    timers.clear(noticeTimers.get(record));
    record.notice = text;
    noticeTimers.set(record, timers.set(() => {
      noticeTimers.delete(record);
      if (record.notice !== text) return;
      record.notice = '';
      if (record.transfer && record.transfer.state === 'failed') record.transfer = null;
      changed();
    }, NOTICE_MS));
  }

  function showConsultFailure(record, text) {
    timers.clear(consultTimer);
    consultFailure = Object.freeze({ target: record.display || record.remote, text });
    consultTimer = timers.set(() => {
      consultFailure = null;
      changed();
    }, NOTICE_MS);
  }

  // What the user is told of a call that ended with `payload`.
  function ended(record, payload) {
    timers.clear(noticeTimers.get(record));
    noticeTimers.delete(record);
    if (record.direction !== 'out' && record.connectedAt === null) return;
    if (record.connectedAt === null) {
      if (record.cancelled || cancelledByUser(payload)) return;
      const { code, text } = callFailure({ status: payload.status, cause: payload.cause });
      if (record.placedInCall) showConsultFailure(record, text);
      else show(outcomeOf(record, 'failed', text, code === 'busy' ? 'busy' : null));
      return;
    }
    if (record.transfer && record.transfer.state === 'done') {
      show(outcomeOf(record, 'transferred', TRANSFERRED_TEXT));
      return;
    }
    const text = droppedText(payload);
    if (text) show(outcomeOf(record, 'dropped', text));
  }

  return {
    outcome: () => outcome,
    consultFailure: () => consultFailure,
    dismiss,
    // A new call is placed: the last one's outcome goes.
    clear: () => show(null),
    // The placed call `record` could not even start, for `text`.
    failed: (record, text) => show(outcomeOf(record, 'failed', text)),
    notice,
    transferFailed(record, failure) {
      record.transfer = { ...record.transfer, state: 'failed' };
      notice(record, transferFailureText(failure));
    },
    ended,
  };
}
