// The page's side of the desktop's attention: the host hears when each
// incoming call starts and stops ringing, and whether its caller gave up;
// a notification's Accept and Decline act on the call they name.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createCalls } from '../ui/js/calls/calls.js';
import { watchAttention } from '../ui/js/desktop/attention.js';
import { createContacts } from '../ui/js/contacts/address-book.js';

// The host's answer to a lookup: 102 belongs to a contact.
const book = createContacts({
  request: async (name, { numbers }) => (numbers.includes('102') ? { 102: { id: 1, name: 'Ada Lovelace' } } : {}),
  listen: () => {},
});
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

function phone() {
  const told = [];
  const ops = [];
  let act = null;
  const report = (id, state) => calls.report({ type: 'CallState', state, call_id: id, remote: `10${id}`, remote_display: `<b>${id}</b>`, direction: 'in' });
  const engine = {
    async accept(id) { ops.push(['accept', id]); report(id, 'running'); },
    async hangup(id) { ops.push(['hangup', id]); report(id, 'error'); },
    async hold(id) { ops.push(['hold', id]); },
  };
  const calls = createCalls({ engine, log: () => {} });
  watchAttention({
    calls,
    attention: {
      callRinging: async (...args) => told.push(['ringing', ...args]),
      callStoppedRinging: async (...args) => told.push(['stopped', ...args]),
    },
    listen: (channel, handler) => { assert.equal(channel, 'attention://action'); act = (payload) => handler({ payload }); },
    open: () => {},
    contacts: book,
  });
  return { calls, told, ops, report, act: (payload) => act(payload) };
}

test('ringing and its end: answered, declined, given up, each told once, a contact by name', async () => {
  const p = phone();
  p.report('1', 'incoming');
  p.report('1', 'incoming'); // the library repeats it
  p.report('2', 'incoming');
  p.report('3', 'incoming');
  await p.calls.accept('1');
  await p.calls.decline('2');
  p.report('3', 'released'); // the caller gave up
  await settled();
  assert.deepEqual(p.told, [
    ['ringing', '1', '<b>1</b>', '101'],
    ['ringing', '2', 'Ada Lovelace', '102'],
    ['ringing', '3', '<b>3</b>', '103'],
    ['stopped', '1', false],
    ['stopped', '2', false],
    ['stopped', '3', true],
  ]);
});

test('Accept and Decline from a notification act on the call it names', async () => {
  const p = phone();
  p.report('1', 'incoming');
  p.report('2', 'incoming');
  await p.act({ action: 'decline', call: '2' });
  await p.act({ action: 'accept', call: '1' });
  await p.act({ action: 'no-such-action', call: '1' });
  await p.act({ action: 'constructor' });
  assert.deepEqual(p.ops, [['hangup', '2'], ['accept', '1']]);
  assert.equal(p.calls.front().id, '1');
});

test('the voicemail notice opens the dialpad, unless a call has the screen', () => {
  const opened = [];
  let act = null;
  const calls = createCalls({ engine: {}, log: () => {} });
  watchAttention({
    calls,
    attention: { callRinging: async () => {}, callStoppedRinging: async () => {} },
    listen: (channel, handler) => { act = (payload) => handler({ payload }); },
    open: (...args) => opened.push(args),
    contacts: book,
  });
  act({ action: 'show-dialpad' });
  calls.report({ type: 'CallState', state: 'incoming', call_id: '1', remote: '101', direction: 'in' });
  act({ action: 'show-dialpad' });
  assert.deepEqual(opened, [['dialpad']]);
});
