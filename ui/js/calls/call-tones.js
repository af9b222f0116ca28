// When the tones of the calls play: the ringtone while a call rings, the
// ringback while a placed call rings without media of its own (never while
// the user talks on another call), and the busy tone once for a busy
// callee.  The players (js/desktop/tones.js) are handed in, so the rules run under
// node as well.

/**
 * calls: the call list; ringtone, ringback, busy: players of the tones
 * ({ start(), stop() }).
 */
export function watchCallTones({ calls, ringtone, ringback, busy }) {
  // The outcome whose tone has been played: each plays once.
  let toneOf = null;

  function follow() {
    if (calls.ringing()) ringtone.start();
    else ringtone.stop();
    if (calls.ringback()) ringback.start();
    else ringback.stop();
    const outcome = calls.outcome();
    if (outcome !== toneOf) {
      busy.stop();
      if (outcome && outcome.tone === 'busy') busy.start();
      toneOf = outcome;
    }
  }

  calls.subscribe(follow);
  follow();
}
