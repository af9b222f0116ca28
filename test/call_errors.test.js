// What a refused call action rejects with: the engine's own texts and the
// web view's device errors read as codes in one place, and the words each
// code says.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CallError, callError } from '../ui/js/calls/call-errors.js';
import { errorText } from '../ui/js/common/failure-texts.js';

const webViewError = (name) => Object.assign(new Error(`${name} from the web view`), { name });

test('the engine says it, the page codes it, the user reads the words', () => {
  const cases = [
    ['not registered', {}, 'not-registered', 'No connection to the server'],
    ['no active call', {}, 'no-active-call', 'No call in progress'],
    ['no consult in progress', {}, 'no-consult', 'No consultation in progress'],
    [webViewError('NotFoundError'), {}, 'no-microphone', 'No microphone found'],
    [webViewError('OverconstrainedError'), {}, 'no-microphone', 'No microphone found'],
    [webViewError('NotAllowedError'), {}, 'microphone-blocked', 'Microphone access is blocked'],
    [webViewError('NotReadableError'), {}, 'microphone-busy', 'The microphone is in use by another program'],
    [webViewError('NotFoundError'), { device: 'camera' }, 'no-camera', 'No camera found'],
    [webViewError('SecurityError'), { device: 'camera' }, 'camera-blocked', 'Camera access is blocked'],
    [webViewError('AbortError'), { device: 'camera' }, 'camera-busy', 'The camera is in use by another program'],
    [webViewError('TypeError'), {}, 'call-failed', 'Call failed'],
    ['Not Registered', {}, 'call-failed', 'Call failed'], // only the engine's exact text
    [undefined, { otherwise: 'answer-failed' }, 'answer-failed', 'Call could not be answered'],
    [webViewError('TypeError'), { device: 'camera', otherwise: 'video-failed' }, 'video-failed',
      'Video could not be started'],
  ];
  for (const [rejection, how, code, words] of cases) {
    const error = callError(rejection, how);
    assert.ok(error instanceof CallError, String(rejection));
    assert.deepEqual([error.code, errorText(error.code)], [code, words], String(rejection));
    assert.equal(error.cause, rejection, 'what the engine said is kept');
  }
  const own = new CallError('no-incoming-call');
  assert.equal(callError(own), own, 'a CallError stays as it is');
  assert.equal(errorText('no-incoming-call'), 'No incoming call');
  assert.equal(errorText('no such code'), 'Call failed');
});
