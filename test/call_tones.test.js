// When the call tones play: the ringtone while a call rings, the ringback
// while a placed call rings without media of its own and nobody talks, and
// the busy tone once for each busy outcome.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createCalls } from '../ui/js/calls/calls.js';
import { watchCallTones } from '../ui/js/calls/call-tones.js';

function player(name, heard) {
  let on = false;
  return {
    start() { if (!on) heard.push(`${name} on`); on = true; },
    stop() { if (on) heard.push(`${name} off`); on = false; },
  };
}

test('each tone follows the calls', async () => {
  const heard = [];
  let placed = 0;
  const engine = { call: async () => `out${++placed}`, hangup: async () => {} };
  const calls = createCalls({ engine, log: () => {}, timers: { set: () => null, clear: () => {} } });
  const [ringtone, ringback, busy] = ['ringtone', 'ringback', 'busy'].map((name) => player(name, heard));
  watchCallTones({ calls, ringtone, ringback, busy });
  const report = (state, id, extra = {}) => calls.report({ state, call_id: id, remote: id, ...extra });

  report('incoming', 'in', { direction: 'in' });
  await calls.decline('in');
  report('error', 'in');
  await calls.place('sip:2@d', '2');
  report('outgoing_ringing', 'out1', { direction: 'out', status: 180 });
  report('outgoing_ringing', 'out1', { direction: 'out', status: 183, early_media: true });
  report('error', 'out1', { status: 486 });
  report('incoming', 'in2', { direction: 'in' }); // the outcome is shown: its busy tone plays once
  await calls.place('sip:2@d', '2');
  report('error', 'out2', { direction: 'out', status: 486 });
  assert.deepEqual(heard, [
    'ringtone on', 'ringtone off', // declined
    'ringback on', 'ringback off', // the callee's own early media instead
    'busy on', // busy: the busy tone sounds once
    'ringtone on', 'busy off', // a new call clears the outcome
    'busy on', // the next busy callee
  ]);
});
