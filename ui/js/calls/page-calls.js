// The page's one call list (js/calls/calls.js), over the facade's call
// operations (js/bridge.js); each call it ends is written to the call
// history, with its recording's file name.  With it, the watcher that answers
// its ringing calls by itself when the user asked for it
// (js/calls/auto-answer.js), and the recorder of its calls
// (js/recording/recorder.js).

import { ZX } from '../bridge.js';
import { createCalls } from './calls.js';
import { callHistory } from './call-history.js';
import { watchAutoAnswer } from './auto-answer.js';
import { availability } from './availability.js';
import { createRecorder } from '../recording/recorder.js';
import { recordingSettings } from '../recording/recording-settings.js';

export const calls = createCalls({
  engine: ZX,
  log: (remote, seconds, direction, quality, relayed) =>
    callHistory.log(remote, seconds, direction, quality, recorder.takeName(remote), relayed),
});

export const autoAnswer = watchAutoAnswer({ calls, availability });

// A chunk of the recording as base64, for the host.
function encode(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).slice(String(reader.result).indexOf(',') + 1));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

export const recorder = createRecorder({
  facade: ZX,
  calls,
  MediaRecorder: window.MediaRecorder,
  encode,
  now: () => Date.now(),
  settings: recordingSettings,
});
