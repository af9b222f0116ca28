// One call as the page keeps it: the record's fields, made from the
// engine's first report of the call, and the facts every later report
// carries.  The call store (js/calls/call-store.js) keeps the records and
// hands out snapshots of them.

import { NO_QUALITY } from './call-quality.js';

// Record states: "ringing" (incoming, not yet answered), "answering" (the
// user accepted, the answer is being set up), "dialing" (placed, not yet
// answered: its phase is "calling" until the callee's first provisional
// answer, then "ringing"), "connected" (established).

/**
 * A new record from the engine's report `payload`, in `state`; `order`: its
 * place among the calls, in order of arrival.
 */
export function newRecord(payload, state, order) {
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
    conference: false,
    declined: false,
    placedInCall: false,
    phase: state === 'dialing' ? 'calling' : null,
    earlyMedia: false,
    video: false,
    transfer: null, // { target, state: "pending" | "done" | "failed" }
    notice: '',
    cancelled: false,
    // Seconds after which the caller asked to be answered by itself, or null.
    intercomAfter: Number.isFinite(payload.intercom_after) ? payload.intercom_after : null,
    ...NO_QUALITY,
    order,
    connectedOrder: 0,
  };
  return record;
}

/** The facts every report carries about its call, taken into `record`. */
export function takeFacts(record, payload) {
  if (typeof payload.held === 'boolean') record.held = payload.held;
  if (typeof payload.muted === 'boolean') record.muted = payload.muted;
  if (typeof payload.consult_of === 'string') record.consultOf = payload.consult_of || null;
  if (typeof payload.video === 'boolean') record.video = payload.video;
  if (typeof payload.conference === 'boolean') record.conference = payload.conference;
  if (record.consultOf) record.placedInCall = true;
}

/** A frozen copy of a record. */
export const snapshot = (record) =>
  record && Object.freeze({ ...record, transfer: record.transfer && Object.freeze({ ...record.transfer }) });
