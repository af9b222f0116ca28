// The page's calls: the one owner of every call the engine reports.  It keeps
// one record per call (id, direction, remote, display, state, connected
// time, held, muted, consult), takes the engine's facts by call id, answers
// which call is in front and which screen the calls need, sends the user's
// actions to the engine naming the call, and logs each call exactly once,
// when the engine reports its end.  Screens render what it answers.
//
// A call the user places is on the call screen from the first moment
// ("Calling…", then "Ringing…", with Cancel); when it fails, or an
// established call drops, the outcome stays on that screen a moment, in
// the words of js/failure-texts.js.
//
// Nothing here touches the document: the engine, the history log, the
// clock and the timers are handed in, so the rules run under node as well.

import {
  callFailureText, dropText, cancelledByUser, deviceErrorText, transferFailureText,
} from './failure-texts.js';

const INCOMING = ['incoming', 'incomingcall'];
const DIALING = ['outgoing_init', 'outgoing_progress', 'outgoing_ringing'];
const CONNECTED = ['connected', 'running', 'streamsrunning'];
const ENDED = ['released', 'error', 'end'];
// Refused at once because the phone carries all the calls it can.
const BUSY = 'busy';

// How long an outcome (why a call failed or dropped) stays on the call
// screen, and a notice (a transfer's or a device's failure) on its call.
export const OUTCOME_MS = 2000;
export const NOTICE_MS = 4000;

// Record states: "ringing" (incoming, not yet answered), "answering" (the
// user accepted, the answer is being set up), "dialing" (placed, not yet
// answered: its phase is "calling" until the callee's first provisional
// answer, then "ringing"), "connected" (established).

/**
 * engine: the facade's call operations (call, accept, hangup, hold,
 * resume, setMuted, sendDtmf, transfer, startConsult,
 * completeAttendedTransfer, cancelConsult, toggleVideo), each taking the
 * call's id last; call(address) answers the new call's id.
 * log(remote, seconds, direction): writes one history row.
 * now(): the clock in milliseconds; timers: { set(fn, ms), clear(handle) }.
 */
export function createCalls({
  engine, log, now = () => Date.now(),
  timers = { set: (fn, ms) => setTimeout(fn, ms), clear: (handle) => clearTimeout(handle) },
}) {
  const records = new Map(); // id -> record, in order of arrival
  const finished = new Set(); // ids that ended: their late facts change nothing
  const listeners = new Set();
  let frontId = null;
  let sequence = 0;
  // Why the last placed call failed, or how the last established one ended
  // when that needs saying, while it is shown: { kind: "failed" | "dropped" |
  // "transferred", remote, display, text, tone }.
  let outcome = null;
  let outcomeTimer = null;
  // Why the last consult leg could not be set up, while it is shown.
  let consultFailure = null;
  let consultTimer = null;

  function changed() {
    for (const listener of listeners) listener();
  }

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

  // The other established calls, each shown on the call screen to swap to.
  function others() {
    const shown = front();
    return connected().filter((r) => r !== shown);
  }

  // The incoming call the incoming screen shows: the first that arrived.
  function waiting() {
    return all().find((r) => r.state === 'ringing' || r.state === 'answering') || null;
  }

  // Whether a call rings: waiting, and neither accepted nor declined yet.
  const ringing = () => all().some((r) => r.state === 'ringing' && !r.declined);

  // An attended transfer in progress: the consult leg and the call it holds.
  function consult() {
    const leg = newest(all().filter((r) => r.consultOf && records.has(r.consultOf)), 'order');
    return leg ? { leg, held: records.get(leg.consultOf) } : null;
  }

  // "incoming" while a call waits to be answered; "call" while any call is
  // established or placed, or an outcome is shown; null when no call needs
  // a screen.
  function screen() {
    if (waiting()) return 'incoming';
    if (all().length || outcome) return 'call';
    return null;
  }

  // A placed call that rings without media of its own: the phone plays the
  // ringback, unless the user talks on another call meanwhile.
  function ringback() {
    const rings = all().some((r) => r.state === 'dialing' && r.phase === 'ringing' && !r.earlyMedia);
    return rings && !connected().some((r) => !r.held);
  }

  // The call the user placed from the dialpad, while it is not yet answered.
  const placing = () => all().find((r) => r.state === 'dialing' && !r.placedInCall) || null;

  // The outcome of `record`: what kind, the words, the tone to play.
  const outcomeOf = (record, kind, text, tone = null) => ({ kind, remote: record.remote, display: record.display, text, tone });

  function showOutcome(shown) {
    timers.clear(outcomeTimer);
    outcome = shown;
    outcomeTimer = shown ? timers.set(() => dismissOutcome(), OUTCOME_MS) : null;
  }

  // The outcome goes (its time is up, or the user touched the screen).
  function dismissOutcome() {
    if (!outcome) return;
    showOutcome(null);
    changed();
  }

  // A notice on one call, taken away again after a while.
  function notice(record, text) {
    timers.clear(record.noticeTimer);
    record.notice = text;
    record.noticeTimer = timers.set(() => {
      if (record.notice !== text) return;
      record.notice = '';
      if (record.transfer && record.transfer.state === 'failed') record.transfer = null;
      changed();
    }, NOTICE_MS);
  }

  function seconds(record) {
    if (!record || record.connectedAt === null) return 0;
    return Math.max(0, Math.floor((now() - record.connectedAt) / 1000));
  }

  function create(payload, state) {
    const id = String(payload.call_id || '');
    const direction = payload.direction === 'in' || payload.direction === 'out'
      ? payload.direction
      : (state === 'ringing' ? 'in' : 'out');
    const record = {
      id,
      direction,
      remote: String(payload.remote || ''),
      display: String(payload.remote_display || payload.remote || ''),
      state,
      connectedAt: null,
      held: false,
      muted: false,
      consultOf: null,
      declined: false,
      placedInCall: false,
      phase: state === 'dialing' ? 'calling' : null,
      earlyMedia: false,
      video: false,
      transfer: null, // { target, state: "pending" | "done" | "failed" }
      notice: '',
      noticeTimer: null,
      cancelled: false,
      // Seconds after which the caller asked to be answered by itself, or null.
      intercomAfter: Number.isFinite(payload.intercom_after) ? payload.intercom_after : null,
      order: ++sequence,
      connectedOrder: 0,
    };
    records.set(id, record);
    return record;
  }

  // A placed call takes the id the engine gave it.
  function rename(record, id) {
    records.delete(record.id);
    record.id = id;
    record.placing = false;
    records.set(id, record);
  }

  // The facts every report carries about its call.
  function takeFacts(record, payload) {
    if (typeof payload.held === 'boolean') record.held = payload.held;
    if (typeof payload.muted === 'boolean') record.muted = payload.muted;
    if (typeof payload.consult_of === 'string') record.consultOf = payload.consult_of || null;
    if (typeof payload.video === 'boolean') record.video = payload.video;
    if (record.consultOf) record.placedInCall = true;
  }

  // What the user is told of a call that ended with `payload`.
  function tellEnd(record, payload) {
    if (record.direction !== 'out' && record.connectedAt === null) return;
    if (record.connectedAt === null) {
      if (record.cancelled || cancelledByUser(payload)) return;
      const text = callFailureText({ status: payload.status, cause: payload.cause });
      if (record.placedInCall) {
        timers.clear(consultTimer);
        consultFailure = { target: record.display || record.remote, text };
        consultTimer = timers.set(() => {
          consultFailure = null;
          changed();
        }, NOTICE_MS);
      } else {
        showOutcome(outcomeOf(record, 'failed', text, text === 'Busy' ? 'busy' : null));
      }
      return;
    }
    if (record.transfer && record.transfer.state === 'done') {
      showOutcome(outcomeOf(record, 'transferred', 'Transferred'));
      return;
    }
    const reason = dropText(payload);
    if (reason) showOutcome(outcomeOf(record, 'dropped', 'Call dropped: ' + reason));
  }

  function end(record, payload = {}) {
    records.delete(record.id);
    finished.add(record.id);
    timers.clear(record.noticeTimer);
    for (const other of records.values()) if (other.consultOf === record.id) other.consultOf = null;
    tellEnd(record, payload);
    // A placed call that was never answered is not logged; every incoming
    // call is (answered, declined or missed).
    if (record.remote && (record.direction === 'in' || record.connectedAt !== null)) {
      // Fire and forget: a failed write loses the row, never the call.
      try {
        Promise.resolve(log(record.remote, seconds(record), record.direction)).catch(() => {});
      } catch (e) {
        // ignored
      }
    }
  }

  const summary = (record, state) => ({ remote: record.remote, display: record.display, state, id: record.id });

  /**
   * Takes one CallState report of the engine.  Answers what the page
   * announces of it ({ remote, display, state: "incoming" | "connected" |
   * "released", id }), or null.
   */
  function report(payload) {
    const state = String((payload && payload.state) || '').toLowerCase();
    const id = String((payload && payload.call_id) || '');
    if (id && finished.has(id)) return null;
    let record = records.get(id) || null;
    let announce = null;
    // The first report of the call the user placed, before the engine's
    // answer named it.
    if (!record && id && payload.direction === 'out' && !payload.consult_of && !INCOMING.includes(state)) {
      const placed = all().find((r) => r.placing);
      if (placed) {
        rename(placed, id);
        record = placed;
      }
    }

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
    changed();
    return announce;
  }

  // ---------------------------------------------------------------- actions

  function need(record, text) {
    if (!record) throw text;
    return record;
  }

  // Puts every established call but `except` on hold, so that the
  // microphone goes to one call only.  Asked even where a report says held:
  // holding a held call changes nothing, and a report may be on its way.
  async function holdAllBut(except) {
    for (const r of connected()) {
      if (r !== except) await engine.hold(r.id);
    }
  }

  /**
   * Places a call to `address` (the number as typed, shown as `remote`).
   * The call screen shows it at once; while a placed call is not yet
   * answered, nothing more is placed (answers false).  A call that cannot
   * even start (no microphone, not registered) shows why, and rejects.
   */
  async function place(address, remote = address) {
    if (placing()) return false;
    showOutcome(null);
    const record = create({ call_id: `placing-${sequence + 1}`, direction: 'out', remote }, 'dialing');
    record.placing = true;
    changed();
    let id;
    try {
      id = await engine.call(address);
    } catch (e) {
      if (records.get(record.id) === record) {
        records.delete(record.id);
        const text = e === 'not registered'
          ? callFailureText({ cause: 'Connection Error' })
          : callFailureText({ mediaError: e && e.name });
        showOutcome(outcomeOf(record, 'failed', text));
        changed();
      }
      throw e;
    }
    id = id === undefined || id === null ? '' : String(id);
    if (!id || !record.placing) return true; // named by its first report already, or by none yet
    if (record.cancelled) {
      // Cancelled before the engine had it: it goes now.
      finished.add(id);
      await engine.hangup(id);
    } else {
      rename(record, id);
      changed();
    }
    return true;
  }

  // Answers the waiting call; the call in progress is put on hold first.
  // Without a microphone the call keeps ringing, and says why.
  async function accept(id = waiting() && waiting().id) {
    const record = need(records.get(id), 'no incoming call');
    if (record.state !== 'ringing') return;
    record.state = 'answering';
    record.notice = '';
    changed();
    await holdAllBut(record);
    try {
      await engine.accept(record.id);
    } catch (e) {
      if (records.get(record.id) === record && record.state === 'answering') {
        record.state = 'ringing';
        notice(record, deviceErrorText(e && e.name) || 'Call could not be answered');
        changed();
      }
      throw e;
    }
  }

  // Refuses the waiting call; the call in progress is left as it is.
  async function decline(id = waiting() && waiting().id) {
    const record = need(records.get(id), 'no incoming call');
    record.declined = true;
    changed();
    await engine.hangup(record.id);
  }

  // Ends the call in front only; a placed call not yet answered is
  // cancelled, and nothing is said about it.
  async function hangup() {
    const record = front();
    if (!record) return;
    if (record.state === 'dialing') record.cancelled = true;
    if (record.placing) {
      // The engine has not named it yet: place() ends it once it does.
      records.delete(record.id);
      changed();
      return;
    }
    await engine.hangup(record.id);
  }

  async function toggleHold() {
    const record = need(front(), 'no active call');
    if (!record.held) {
      await engine.hold(record.id);
      return;
    }
    await holdAllBut(record);
    await engine.resume(record.id);
  }

  // Brings the established call `id` to the front: the call in front goes
  // on hold, the other one is resumed.
  async function swap(id) {
    const target = records.get(String(id));
    if (!target || target.state !== 'connected') return;
    frontId = target.id;
    changed();
    await holdAllBut(target);
    await engine.resume(target.id);
  }

  async function toggleMute() {
    const record = need(front(), 'no active call');
    await engine.setMuted(!record.muted, record.id);
  }

  async function sendDtmf(digit) {
    const record = front();
    if (record) await engine.sendDtmf(digit, record.id);
  }

  // A blind transfer: "pending" until the far end reports the new call up
  // ("done"; our call then ends) or failed (the call stays).
  async function transfer(target) {
    const record = front();
    if (!record) return;
    record.transfer = { target, state: 'pending' };
    record.notice = '';
    changed();
    try {
      await engine.transfer(target, record.id);
    } catch (e) {
      transferFailed(record, {});
      throw e;
    }
  }

  function transferFailed(record, failure) {
    record.transfer = { ...record.transfer, state: 'failed' };
    notice(record, transferFailureText(failure));
    changed();
  }

  /** Takes one TransferState report: { call_id, state: "done" | "failed", status, cause }. */
  function reportTransfer(payload) {
    const record = records.get(String((payload && payload.call_id) || ''));
    if (!record || !record.transfer) return;
    if (payload.state === 'done') {
      record.transfer = { ...record.transfer, state: 'done' };
      changed();
    } else if (payload.state === 'failed') {
      transferFailed(record, payload);
    }
  }

  async function startConsult(target) {
    const record = front();
    if (!record || record.state !== 'connected') throw 'no active call';
    await engine.startConsult(target, record.id);
  }

  async function completeConsult() {
    const current = need(consult(), 'no consult in progress');
    await engine.completeAttendedTransfer(current.leg.id);
  }

  async function cancelConsult() {
    const current = consult();
    if (current) await engine.cancelConsult(current.leg.id);
  }

  // Video for the call in front; without a camera it stays off and says why.
  async function toggleVideo() {
    const record = front();
    try {
      return await engine.toggleVideo(record ? record.id : undefined);
    } catch (e) {
      if (record && records.get(record.id) === record) {
        notice(record, deviceErrorText(e && e.name, 'camera') || 'Video could not be started');
        changed();
      }
      throw e;
    }
  }

  return {
    report,
    reportTransfer,
    list: () => all().map(({ noticeTimer, ...r }) => r),
    front,
    others,
    waiting,
    ringing,
    ringback,
    consult,
    consultFailure: () => consultFailure,
    outcome: () => outcome,
    dismissOutcome,
    screen,
    seconds,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    place,
    accept,
    decline,
    hangup,
    toggleHold,
    swap,
    toggleMute,
    sendDtmf,
    transfer,
    startConsult,
    completeConsult,
    cancelConsult,
    toggleVideo,
  };
}
