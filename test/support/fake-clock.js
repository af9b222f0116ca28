// A clock of the test's own and the timers that run on it, in the shape the
// page's modules take them: now(), set(fn, ms) and clear(handle).  advance(ms)
// moves the clock on and fires, in time order and each at its own time, every
// timer due by then (one set meanwhile too); fire() fires every pending timer
// at once, whatever its time; size() counts those pending.
export function fakeClock() {
  const pending = new Map(); // handle -> { fn, at }
  let now = 0;
  let next = 0;
  return {
    now: () => now,
    set: (fn, ms) => { pending.set(++next, { fn, at: now + ms }); return next; },
    clear: (handle) => pending.delete(handle),
    advance(ms) {
      const until = now + ms;
      for (;;) {
        const due = [...pending].filter(([, t]) => t.at <= until).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        pending.delete(due[0]);
        now = due[1].at;
        due[1].fn();
      }
      now = until;
    },
    fire() {
      for (const [handle, { fn }] of [...pending]) {
        pending.delete(handle);
        fn();
      }
    },
    size: () => pending.size,
  };
}
