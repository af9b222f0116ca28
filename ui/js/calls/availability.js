// Whether and how the phone takes calls: do not disturb (every incoming call
// refused as busy before it rings), automatic answer (off, or after 0, 3 or
// 5 seconds of ringing), and whether a caller's own request to be answered
// automatically (an intercom) is obeyed.  Remembered in the preferences.
//
// Nothing here touches the document: the preferences are handed in, so the
// rules run under node as well.

import { loadPrefs, savePrefs } from '../common/prefs.js';

// The delays the user can choose, in seconds; null is off.
export const ANSWER_DELAYS = [null, 0, 3, 5];

const validDelay = (value) => (ANSWER_DELAYS.includes(value) ? value : null);

/**
 * prefs: { load(), save(change) } over the stored preferences.
 */
export function createAvailability({ prefs }) {
  const stored = prefs.load();
  const current = {
    dnd: stored.dnd === true,
    answerAfter: validDelay(stored.answerAfter),
    obeyIntercom: stored.obeyIntercom === true,
  };
  const listeners = new Set();

  function change(key, value) {
    if (current[key] === value) return;
    current[key] = value;
    prefs.save({ [key]: value });
    for (const listener of listeners) listener({ ...current });
  }

  return {
    dnd: () => current.dnd,
    answerAfter: () => current.answerAfter,
    obeyIntercom: () => current.obeyIntercom,
    setDnd: (on) => change('dnd', !!on),
    // A delay outside the choices turns automatic answer off.
    setAnswerAfter: (seconds) => change('answerAfter', validDelay(seconds)),
    setObeyIntercom: (on) => change('obeyIntercom', !!on),
    /** listener({ dnd, answerAfter, obeyIntercom }) on every change. */
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/**
 * How long a ringing call waits before it is answered by itself, in
 * seconds, or null when it is not: never while another call is up or do not
 * disturb is on; the caller's intercom request (`intercomAfter`, seconds, or
 * null) only when the user allows it, and then the sooner of the two.
 */
export function answerDelay({ answerAfter, obeyIntercom, dnd }, { intercomAfter = null, otherCallUp = false } = {}) {
  if (dnd || otherCallUp) return null;
  const asked = obeyIntercom && Number.isFinite(intercomAfter) && intercomAfter >= 0 ? intercomAfter : null;
  if (answerAfter === null) return asked;
  return asked === null ? answerAfter : Math.min(asked, answerAfter);
}

// The page's availability, over the stored preferences.
export const availability = createAvailability({ prefs: { load: loadPrefs, save: savePrefs } });
