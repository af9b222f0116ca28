// What the engine tells of a library call: its id, who is at the other end,
// and the CallState record of one fact about it.  Reads the library's call
// objects only; nothing here keeps state.

export const callId = (s) => String(s.id || '');

// The other end's user part and the name it gave (else the same user part).
export function identity(s) {
  try {
    const remote = (s.remote_identity && s.remote_identity.uri && s.remote_identity.uri.user) || '';
    const display = (s.remote_identity && s.remote_identity.display_name) || remote;
    return { remote: String(remote), display: String(display) };
  } catch (e) {
    return { remote: '', display: '' };
  }
}

// What the library's event `name` says of why or how: the SIP status of the
// answer it came with, the library's cause and who caused it, and whether a
// provisional answer brought the callee's own media (early media).
export function eventFacts(name, event) {
  const facts = {};
  if (!event) return facts;
  const message = event.response || event.message;
  if (message && typeof message.status_code === 'number') facts.status = message.status_code;
  if (event.cause) facts.cause = String(event.cause);
  if (event.originator) facts.originator = String(event.originator);
  if (name === 'progress' && event.response && event.response.body) facts.early_media = true;
  return facts;
}

/**
 * One fact about the call `s`: its state text, who, its own direction,
 * whether we hold it, whether its microphone is muted, whether it carries
 * our video (`record.video`), the call it consults for (`record.consultOf`,
 * an attended transfer in progress), the intercom answer the caller asked
 * for (`record.intercomAfter`) and whether it is merged into a conference
 * (`record.conference`); `facts` adds what the library's event said.
 */
export function callState(stateText, s, who, record, facts = {}) {
  const hold = s.isOnHold ? s.isOnHold() : { local: false };
  const mute = s.isMuted ? s.isMuted() : { audio: false };
  return {
    state: stateText,
    remote: who.remote,
    remote_display: who.display,
    call_id: callId(s),
    direction: s.direction === 'incoming' ? 'in' : 'out',
    held: !!hold.local,
    muted: !!mute.audio,
    video: !!record.video,
    consult_of: record.consultOf ? callId(record.consultOf) : '',
    intercom_after: record.intercomAfter,
    conference: !!record.conference,
    ...facts,
  };
}
