// The words for what went wrong: every row of the table a user can meet,
// from the SIP status, the library's cause or the web view's device error.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  callFailure, callFailureText, dropText, deviceErrorText, transferFailureText, registrationFailureLine,
  credentialsRefused,
} from '../ui/js/common/failure-texts.js';

test('a placed call that failed', () => {
  const cases = [
    [{ status: 486, cause: 'Busy' }, 'Busy'],
    [{ status: 600 }, 'Busy'],
    [{ status: 603, cause: 'Rejected' }, 'Declined'],
    [{ status: 607 }, 'Declined'],
    [{ status: 608 }, 'Declined'],
    [{ status: 404, cause: 'Not Found' }, 'Number not found'],
    [{ status: 484 }, 'Number not found'],
    [{ status: 604 }, 'Number not found'],
    [{ status: 480, cause: 'Unavailable' }, 'Unavailable'],
    [{ status: 410 }, 'Unavailable'],
    [{ status: 408, cause: 'Unavailable' }, 'No answer'],
    [{ cause: 'Request Timeout' }, 'No answer'],
    [{ cause: 'No Answer' }, 'No answer'],
    [{ status: 488, cause: 'Incompatible SDP' }, 'Call could not be set up'],
    [{ status: 606 }, 'Call could not be set up'],
    [{ cause: 'Bad Media Description' }, 'Call could not be set up'],
    [{ cause: 'WebRTC Error' }, 'Call could not be set up'],
    [{ status: 401 }, 'Not allowed to call this number'],
    [{ status: 403, cause: 'Rejected' }, 'Not allowed to call this number'],
    [{ status: 407 }, 'Not allowed to call this number'],
    [{ status: 500 }, 'Service unavailable'],
    [{ status: 503 }, 'Service unavailable'],
    [{ cause: 'Connection Error' }, 'No connection to the server'],
    [{ mediaError: 'NotFoundError' }, 'No microphone found'],
    [{ mediaError: 'NotAllowedError' }, 'Microphone access is blocked'],
    [{ mediaError: 'SecurityError' }, 'Microphone access is blocked'],
    [{ mediaError: 'NotReadableError' }, 'The microphone is in use by another program'],
    [{ mediaError: 'AbortError' }, 'The microphone is in use by another program'],
    [{ cause: 'User Denied Media Access' }, 'Microphone access is blocked'],
    [{ status: 499, cause: 'SIP Failure Code' }, 'Call failed (499)'],
    [{ status: 302, cause: 'Redirected' }, 'Call failed (302)'],
    [{ cause: 'Internal Error' }, 'Call failed'],
    [{ mediaError: 'TypeError' }, 'Call failed'],
    [{}, 'Call failed'],
    [{ status: 'nonsense' }, 'Call failed'],
  ];
  for (const [failure, text] of cases) assert.equal(callFailureText(failure), text, JSON.stringify(failure));
});

test('a failed call also answers a code, which the rules read instead of its words', () => {
  const cases = [
    [{ status: 486 }, 'busy'],
    [{ status: 600, cause: 'Busy' }, 'busy'],
    [{ status: 603 }, 'declined'],
    [{ status: 503 }, 'service-unavailable'],
    [{ cause: 'Connection Error' }, 'no-connection'],
    [{ mediaError: 'NotAllowedError' }, 'microphone-blocked'],
    [{ status: 499 }, 'call-failed'],
    [{}, 'call-failed'],
  ];
  for (const [failure, code] of cases) {
    assert.deepEqual(callFailure(failure), { code, text: callFailureText(failure) }, JSON.stringify(failure));
  }
});

test('an established call that went down, or ended as calls do', () => {
  const cases = [
    [{ cause: 'Connection Error' }, 'No connection to the server'],
    [{ cause: 'Request Timeout' }, 'No connection to the server'],
    [{ cause: 'RTP Timeout' }, 'The audio connection was lost'],
    [{ cause: 'Dialog Error' }, 'The call could not be restored'],
    [{ cause: 'No Audio Path' }, 'No audio path: the network blocks calls'],
    [{ cause: 'Terminated' }, ''],
    [{ cause: 'Canceled' }, ''],
    [{}, ''],
  ];
  for (const [end, text] of cases) assert.equal(dropText(end), text, JSON.stringify(end));
});

test('devices and transfers use the same words', () => {
  assert.equal(deviceErrorText('NotFoundError', 'camera'), 'No camera found');
  assert.equal(deviceErrorText('NotAllowedError', 'camera'), 'Camera access is blocked');
  assert.equal(deviceErrorText('NotReadableError', 'camera'), 'The camera is in use by another program');
  assert.equal(deviceErrorText('SomethingElse', 'camera'), '');
  assert.equal(transferFailureText({ status: 486 }), 'Transfer failed: Busy');
  assert.equal(transferFailureText({ status: 603 }), 'Transfer failed: Declined');
  assert.equal(transferFailureText({}), 'Transfer failed: Call failed');
});

test('which sign-in failure it was', () => {
  const cases = [
    [{ status: 403, reason: 'Forbidden', cause: 'Rejected' }, 'Wrong extension or password', true],
    [{ status: 401, cause: 'Authentication Error' }, 'Wrong extension or password', true],
    [{ cause: 'Authentication Error' }, 'Wrong extension or password', true],
    [{ cause: 'Connection Error' }, 'Cannot reach pbx.example.com', false],
    [{ cause: 'Request Timeout' }, 'Cannot reach pbx.example.com', false],
    [{ status: 503, reason: 'Service Unavailable', cause: 'SIP Failure Code' }, '503 Service Unavailable', false],
    [{ status: 500 }, 'Server answered 500', false],
    [{ cause: 'Internal Error' }, 'Internal Error', false],
    [{}, '', false],
  ];
  for (const [failure, line, refused] of cases) {
    assert.equal(registrationFailureLine(failure, 'pbx.example.com'), line, JSON.stringify(failure));
    assert.equal(credentialsRefused(failure), refused, JSON.stringify(failure));
  }
});
