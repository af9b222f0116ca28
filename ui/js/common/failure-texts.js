// The words for what went wrong with a call, a transfer, a device or a
// sign-in, and for the call list's error codes (js/calls/call-errors.js), in one
// place, so that the same words appear wherever they are shown.  Each rule
// reads the SIP status the library reports (never text it would have to
// parse), else the library's cause, else the web view's device error name.
// Nothing here touches the page: the rules run under node as well.

import { deviceErrorCode } from '../calls/call-errors.js';
import { NO_PATH_CAUSE } from '../sip/media-path.js';

// The library's causes (JsSIP.C.causes) that the rules read.
const CAUSE = {
  connection: 'Connection Error',
  requestTimeout: 'Request Timeout',
  noAnswer: 'No Answer',
  incompatibleSdp: 'Incompatible SDP',
  missingSdp: 'Missing SDP',
  badMedia: 'Bad Media Description',
  webrtc: 'WebRTC Error',
  authentication: 'Authentication Error',
  userDeniedMedia: 'User Denied Media Access',
  rtpTimeout: 'RTP Timeout',
  dialogError: 'Dialog Error',
  canceled: 'Canceled',
};

// Why a placed call failed, as a code, from its final SIP status; the words
// for each code are in CALL_FAILURE_TEXTS.
const STATUS_CODES = [
  [[486, 600], 'busy'],
  [[603, 607, 608], 'declined'],
  [[404, 484, 604], 'not-found'],
  [[480, 410], 'unavailable'],
  [[408], 'no-answer'],
  [[488, 606], 'not-set-up'],
  [[401, 403, 407], 'not-allowed'],
];

const CAUSE_CODES = {
  [CAUSE.connection]: 'no-connection',
  [CAUSE.requestTimeout]: 'no-answer',
  [CAUSE.noAnswer]: 'no-answer',
  [CAUSE.incompatibleSdp]: 'not-set-up',
  [CAUSE.missingSdp]: 'not-set-up',
  [CAUSE.badMedia]: 'not-set-up',
  [CAUSE.webrtc]: 'not-set-up',
  [CAUSE.authentication]: 'not-allowed',
};

const CALL_FAILURE_TEXTS = {
  'busy': 'Busy',
  'declined': 'Declined',
  'not-found': 'Number not found',
  'unavailable': 'Unavailable',
  'no-answer': 'No answer',
  'not-set-up': 'Call could not be set up',
  'not-allowed': 'Not allowed to call this number',
  'service-unavailable': 'Service unavailable',
  'no-connection': 'No connection to the server',
};

// What each code of js/calls/call-errors.js says.
const ERROR_TEXTS = {
  'not-registered': 'No connection to the server',
  'no-active-call': 'No call in progress',
  'no-incoming-call': 'No incoming call',
  'no-consult': 'No consultation in progress',
  'cannot-merge': 'Two answered calls are needed to merge',
  'no-microphone': 'No microphone found',
  'microphone-blocked': 'Microphone access is blocked',
  'microphone-busy': 'The microphone is in use by another program',
  'no-camera': 'No camera found',
  'camera-blocked': 'Camera access is blocked',
  'camera-busy': 'The camera is in use by another program',
  'call-failed': 'Call failed',
  'answer-failed': 'Call could not be answered',
  'video-failed': 'Video could not be started',
};

/** The words for a code of js/calls/call-errors.js. */
export function errorText(code) {
  return Object.hasOwn(ERROR_TEXTS, code) ? ERROR_TEXTS[code] : ERROR_TEXTS['call-failed'];
}

/** Why a microphone or camera could not be opened; '' for an error of another kind. */
export function deviceErrorText(errorName, device = 'microphone') {
  const code = deviceErrorCode(errorName, device);
  return code ? ERROR_TEXTS[code] : '';
}

const statusNumber = (status) => {
  const n = Number(status);
  return Number.isInteger(n) && n >= 100 && n <= 699 ? n : 0;
};

/**
 * Why a placed call (or a transfer's new call) failed, as { code, text }: a
 * rule reads the code, a screen shows the text.  `status` is the final
 * answer's SIP status (0 or absent when there was none), `cause` the
 * library's cause, `mediaError` the web view's error name when the
 * microphone could not be opened.  The code is one of CALL_FAILURE_TEXTS'
 * or of js/calls/call-errors.js ('call-failed' for any other failure).
 */
export function callFailure({ status, cause, mediaError } = {}) {
  const device = deviceErrorCode(mediaError, 'microphone');
  if (device) return { code: device, text: ERROR_TEXTS[device] };
  const failure = (code) => ({ code, text: CALL_FAILURE_TEXTS[code] || ERROR_TEXTS[code] });
  const number = statusNumber(status);
  if (number) {
    const row = STATUS_CODES.find(([numbers]) => numbers.includes(number));
    if (row) return failure(row[1]);
    if (number >= 500 && number <= 599) return failure('service-unavailable');
  }
  if (Object.hasOwn(CAUSE_CODES, cause)) return failure(CAUSE_CODES[cause]);
  // The library refused media access without the web view's reason.
  if (cause === CAUSE.userDeniedMedia) return failure('microphone-blocked');
  const text = ERROR_TEXTS['call-failed'];
  return { code: 'call-failed', text: number ? `${text} (${number})` : text };
}

/** The words of callFailure. */
export const callFailureText = (failure) => callFailure(failure).text;

/**
 * Why an established call went down, or '' when it ended as calls do (a
 * BYE from either side, a transfer).
 */
export function dropText({ cause } = {}) {
  if (cause === CAUSE.connection || cause === CAUSE.requestTimeout) return 'No connection to the server';
  if (cause === CAUSE.rtpTimeout) return 'The audio connection was lost';
  // No media path was found after the answer (UDP blocked, no relay that works).
  if (cause === NO_PATH_CAUSE) return 'No audio path: the network blocks calls';
  // The far end (or the server) no longer knows the call its refresh named.
  if (cause === CAUSE.dialogError) return 'The call could not be restored';
  return '';
}

/**
 * What the call screen says of an established call that went down, or ''
 * (see dropText): "Call dropped: " and the reason, but a call that never had
 * a media path was never heard, so it says only why.
 */
export function droppedText(end = {}) {
  const reason = dropText(end);
  if (!reason || end.cause === NO_PATH_CAUSE) return reason;
  return 'Call dropped: ' + reason;
}

/** Whether a placed call ended because the user gave it up. */
export const cancelledByUser = ({ cause, originator } = {}) => cause === CAUSE.canceled && originator === 'local';

/** What a call says once it has been transferred (its outcome, its notice, its badge). */
export const TRANSFERRED_TEXT = 'Transferred';

/** What a failed transfer says: "Transfer failed: " and the reason. */
export function transferFailureText(failure) {
  return 'Transfer failed: ' + callFailureText(failure);
}

/** Whether a registration failure means the credentials were refused. */
export function credentialsRefused({ status, cause } = {}) {
  const code = statusNumber(status);
  return [401, 403, 407].includes(code) || (!code && cause === CAUSE.authentication);
}

/**
 * The line under the login's error that says which failure it was: the
 * credentials refused, the server out of reach, or the server's own answer.
 * `status` and `reason` are the REGISTER's final answer, `cause` the
 * library's; `domain` the one signed in to.
 */
export function registrationFailureLine(failure = {}, domain = '') {
  if (credentialsRefused(failure)) return 'Wrong extension or password';
  const code = statusNumber(failure.status);
  if (code) return failure.reason ? `${code} ${failure.reason}` : `Server answered ${code}`;
  if (failure.cause === CAUSE.connection || failure.cause === CAUSE.requestTimeout) return `Cannot reach ${domain}`;
  return failure.cause ? String(failure.cause) : '';
}
