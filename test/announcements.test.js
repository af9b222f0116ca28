// What the screen reader is told: each call event, registration change and
// message on screen once, failures in the words the call screen shows
// (js/common/failure-texts.js), and a refused announcement never thrown into the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createCalls } from '../ui/js/calls/calls.js';
import { createAccount } from '../ui/js/account/account.js';
import { callFailureText, dropText } from '../ui/js/common/failure-texts.js';
import { watchAnnouncements, pageVoice, MAX_SPOKEN } from '../ui/js/desktop/announcements.js';

// The address book knows 1002 as Alice.
const contacts = {
  who: (number, display) =>
    (number === '1002' ? { name: 'Alice', number: '1002' } : { name: display || number, number: '' }),
};

function rig() {
  const said = [];
  let placed = 0;
  const engine = { call: async () => `out${++placed}`, hangup: async () => {}, accept: async () => {} };
  const calls = createCalls({ engine, log: () => {}, timers: { set: () => null, clear: () => {} } });
  const account = createAccount({ facade: {}, notify: () => {} });
  const announcements = watchAnnouncements({
    calls, account, contacts, say: (text, urgent) => said.push(urgent ? `! ${text}` : text),
  });
  const report = (state, id, extra = {}) => calls.report({ state, call_id: id, remote: id, ...extra });
  return { said, calls, account, announcements, report };
}

test('a call from ringing to its end: each change said once, repeated reports say nothing', async () => {
  const { said, calls, report } = rig();
  report('incoming', '1002', { direction: 'in', remote_display: 'A. Smith' });
  report('incoming', '1002', { direction: 'in' });
  report('incoming', '1003', { direction: 'in', remote_display: 'Bob' });
  await calls.accept('1002');
  report('running', '1002');
  report('running', '1002');
  report('running', '1002', { held: true });
  report('running', '1002', { held: true });
  report('running', '1002', { held: false, muted: true });
  report('running', '1002', { muted: false });
  report('released', '1003'); // the other caller gave up while ringing
  report('released', '1002');
  report('released', '1002');
  assert.deepEqual(said, [
    '! Incoming call from Alice, 1002',
    '! Incoming call from Bob',
    'Connected',
    'On hold',
    'Resumed', 'Muted',
    'Unmuted',
    'Call ended',
  ]);
});

test('a failed or dropped call is told in the call screen\'s words; a call the user cancelled is not', async () => {
  // how the call ends -> what is said
  const cases = [
    [{ status: 486 }, `! ${callFailureText({ status: 486 })}`],
    [{ status: 404 }, `! ${callFailureText({ status: 404 })}`],
    [{ status: 503 }, `! ${callFailureText({ status: 503 })}`],
    [{ cause: 'Connection Error' }, `! ${callFailureText({ cause: 'Connection Error' })}`],
    [{ cause: 'Canceled', originator: 'local' }, null],
  ];
  for (const [end, expected] of cases) {
    const { said, calls, report } = rig();
    await calls.place('sip:2@d', '2');
    report('outgoing_ringing', 'out1', { direction: 'out', status: 180 });
    report('error', 'out1', { direction: 'out', ...end });
    assert.deepEqual(said, expected ? [expected] : [], JSON.stringify(end));
  }
  assert.equal(callFailureText({ status: 486 }), 'Busy', 'the words the screen shows');

  const { said, report } = rig();
  report('running', 'c1', { direction: 'out' });
  report('released', 'c1', { cause: 'RTP Timeout' });
  assert.deepEqual(said, ['Connected', `! Call dropped: ${dropText({ cause: 'RTP Timeout' })}`]);
});

test('the registration is told as the badge turns Registered or Offline, once per change', () => {
  const { said, account } = rig();
  const states = ['progress', 'ok', 'ok', 'progress', 'ok', 'disconnected', 'progress', 'ok', 'failed', 'none', 'none'];
  for (const state of states) account.report({ state });
  assert.deepEqual(said, ['Registered', 'Offline', 'Registered', 'Offline']);
});

test('a message on screen is told with its sender, on one line and shortened; every text fits the host', () => {
  const { said, announcements } = rig();
  announcements.messageShown({ peer: '1002', text: 'See you\nat 5' });
  announcements.messageShown({ peer: '1004', text: 'x'.repeat(500) });
  announcements.messageShown({ peer: 'y'.repeat(400), text: 'hi' });
  assert.equal(said[0], 'Message from Alice: See you at 5');
  assert.equal(said[1], `Message from 1004: ${'x'.repeat(99)}\u2026`);
  assert.equal(said[2].length, MAX_SPOKEN);
  assert.ok(said[2].endsWith('\u2026'));
});

test('the page\'s voice writes the live region and asks the host; a refusal is logged, not thrown', async () => {
  const nodes = [];
  const document = {
    createElement: () => ({
      attributes: {}, style: {}, textContent: '', setAttribute(k, v) { this.attributes[k] = v; },
    }),
    body: { append: (node) => nodes.push(node) },
  };
  const asked = [];
  const answers = [() => Promise.reject('invalid args'), () => { throw new Error('no host'); }];
  const say = pageVoice({ document, announce: (text) => { asked.push(text); return answers.shift()(); } });
  const [polite, urgent] = nodes;
  assert.deepEqual([polite.attributes, urgent.attributes],
    [{ role: 'status', 'aria-live': 'polite' }, { role: 'alert', 'aria-live': 'assertive' }]);
  const warned = [];
  const warn = console.warn;
  console.warn = (...args) => warned.push(args.join(' '));
  try {
    say('Connected', false);
    say('Busy', true);
    await new Promise((resolve) => setImmediate(resolve));
  } finally {
    console.warn = warn;
  }
  assert.deepEqual([polite.textContent, urgent.textContent, asked], ['Connected', 'Busy', ['Connected', 'Busy']]);
  assert.equal(warned.length, 2);
});

test('a conference is told once with both names; hold and mute of its two calls are said once', async () => {
  const { said, report } = rig();
  report('running', '1002', { direction: 'in' });
  report('running', '1003', { direction: 'in', remote_display: 'Bob' });
  said.length = 0;
  for (const change of [{ conference: true }, { held: true }, { held: false, muted: true }]) {
    // The engine reports both calls; the page hears each report in turn.
    report('running', '1002', change);
    report('running', '1003', change);
  }
  assert.deepEqual(said, ['Conference with Alice and Bob', 'On hold', 'Resumed', 'Muted']);
});

test('a recording is told as it starts and stops, and why it could not be saved', () => {
  const listeners = [];
  let state = { recording: false, error: '' };
  const recorder = { state: () => state, subscribe: (listener) => listeners.push(listener) };
  const said = [];
  watchAnnouncements({
    calls: createCalls({ engine: {}, log: () => {}, timers: { set: () => null, clear: () => {} } }),
    account: createAccount({ facade: {}, notify: () => {} }),
    contacts, recorder, say: (text, urgent) => said.push(urgent ? `! ${text}` : text),
  });
  const steps = [
    { recording: true, error: '' }, { recording: true, error: '' }, { recording: false, error: '' },
    { recording: true, error: '' }, { recording: false, error: 'Cannot save the recording: No space left on device' },
  ];
  for (const step of steps) {
    state = step;
    listeners.forEach((listener) => listener());
  }
  assert.deepEqual(said, ['Recording', 'Recording stopped', 'Recording', 'Recording stopped',
    '! Cannot save the recording: No space left on device']);
});

test('a device that came or went during a call is told once, urgently', () => {
  const listeners = [];
  let notice = '';
  const devices = { notice: () => notice, subscribe: (listener) => listeners.push(listener) };
  const said = [];
  watchAnnouncements({
    calls: createCalls({ engine: {}, log: () => {}, timers: { set: () => null, clear: () => {} } }),
    account: createAccount({ facade: {}, notify: () => {} }),
    contacts, devices, say: (text, urgent) => said.push(urgent ? `! ${text}` : text),
  });
  for (const step of ['Microphone disconnected: using Built-in Audio', 'Microphone disconnected: using Built-in Audio',
    '', 'Headset connected: using USB_Headset']) {
    notice = step;
    listeners.forEach((listener) => listener());
  }
  assert.deepEqual(said, ['! Microphone disconnected: using Built-in Audio', '! Headset connected: using USB_Headset']);
});
