// The call list: the one owner of every call the engine reports.  Its store
// (js/calls/call-store.js) takes the engine's facts by call id and answers, in
// snapshots, which call is in front and which screen the calls need; its
// actions (js/calls/call-actions.js) send the user's wishes to the engine naming
// the call.  Each call is logged exactly once, when the engine reports its
// end.  Screens render what it answers and follow it with `subscribe`.
//
// A call the user places is on the call screen from the first moment
// ("Calling…", then "Ringing…", with Cancel); when it fails, or an
// established call drops, the outcome stays on that screen a moment, in
// the words of js/common/failure-texts.js.
//
// Nothing here touches the document: the engine, the history log, the
// clock and the timers are handed in, so the rules run under node as well.

import { createCallStore } from './call-store.js';
import { createCallActions } from './call-actions.js';

export { OUTCOME_MS, NOTICE_MS } from './call-outcomes.js';

/**
 * engine: the facade's call operations (see js/calls/call-actions.js).
 * log(remote, seconds, direction, quality, relayed): writes one history row
 * (quality: the call's { avg, worst } grades, or null; relayed: whether its
 * media went through a relay, or null when never told).
 * now(): the clock in milliseconds; timers: { set(fn, ms), clear(handle) }.
 */
export function createCalls({
  engine, log, now = () => Date.now(),
  timers = { set: (fn, ms) => setTimeout(fn, ms), clear: (handle) => clearTimeout(handle) },
}) {
  const { edit, ...store } = createCallStore({ log, now, timers });
  return Object.freeze({ ...store, ...createCallActions({ engine, store: edit }) });
}
