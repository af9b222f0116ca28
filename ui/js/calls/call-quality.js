// What the page keeps of each call's quality, from the engine's CallQuality,
// CallRecovery and CallPath reports, on the call's record: the grade
// reported last (`quality`, shown on the call screen), whether it has been
// poor for POOR_AFTER_MS with no better report in between
// (`poorConnection`, said prominently), whether its connection is being
// recovered (`recovering`) and whether its media goes through a relay now
// (`relayed`); and, when the call ends, what its history row keeps.
//
// Nothing here touches the document: the timers are handed in, so the rules
// run under node as well.

import { GRADES, gradeOf } from '../sip/quality.js';

export const POOR_AFTER_MS = 3000;
// A grade is the call's worst only once it held for this many reports in a row.
export const SUSTAINED = 3;

// What a call's record holds of its quality before any report.
export const NO_QUALITY = Object.freeze({ quality: null, poorConnection: false, recovering: false, relayed: false });

/**
 * The grades a finished call keeps, from its reports in order ({ grade, r }):
 * `avg`, the grade of the mean R; `worst`, the worst grade that held for
 * SUSTAINED reports in a row, so that one bad second is not the call's
 * grade, but never better than `avg` (bad seconds scattered between better
 * ones; a call shorter than that).  Null for a call never graded.
 */
export function summarise(samples) {
  const tally = createTally();
  samples.forEach(tally.add);
  return tally.result();
}

const rank = (grade) => GRADES.indexOf(grade);

// What summarise answers, kept up report by report in the same few numbers
// however long the call lasts.
function createTally() {
  let count = 0;
  let sum = 0;
  let worstHeld = -1; // the worst rank that held SUSTAINED reports in a row
  const recent = []; // the ranks of the last SUSTAINED reports
  return {
    add({ grade, r }) {
      count += 1;
      sum += r;
      recent.push(rank(grade));
      if (recent.length > SUSTAINED) recent.shift();
      if (recent.length === SUSTAINED) worstHeld = Math.max(worstHeld, Math.min(...recent));
    },
    result() {
      if (!count) return null;
      const avg = gradeOf(sum / count);
      return { avg, worst: GRADES[Math.max(rank(avg), worstHeld)] };
    },
  };
}

const figure = (value) => (Number.isFinite(value) ? value : null);

/**
 * find(id): the live record of a call, or null; timers: { set(fn, ms),
 * clear(handle) }; changed(): tells the call store's subscribers.
 */
export function createCallQuality({ find, timers, changed }) {
  const kept = new WeakMap(); // record -> { tally, poorTimer, everRelayed }

  function keep(record) {
    // everRelayed: null until a path is reported, then whether any was a relay.
    if (!kept.has(record)) kept.set(record, { tally: createTally(), poorTimer: null, everRelayed: null });
    return kept.get(record);
  }

  const recordOf = (payload) => find(String((payload && payload.id) || ''));

  /** Takes one CallQuality report: { id, grade, r, loss, jitter, rtt }. */
  function report(payload) {
    const record = recordOf(payload);
    if (!record || !GRADES.includes(payload.grade) || !Number.isFinite(payload.r)) return;
    const { grade, r } = payload;
    const own = keep(record);
    own.tally.add({ grade, r });
    record.quality = Object.freeze({
      grade, r, loss: figure(payload.loss), jitter: figure(payload.jitter), rtt: figure(payload.rtt),
    });
    if (grade !== 'poor') {
      timers.clear(own.poorTimer);
      own.poorTimer = null;
      record.poorConnection = false;
    } else if (!own.poorTimer && !record.poorConnection) {
      own.poorTimer = timers.set(() => {
        own.poorTimer = null;
        record.poorConnection = true;
        changed();
      }, POOR_AFTER_MS);
    }
    changed();
  }

  /** Takes one CallRecovery report: { id, recovering }. */
  function recovery(payload) {
    const record = recordOf(payload);
    if (!record || typeof payload.recovering !== 'boolean' || record.recovering === payload.recovering) return;
    record.recovering = payload.recovering;
    changed();
  }

  /** Takes one CallPath report: { id, relayed }. */
  function path(payload) {
    const record = recordOf(payload);
    if (!record || typeof payload.relayed !== 'boolean') return;
    const own = keep(record);
    own.everRelayed = own.everRelayed === true || payload.relayed;
    if (record.relayed === payload.relayed) return;
    record.relayed = payload.relayed;
    changed();
  }

  /** Whether the call of `record` went through a relay at any time; null when no path was reported. */
  const relayedOf = (record) => keep(record).everRelayed;

  /** The call of `record` ended: answers the grades its row keeps (see summarise). */
  function ended(record) {
    const own = keep(record);
    timers.clear(own.poorTimer);
    own.poorTimer = null;
    return own.tally.result();
  }

  return { report, recovery, path, relayedOf, ended };
}
