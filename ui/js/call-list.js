// The page's one call list (js/calls.js), over the facade's call operations
// (js/bridge.js, made before this module runs); each call it ends is written
// to the call history.  With it, the watcher that answers its ringing calls
// by itself when the user asked for it (js/auto-answer.js).

import { createCalls } from './calls.js';
import { callHistory } from './call-history.js';
import { watchAutoAnswer } from './auto-answer.js';
import { availability } from './availability.js';

export const calls = createCalls({ engine: ZX, log: callHistory.log });

export const autoAnswer = watchAutoAnswer({ calls, availability });
