// The page's calls as facts: one record per call (id, direction, remote,
// display, state, connected time, held, muted, consult, conference, quality), taken from
// the engine's reports by call id, and what they answer: which call is in
// front, which one waits, which screen the calls need.  Each call is logged
// exactly once, when the engine reports its end, with the grades of its
// quality (js/calls/call-quality.js); what the user is told of it then is in
// js/calls/call-outcomes.js.
//
// Every answer is a snapshot: a frozen copy that no later change touches,
// and that changes nothing when written to.  The actions (js/calls/call-actions.js)
// change the records through `edit`, which the page's owner keeps to itself.
//
// Nothing here touches the document: the history log, the clock and the
// timers are handed in, so the rules run under node as well.

import { createCallOutcomes } from './call-outcomes.js';
import { createCallQuality } from './call-quality.js';
import { newRecord, takeFacts, snapshot } from './call-record.js';

const INCOMING = ['incoming', 'incomingcall'];
const DIALING = ['outgoing_init', 'outgoing_progress', 'outgoing_ringing'];
const CONNECTED = ['connected', 'running', 'streamsrunning'];
const ENDED = ['released', 'error', 'end'];
// Refused at once because the phone carries all the calls it can.
const BUSY = 'busy';

/**
 * log(remote, seconds, direction, quality, relayed): writes one history row;
 * quality: { avg, worst } grades, or null for a call never graded; relayed:
 * whether its media went through a relay, null when never told.
 * now(): the clock in milliseconds; timers: { set(fn, ms), clear(handle) }.
 */
export function createCallStore({ log, now, timers }) {
  const records = new Map(); // id -> record, in order of arrival
  const finished = new Set(); // ids that ended: their late facts change nothing
  const listeners = new Set();
  let frontId = null;
  let sequence = 0;
  // The call the user placed while the engine has not named it yet (it
  // goes by a temporary id meanwhile), also when it was cancelled then.
  let unnamed = null;

  // Tells the subscribers; `news` is what the page announces of a call
  // (see report), else null.
  function changed(news = null) {
    for (const listener of listeners) listener(news);
  }
  const told = createCallOutcomes({ timers, changed: () => changed() });
  const quality = createCallQuality({ find: (id) => records.get(id) || null, timers, changed: () => changed() });

  const all = () => [...records.values()];
  const connected = () => all().filter((r) => r.state === 'connected');
  const newest = (list, key) => list.reduce((best, r) => (!best || r[key] > best[key] ? r : best), null);

  // The call the call screen shows and acts on: the one put in front last
  // (answered, or swapped to), else the established call connected last,
  // else a placed call still ringing.
  function front() {
    const chosen = records.get(frontId);
    if (chosen && chosen.state === 'connected') return chosen;
    return newest(connected(), 'connectedOrder') || newest(all().filter((r) => r.state === 'dialing'), 'order');
  }

  // The incoming call the incoming screen shows: the first that arrived.
  const waiting = () => all().find((r) => r.state === 'ringing' || r.state === 'answering') || null;

  // An attended transfer in progress: the consult leg and the call it holds.
  function consult() {
    const leg = newest(all().filter((r) => r.consultOf && records.has(r.consultOf)), 'order');
    return leg ? { leg, held: records.get(leg.consultOf) } : null;
  }

  // The calls merged into a conference, while there are two of them; two
  // established calls, one held, neither merged, can be.
  function conference() {
    const members = connected().filter((r) => r.conference);
    return members.length > 1 ? members : [];
  }
  // Whether two calls are in the same conference (and so act as one).
  const together = (a, b) => {
    const members = conference();
    return members.includes(a) && members.includes(b);
  };
  const mergeable = () => connected().length === 2 && connected().some((r) => r.held) && !conference().length;

  // The call the user placed from the dialpad, while it is not yet answered.
  const placing = () => all().find((r) => r.state === 'dialing' && !r.placedInCall) || null;

  // ------------------------------------------------------------ records

  function seconds(record) {
    if (!record || record.connectedAt === null) return 0;
    return Math.max(0, Math.floor((now() - record.connectedAt) / 1000));
  }

  function create(payload, state) {
    const record = newRecord(payload, state, ++sequence);
    records.set(record.id, record);
    return record;
  }

  function end(record, payload = {}) {
    records.delete(record.id);
    finished.add(record.id);
    for (const other of records.values()) if (other.consultOf === record.id) other.consultOf = null;
    told.ended(record, payload);
    const grades = quality.ended(record);
    // A placed call that was never answered is not logged; every incoming
    // call is (answered, declined or missed).
    if (record.remote && (record.direction === 'in' || record.connectedAt !== null)) {
      // Fire and forget: a failed write loses the row, never the call.
      try {
        const relayed = quality.relayedOf(record);
        Promise.resolve(log(record.remote, seconds(record), record.direction, grades, relayed)).catch(() => {});
      } catch (e) {
        // ignored
      }
    }
  }

  // ------------------------------------------------------------ the placed call

  // The one home of the temporary id: the call the user places is shown at
  // once as "placing-N", and takes the engine's id by whichever names it
  // first, the engine's answer to call() or its first report.  A call
  // cancelled before it was named is ended by the actions once it is.

  function startPlacing(remote) {
    told.clear();
    unnamed = create({ call_id: `placing-${sequence + 1}`, direction: 'out', remote }, 'dialing');
    changed();
    return unnamed;
  }

  // Answers whether `record` was still unnamed: it is named `id` now.
  function name(record, id) {
    if (record !== unnamed || !id) return false;
    unnamed = null;
    const shown = records.get(record.id) === record;
    records.delete(record.id);
    record.id = id;
    if (shown) records.set(id, record);
    else finished.add(id); // cancelled meanwhile: its facts change nothing
    return true;
  }

  /**
   * The engine answered call() for `record` with `id`.  Answers "end" when
   * the user cancelled it before it was named (the call must be ended now),
   * else "placed".
   */
  function placed(record, id) {
    const engineId = id === undefined || id === null ? '' : String(id);
    if (name(record, engineId) && records.has(record.id)) changed();
    return record.abandoned && engineId ? 'end' : 'placed';
  }

  // The engine refused to place `record`: why, unless it was cancelled.
  function placingFailed(record, text) {
    if (record === unnamed) unnamed = null;
    if (records.get(record.id) !== record) return;
    records.delete(record.id);
    told.failed(record, text);
    changed();
  }

  /**
   * The user cancels the placed call `record`; nothing is said about it.
   * Answers whether that is all: the engine has not named it yet, and
   * placed() asks for its end once it has.
   */
  function cancel(record) {
    record.cancelled = true;
    if (record !== unnamed) return false;
    record.abandoned = true;
    records.delete(record.id);
    changed();
    return true;
  }

  // ------------------------------------------------------------ reports

  const summary = (record, state) => ({ remote: record.remote, display: record.display, state, id: record.id });

  /**
   * Takes one CallState report of the engine.  Answers what the page
   * announces of it ({ remote, display, state: "incoming" | "connected" |
   * "released", id }), or null; subscribers hear the same.
   */
  function report(payload) {
    const state = String((payload && payload.state) || '').toLowerCase();
    const id = String((payload && payload.call_id) || '');
    // The first report of the call the user placed, before the engine's
    // answer named it.
    const unknown = id && !records.has(id) && !finished.has(id);
    const placedOne = payload.direction === 'out' && !payload.consult_of && !INCOMING.includes(state);
    if (unnamed && unknown && placedOne) name(unnamed, id);
    if (id && finished.has(id)) return null;
    let record = records.get(id) || null;
    let announce = null;

    if (state === BUSY) {
      const refused = create(payload, 'ringing');
      end(refused);
      announce = { state: 'released', remote: refused.remote, id };
    } else if (INCOMING.includes(state)) {
      // The library repeats "incoming" while an accepted call is answered.
      if (!record) {
        record = create(payload, 'ringing');
        announce = summary(record, 'incoming');
      }
    } else if (DIALING.includes(state)) {
      if (!record) record = create(payload, 'dialing');
      // Any provisional answer of the callee's own (not the server's 100).
      if (state === 'outgoing_ringing' && !(Number(payload.status) <= 100)) record.phase = 'ringing';
      if (payload.early_media === true) record.earlyMedia = true;
    } else if (CONNECTED.includes(state)) {
      if (!record) record = create(payload, 'connected');
      if (record.connectedAt === null) {
        record.state = 'connected';
        record.phase = null;
        record.connectedAt = now();
        record.connectedOrder = ++sequence;
        frontId = record.id;
      }
      announce = summary(record, 'connected');
    } else if (ENDED.includes(state)) {
      if (record) end(record, payload);
      announce = { state: 'released', remote: record ? record.remote : '', id };
    }

    if (record && records.has(record.id)) takeFacts(record, payload || {});
    changed(announce);
    return announce;
  }

  /** Takes one TransferState report: { call_id, state: "done" | "failed", status, cause }. */
  function reportTransfer(payload) {
    const record = records.get(String((payload && payload.call_id) || ''));
    if (!record || !record.transfer) return;
    if (payload.state === 'done') {
      record.transfer = { ...record.transfer, state: 'done' };
      changed();
    } else if (payload.state === 'failed') {
      told.transferFailed(record, payload);
      changed();
    }
  }

  return {
    report,
    reportTransfer,
    reportQuality: quality.report,
    reportRecovery: quality.recovery,
    reportPath: quality.path,
    list: () => all().map(snapshot),
    front: () => snapshot(front()),
    // The other established calls, each shown on the call screen to swap to
    // (none of a conference: its calls are shown together).
    others() {
      const shown = front();
      return connected().filter((r) => r !== shown && !together(r, shown)).map(snapshot);
    },
    // The calls of the conference, in order of arrival; none without one.
    conference: () => conference().map(snapshot),
    mergeable,
    waiting: () => snapshot(waiting()),
    // Whether a call rings: waiting, and neither accepted nor declined yet.
    ringing: () => all().some((r) => r.state === 'ringing' && !r.declined),
    // A placed call that rings without media of its own: the phone plays the
    // ringback, unless the user talks on another call meanwhile.
    ringback: () => all().some((r) => r.state === 'dialing' && r.phase === 'ringing' && !r.earlyMedia)
      && !connected().some((r) => !r.held),
    consult() {
      const current = consult();
      return current && Object.freeze({ leg: snapshot(current.leg), held: snapshot(current.held) });
    },
    consultFailure: told.consultFailure,
    outcome: told.outcome,
    dismissOutcome: told.dismiss,
    // "incoming" while a call waits to be answered; "call" while any call is
    // established or placed, or an outcome is shown; null when no call needs
    // a screen.
    screen() {
      if (waiting()) return 'incoming';
      return records.size || told.outcome() ? 'call' : null;
    },
    seconds,
    /** listener(news) after every change; `news` as report() answers it, else null. */
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },

    // For the actions only: the live records and the changes they make.
    edit: {
      record: (id) => records.get(String(id)) || null,
      has: (record) => records.get(record.id) === record,
      front,
      waiting,
      consult,
      connected,
      conference,
      together,
      mergeable,
      placing,
      startPlacing,
      placed,
      placingFailed,
      cancel,
      notice(record, text) {
        told.notice(record, text);
        changed();
      },
      transferFailed(record, failure) {
        told.transferFailed(record, failure);
        changed();
      },
      // Brings the established call `id` to the front.
      setFront(id) {
        frontId = id;
        changed();
      },
      update(record, change) {
        Object.assign(record, change);
        changed();
      },
    },
  };
}
