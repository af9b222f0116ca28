// Answers a ringing call by itself when the user asked for it (or allows a
// caller's intercom request): once per call, after its delay, only while it
// still rings and no other call is up.  The incoming screen shows the
// countdown from `answerAt`.
//
// Nothing here touches the document: the call list, the availability, the
// clock and the timers are handed in, so the rules run under node as well.

import { answerDelay } from './availability.js';

/**
 * calls: the page's call list; availability: its owner (js/calls/availability.js);
 * now(): milliseconds; timers: { set(fn, ms), clear(handle) }.
 */
export function watchAutoAnswer({
  calls, availability, now = () => Date.now(),
  timers = { set: (fn, ms) => setTimeout(fn, ms), clear: (handle) => clearTimeout(handle) },
}) {
  const pending = new Map(); // call id -> { at, timer }
  const decided = new Set(); // calls already weighed: a failed answer is not tried again
  const otherUp = (list, record) => list.some((r) => r !== record && (r.state === 'connected' || r.state === 'dialing'));

  function answer(id) {
    pending.delete(id);
    const list = calls.list();
    const record = list.find((r) => r.id === id);
    if (!record || record.state !== 'ringing' || record.declined || otherUp(list, record)) return;
    calls.accept(id).catch((e) => console.warn('[auto-answer] accept error:', e));
  }

  calls.subscribe(() => {
    const list = calls.list();
    for (const [id, entry] of pending) {
      const record = list.find((r) => r.id === id);
      if (record && record.state === 'ringing' && !record.declined) continue;
      timers.clear(entry.timer);
      pending.delete(id);
    }
    for (const record of list) {
      if (record.state !== 'ringing' || record.declined || decided.has(record.id)) continue;
      decided.add(record.id);
      const delay = answerDelay(
        { answerAfter: availability.answerAfter(), obeyIntercom: availability.obeyIntercom(), dnd: availability.dnd() },
        { intercomAfter: record.intercomAfter, otherCallUp: otherUp(list, record) },
      );
      if (delay === null) continue;
      const id = record.id;
      pending.set(id, { at: now() + delay * 1000, timer: timers.set(() => answer(id), delay * 1000) });
    }
  });

  return {
    /** When the ringing call `id` is answered by itself (milliseconds), or null. */
    answerAt: (id) => (pending.has(id) ? pending.get(id).at : null),
  };
}
