// The page's calls: the one owner of every call the engine reports.  It keeps
// one record per call (id, direction, remote, display, state, connected
// time, held, muted, consult), takes the engine's facts by call id, answers
// which call is in front and which screen the calls need, sends the user's
// actions to the engine naming the call, and logs each call exactly once,
// when the engine reports its end.  Screens render what it answers.
//
// Nothing here touches the document: the engine, the history log and the
// clock are handed in, so the rules run under node as well.

const INCOMING = ['incoming', 'incomingcall'];
const DIALING = ['outgoing_init', 'outgoing_progress', 'outgoing_ringing'];
const CONNECTED = ['connected', 'running', 'streamsrunning'];
const ENDED = ['released', 'error', 'end'];
// Refused at once because the phone carries all the calls it can.
const BUSY = 'busy';

// Record states: "ringing" (incoming, not yet answered), "answering" (the
// user accepted, the answer is being set up), "dialing" (placed, not yet
// answered), "connected" (established).

/**
 * engine: the facade's call operations (accept, hangup, hold, resume,
 * setMuted, sendDtmf, transfer, startConsult, completeAttendedTransfer,
 * cancelConsult, toggleVideo), each taking the call's id last.
 * log(remote, seconds, direction): writes one history row.
 * now(): the clock in milliseconds.
 */
export function createCalls({ engine, log, now = () => Date.now() }) {
  const records = new Map(); // id -> record, in order of arrival
  const finished = new Set(); // ids that ended: their late facts change nothing
  const listeners = new Set();
  let frontId = null;
  let sequence = 0;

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
  // established or a consult leg (placed from the call screen) rings; null
  // when no call needs a screen.
  function screen() {
    if (waiting()) return 'incoming';
    if (connected().length || all().some((r) => r.placedInCall)) return 'call';
    return null;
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
      order: ++sequence,
      connectedOrder: 0,
    };
    records.set(id, record);
    return record;
  }

  // The facts every report carries about its call.
  function takeFacts(record, payload) {
    if (typeof payload.held === 'boolean') record.held = payload.held;
    if (typeof payload.muted === 'boolean') record.muted = payload.muted;
    if (typeof payload.consult_of === 'string') record.consultOf = payload.consult_of || null;
    if (record.consultOf) record.placedInCall = true;
  }

  function end(record) {
    records.delete(record.id);
    finished.add(record.id);
    for (const other of records.values()) if (other.consultOf === record.id) other.consultOf = null;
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
    } else if (CONNECTED.includes(state)) {
      if (!record) record = create(payload, 'connected');
      if (record.connectedAt === null) {
        record.state = 'connected';
        record.connectedAt = now();
        record.connectedOrder = ++sequence;
        frontId = record.id;
      }
      announce = summary(record, 'connected');
    } else if (ENDED.includes(state)) {
      if (record) end(record);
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

  // Answers the waiting call; the call in progress is put on hold first.
  async function accept(id = waiting() && waiting().id) {
    const record = need(records.get(id), 'no incoming call');
    if (record.state !== 'ringing') return;
    record.state = 'answering';
    changed();
    await holdAllBut(record);
    await engine.accept(record.id);
  }

  // Refuses the waiting call; the call in progress is left as it is.
  async function decline(id = waiting() && waiting().id) {
    const record = need(records.get(id), 'no incoming call');
    record.declined = true;
    changed();
    await engine.hangup(record.id);
  }

  // Ends the call in front only.
  async function hangup() {
    const record = front();
    if (record) await engine.hangup(record.id);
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

  async function transfer(target) {
    const record = front();
    if (record) await engine.transfer(target, record.id);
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

  function toggleVideo() {
    const record = front();
    return engine.toggleVideo(record ? record.id : undefined);
  }

  return {
    report,
    list: () => all().map((r) => ({ ...r })),
    front,
    others,
    waiting,
    ringing,
    consult,
    screen,
    seconds,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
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
