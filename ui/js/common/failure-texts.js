// The words for what went wrong with a call, a transfer, a device or a
// sign-in, and for the call list's error codes (js/calls/call-errors.js), in one
// place, so that the same words appear wherever they are shown.  Each rule
// reads the SIP status the library reports (never text it would have to
// parse), else the library's cause, else the web view's device error name.
// Nothing here touches the page: the rules run under node as well.

import { deviceErrorCode } from '../calls/call-errors.js';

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

const STATUS_TEXTS = [
  [[486, 600], 'Busy'],
  [[603, 607, 608], 'Declined'],
  [[404, 484, 604], 'Number not found'],
  [[480, 410], 'Unavailable'],
  [[408], 'No answer'],
  [[488, 606], 'Call could not be set up'],
  [[401, 403, 407], 'Not allowed to call this number'],
];

const CAUSE_TEXTS = {
  [CAUSE.connection]: 'No connection to the server',
  [CAUSE.requestTimeout]: 'No answer',
  [CAUSE.noAnswer]: 'No answer',
  [CAUSE.incompatibleSdp]: 'Call could not be set up',
  [CAUSE.missingSdp]: 'Call could not be set up',
  [CAUSE.badMedia]: 'Call could not be set up',
  [CAUSE.webrtc]: 'Call could not be set up',
  [CAUSE.authentication]: 'Not allowed to call this number',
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
 * Why a placed call (or a transfer's new call) failed: `status` is the final
 * answer's SIP status (0 or absent when there was none), `cause` the
 * library's cause, `mediaError` the web view's error name when the
 * microphone could not be opened.
 */
export function callFailureText({ status, cause, mediaError } = {}) {
  const device = deviceErrorText(mediaError);
  if (device) return device;
  const code = statusNumber(status);
  if (code) {
    const row = STATUS_TEXTS.find(([codes]) => codes.includes(code));
    if (row) return row[1];
    if (code >= 500 && code <= 599) return 'Service unavailable';
  }
  if (CAUSE_TEXTS[cause]) return CAUSE_TEXTS[cause];
  // The library refused media access without the web view's reason.
  if (cause === CAUSE.userDeniedMedia) return ERROR_TEXTS['microphone-blocked'];
  return code ? `Call failed (${code})` : 'Call failed';
}

/**
 * Why an established call went down, or '' when it ended as calls do (a
 * BYE from either side, a transfer).
 */
export function dropText({ cause } = {}) {
  if (cause === CAUSE.connection || cause === CAUSE.requestTimeout) return 'No connection to the server';
  if (cause === CAUSE.rtpTimeout) return 'The audio connection was lost';
  // The far end (or the server) no longer knows the call its refresh named.
  if (cause === CAUSE.dialogError) return 'The call could not be restored';
  return '';
}

/** Whether a placed call ended because the user gave it up. */
export const cancelledByUser = ({ cause, originator } = {}) => cause === CAUSE.canceled && originator === 'local';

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
