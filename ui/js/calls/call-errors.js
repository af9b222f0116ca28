// What went wrong with a call action, as a code: the call list rejects with
// a CallError whose `code` says what (the words for each code are in
// js/common/failure-texts.js).  The engine rejects with texts of its own (the
// ZXEngine API) or with the web view's error when a microphone or camera
// could not be opened; this module alone reads them.  Nothing here touches
// the document, so the rules run under node as well.

// The engine's rejection texts, each with its code.
const ENGINE_REJECTIONS = {
  'not registered': 'not-registered',
  'no active call': 'no-active-call',
  'no consult in progress': 'no-consult',
  'two calls are needed to merge': 'cannot-merge',
  'a call is not answered yet': 'cannot-merge',
  'already a conference': 'cannot-merge',
};

// A capture device that could not be opened, by the web view's error name.
const DEVICE_ERRORS = {
  NotFoundError: 'missing',
  DevicesNotFoundError: 'missing',
  OverconstrainedError: 'missing',
  NotAllowedError: 'blocked',
  PermissionDeniedError: 'blocked',
  SecurityError: 'blocked',
  NotReadableError: 'busy',
  TrackStartError: 'busy',
  AbortError: 'busy',
};

const DEVICE_CODES = {
  microphone: { missing: 'no-microphone', blocked: 'microphone-blocked', busy: 'microphone-busy' },
  camera: { missing: 'no-camera', blocked: 'camera-blocked', busy: 'camera-busy' },
};

/** The code of a device error by the web view's error name, or '' for an error of another kind. */
export function deviceErrorCode(errorName, device = 'microphone') {
  const kind = DEVICE_ERRORS[String(errorName || '')];
  return kind ? DEVICE_CODES[device][kind] : '';
}

export class CallError extends Error {
  /** `code` says what went wrong; `cause` is what the engine rejected with, if anything. */
  constructor(code, cause) {
    super(code, cause === undefined ? undefined : { cause });
    this.name = 'CallError';
    this.code = code;
  }
}

/**
 * The CallError for what the engine rejected with: one of its own texts, a
 * `device` that could not be opened ("microphone" or "camera"), else the
 * code `otherwise`.
 */
export function callError(rejection, { device = 'microphone', otherwise = 'call-failed' } = {}) {
  if (rejection instanceof CallError) return rejection;
  if (typeof rejection === 'string' && Object.hasOwn(ENGINE_REJECTIONS, rejection)) {
    return new CallError(ENGINE_REJECTIONS[rejection], rejection);
  }
  return new CallError(deviceErrorCode(rejection && rejection.name, device) || otherwise, rejection);
}
