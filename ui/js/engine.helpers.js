// The engine's pure rules: the one copy, imported by the engine and by the
// tests.  Nothing here touches the page, so the rules run under node as well.
// (How an address is made is the page's own rule, in js/account/sip-address.js.)

export function mapSessionState(eventName, direction) {
  const incoming = direction === 'incoming';
  switch (eventName) {
    case 'connecting': return incoming ? 'incoming' : 'outgoing_init';
    case 'sending': return 'outgoing_progress';
    case 'progress': return incoming ? 'incoming' : 'outgoing_ringing';
    case 'accepted': return 'running';
    case 'confirmed': return 'running';
    case 'hold': return 'paused';
    case 'unhold': return 'running';
    case 'ended': return 'released';
    case 'failed': return 'error';
    default: return 'idle';
  }
}

// Calls the phone carries at once: one in front and one on hold (or one
// waiting to be answered).  A further incoming call is refused as busy.
export const MAX_CALLS = 2;

// What keeps the web view from using an incoming offer, or '' when it can
// use it.  The library sends its ringing answer as soon as a call arrives, so
// this must be decided at once, without the web view's asynchronous check: it
// holds the web view's hard requirements (the lines it must parse, ICE
// credentials, a DTLS fingerprint), and an offer must offer some media to
// be a call.  An INVITE without a body is a late offer, which the answer
// itself carries.
export function offerProblem(sdp) {
  const text = sdp === undefined || sdp === null ? '' : String(sdp);
  if (!text.trim()) return '';
  const lines = text.split(/\r?\n/).filter((line) => line !== '');
  const bad = lines.find((line) => !/^[a-z]=/.test(line));
  if (bad !== undefined) return 'not a session description line: ' + bad.slice(0, 40);
  if (lines[0] !== 'v=0') return 'no version line';
  const firstMedia = lines.findIndex((line) => line.startsWith('m='));
  if (firstMedia < 0) return 'no media section';
  const session = lines.slice(0, firstMedia);
  for (const type of ['o', 's', 't']) {
    if (!session.some((line) => line.startsWith(type + '='))) return `no ${type}= line`;
  }
  const media = lines.filter((line) => line.startsWith('m='));
  if (!media.every((line) => /^m=\S+ \d+(\/\d+)? \S+( \S+)+$/.test(line))) return 'malformed media line';
  for (const attribute of ['ice-ufrag', 'ice-pwd', 'fingerprint']) {
    if (!lines.some((line) => line.startsWith(`a=${attribute}:`))) return `no ${attribute}`;
  }
  return '';
}

// What becomes of a call that arrives while `liveCalls` calls are up:
// "unusable" (488, never shown or logged), "busy" (486, logged as declined:
// the phone carries all it can, or the user does not want to be disturbed)
// or "ring".
export function incomingVerdict({ sdp, liveCalls, doNotDisturb = false }) {
  if (offerProblem(sdp)) return 'unusable';
  if (liveCalls >= MAX_CALLS || doNotDisturb) return 'busy';
  return 'ring';
}

// Seconds after which the caller asks to be answered by itself (an
// intercom), from the INVITE's Call-Info ("answer-after=N") or Alert-Info
// ("info=alert-autoanswer") header values; null when it does not ask.
export function intercomAnswerAfter({ callInfo = [], alertInfo = [] } = {}) {
  for (const value of callInfo) {
    const asked = /;\s*answer-after\s*=\s*(\d{1,4})\b/i.exec(String(value));
    if (asked) return Number(asked[1]);
  }
  if (alertInfo.some((value) => /;\s*info\s*=\s*alert-autoanswer\b/i.test(String(value)))) return 0;
  return null;
}
