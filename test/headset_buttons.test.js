// The page's side of the headset's buttons: the host hears which call rings
// and which is in front, once per change; a press's action acts on the call
// it names, through the call list, and on no other.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createCalls } from '../ui/js/calls/calls.js';
import { watchHeadset, createHeadsetList, headsetLine, NO_HEADSET } from '../ui/js/desktop/headset-buttons.js';

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

function phone() {
  const told = [];
  const ops = [];
  let act = null;
  const report = (id, state, more = {}) =>
    calls.report({ type: 'CallState', state, call_id: id, remote: `10${id}`, direction: 'in', ...more });
  const engine = {
    async accept(id) { ops.push(['accept', id]); report(id, 'running'); },
    async hangup(id) { ops.push(['hangup', id]); report(id, 'error'); },
    async hold(id) { ops.push(['hold', id]); },
    async resume(id) { ops.push(['resume', id]); },
    async setMuted(muted, id) { ops.push(['mute', muted, id]); report(id, 'running', { muted }); },
  };
  const calls = createCalls({ engine, log: () => {} });
  watchHeadset({
    calls,
    headset: { calls: async (...args) => told.push(args) },
    listen: (channel, handler) => {
      assert.equal(channel, 'headset://action');
      act = (payload) => handler({ payload });
    },
  });
  return { calls, told, ops, report, act: async (payload) => { act(payload); await settled(); } };
}

test('the host hears the ringing call and the one in front, once per change', async () => {
  const p = phone();
  p.report('1', 'incoming');
  p.report('1', 'incoming'); // the library repeats it
  await p.calls.accept('1');
  p.report('2', 'incoming'); // a second call while the first is up
  await p.calls.decline('2');
  p.report('1', 'released');
  assert.deepEqual(p.told, [
    ['1', '', false],
    ['', '1', false], // being answered, then up: the same for the host
    ['2', '1', false],
    ['', '1', false], // declined: it rings no more
    ['', '', false],
  ]);
});

test('each action acts on the call it names, and is dropped once that call moved on', async () => {
  const p = phone();
  p.report('1', 'incoming');
  await p.act({ action: 'accept', call: '9' }); // no such call
  await p.act({ action: 'mute', call: '1', on: true }); // nothing to mute yet
  await p.act({ action: 'accept', call: '1' });
  await p.act({ action: 'accept', call: '1' }); // answered already
  await p.act({ action: 'mute', call: '1', on: true });
  assert.equal(p.calls.front().muted, true);
  await p.act({ action: 'mute', call: '1', on: true }); // muted already
  await p.act({ action: 'hold', call: '1' });
  p.report('2', 'incoming');
  await p.act({ action: 'decline', call: '2' });
  await p.act({ action: 'decline', call: '2' }); // declined already
  await p.act({ action: 'hangup', call: '2' }); // never in front
  await p.act({ action: 'constructor', call: '1' });
  await p.act({ action: 'hangup', call: 1 }); // not an id the host sends
  await p.act({ action: 'hangup', call: '1' });
  assert.deepEqual(p.ops, [['accept', '1'], ['mute', true, '1'], ['hold', '1'], ['hangup', '2'], ['hangup', '1']]);
});

test('hanging up a call that rings or is being answered declines it', async () => {
  const p = phone();
  p.report('1', 'incoming');
  await p.act({ action: 'hangup', call: '1' });
  assert.deepEqual(p.ops, [['hangup', '1']]);
  assert.deepEqual(p.calls.list(), []);
});

test('the headsets found: asked for, kept up to date, each in words', async () => {
  let changed = null;
  const seen = [];
  const list = createHeadsetList({
    devices: async () => [{ name: 'Jabra EVOLVE 20', buttons: true }, { name: 42 }, null],
    listen: (channel, handler) => {
      assert.equal(channel, 'headset://devices');
      changed = (payload) => handler({ payload });
    },
  });
  list.subscribe((now) => seen.push(now.map(headsetLine)));
  await list.refresh();
  changed({ devices: [{ name: 'Desk <phone>', buttons: false }] });
  changed({});
  assert.deepEqual(seen, [
    ['Jabra EVOLVE 20 \u2014 buttons in use'],
    ['Desk <phone> \u2014 no access to its buttons'],
    [],
  ]);
  assert.equal(NO_HEADSET, 'No USB headset found');
});
