// Transfers of the calls the sessions carry: blind (one REFER, its outcome
// reported as TransferState) and attended (the call held, a consult leg to
// the target, then the held call referred to that leg, or the user back).
import { buildAor } from '../account/sip-address.js';
import { callId } from './call-facts.js';

/**
 * sessions: the store js/sip/sessions.js answers; agent: the line (`ua()`,
 * `domain()`); media: js/sip/media.js; send(kind, payload): the engine's events.
 */
export function createTransfers({ sessions, agent, media, send }) {
  const { find, own } = sessions;

  // A blind transfer.  Its outcome is reported as TransferState: "done" when
  // the far end reports the new call up (our leg then has nothing left to
  // carry and ends), "failed" with the status of the REFER's refusal or of
  // the far end's new call; the call stays.
  function transfer(target, id) {
    const s = find(id);
    if (s) {
      const outcome = (stateText, facts = {}) =>
        send('TransferState', { call_id: callId(s), target: String(target), state: stateText, ...facts });
      s.refer(buildAor(target, agent.domain()), {
        eventHandlers: {
          requestFailed: (e) => outcome('failed', {
            status: e && e.response ? e.response.status_code : 0,
            cause: (e && e.cause) || '',
          }),
          accepted: () => {
            outcome('done');
            if (!s.isEnded()) s.terminate();
          },
          failed: (e) => outcome('failed', { status: e && e.status_line ? e.status_line.status_code : 0 }),
        },
      });
    }
    return Promise.resolve();
  }

  // Holds the call `heldId` and places the consult leg, which reports the
  // held call's id with each of its facts until the transfer completes or is
  // given up.
  async function startConsult(target, heldId) {
    const held = find(heldId);
    if (!agent.ua() || !held) throw 'no active call';
    const { stream } = await media.open(false);
    if (!agent.ua() || held.isEnded()) {
      media.release(stream);
      throw 'no active call';
    }
    sessions.setHold(held, true);
    const consultTarget = String(target);
    const leg = sessions.place(buildAor(target, agent.domain()), stream, false);
    own(leg).consultOf = held;
    leg.on('confirmed', () => {
      if (own(leg).consultOf) sessions.report('consulting', leg, { remote: consultTarget, display: consultTarget });
    });
  }

  // The consult leg `legId`, or without an id the newest one.
  function consultLeg(legId) {
    if (legId !== undefined && legId !== null && legId !== '') {
      const s = find(legId);
      return s && own(s).consultOf ? s : null;
    }
    return sessions.calls().reverse().find((s) => own(s).consultOf) || null;
  }

  function completeAttendedTransfer(legId) {
    const leg = consultLeg(legId);
    const held = leg && own(leg).consultOf;
    if (!leg || !held || held.isEnded()) return Promise.reject('no consult in progress');
    try {
      held.refer(leg.remote_identity.uri.toString(), { replaces: leg });
    } catch (e) {
      console.warn('attended refer error', e);
    }
    // The peers end both calls once the transfer is done.
    own(leg).consultOf = null;
    return Promise.resolve();
  }

  // Ends the consult leg and takes the held call off hold: the user goes back.
  function cancelConsult(legId) {
    const leg = consultLeg(legId);
    if (leg) {
      const held = own(leg).consultOf;
      own(leg).consultOf = null;
      try { leg.terminate(); } catch (e) { /* ignored */ }
      if (held && !held.isEnded()) sessions.setHold(held, false);
    }
    return Promise.resolve();
  }

  return { transfer, startConsult, completeAttendedTransfer, cancelConsult };
}
