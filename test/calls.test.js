// The page's call list: which call is in front and which screen the calls
// need, in any order of calls arriving, being declined, accepted, held,
// swapped, consulted and hung up by either side; and each call logged once,
// when it ends, with its own direction and connected seconds.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createCalls } from '../ui/js/calls.js';

// A phone line behind a stand-in engine that reports facts the way the real
// one does: by call id, each with the call's direction, held and muted state
// and the call it consults for.  The clock is ours.
function line() {
  let clock = 0;
  const rows = [];
  const ops = [];
  const live = new Map(); // id -> { remote, direction, held, muted, consultOf }
  let calls;

  function fact(id, state) {
    const c = live.get(id);
    const announced = calls.report({
      type: 'CallState', state, call_id: id, remote: c.remote, remote_display: c.remote.toUpperCase(),
      direction: c.direction, held: c.held, muted: c.muted, consult_of: c.consultOf || '',
    });
    if (state === 'released' || state === 'error') live.delete(id);
    return announced;
  }

  const engine = {
    async accept(id) { ops.push(['accept', id]); fact(id, 'incoming'); fact(id, 'running'); },
    async hangup(id) { ops.push(['hangup', id]); fact(id, live.get(id).connected ? 'released' : 'error'); },
    async hold(id) { ops.push(['hold', id]); live.get(id).held = true; fact(id, 'paused'); },
    async resume(id) { ops.push(['resume', id]); live.get(id).held = false; fact(id, 'running'); },
    async setMuted(muted, id) { ops.push(['mute', id, muted]); live.get(id).muted = muted; fact(id, 'idle'); },
    async sendDtmf(digit, id) { ops.push(['dtmf', id, digit]); },
    async transfer(target, id) { ops.push(['transfer', id, target]); },
    async startConsult(target, heldId) {
      ops.push(['consult', heldId, target]);
      await engine.hold(heldId);
      place(target, target, { consultOf: heldId });
    },
    async completeAttendedTransfer(legId) { ops.push(['complete', legId]); },
    async cancelConsult(legId) {
      ops.push(['cancel', legId]);
      const held = live.get(legId).consultOf;
      live.get(legId).consultOf = null;
      fact(legId, live.get(legId).connected ? 'released' : 'error');
      if (live.has(held)) await engine.resume(held);
    },
    async toggleVideo() { return true; },
  };

  function place(id, remote, { consultOf = null } = {}) {
    live.set(id, { remote, direction: 'out', held: false, muted: false, consultOf });
    fact(id, 'outgoing_init');
    fact(id, 'outgoing_ringing');
  }

  calls = createCalls({ engine, log: (remote, seconds, direction) => rows.push([remote, seconds, direction]), now: () => clock });

  return {
    calls, rows, ops,
    tick(seconds) { clock += seconds * 1000; },
    // Facts from the far side.
    ring(id, remote = id) {
      live.set(id, { remote, direction: 'in', held: false, muted: false });
      return fact(id, 'incoming');
    },
    dial(id, remote = id) { place(id, remote); },
    answered(id) { live.get(id).connected = true; fact(id, 'running'); },
    hangsUp(id) { return fact(id, live.get(id).connected ? 'released' : 'error'); },
    busy(id, remote = id) {
      live.set(id, { remote, direction: 'in', held: false, muted: false });
      return fact(id, 'busy');
    },
    // What the user sees.
    view() {
      const front = calls.front();
      return {
        screen: calls.screen(),
        front: front ? `${front.id}${front.held ? ' held' : ''}${front.muted ? ' muted' : ''}` : null,
        others: calls.others().map((r) => `${r.id}${r.held ? ' held' : ''}`),
        waiting: calls.waiting() ? calls.waiting().id : null,
        ringing: calls.ringing(),
      };
    },
  };
}

// No established call without a screen that shows it and can end it, and
// the microphone on the call in front only.
function assertSound(calls, step) {
  const established = calls.list().filter((r) => r.state === 'connected');
  if (!established.length) return;
  assert.ok(['call', 'incoming'].includes(calls.screen()), `${step}: screen ${calls.screen()}`);
  const front = calls.front();
  assert.equal(front && front.state, 'connected', `${step}: an established call is in front`);
  const reachable = [front, ...calls.others()].map((r) => r.id);
  for (const r of established) assert.ok(reachable.includes(r.id), `${step}: ${r.id} is shown`);
  const talking = established.filter((r) => !r.held);
  assert.ok(talking.length <= 1 && (!talking.length || talking[0].id === front.id), `${step}: only the call in front talks`);
}

// Runs steps against a line, checking the invariant after each one.
async function run(steps) {
  const l = line();
  for (const [i, step] of steps.entries()) {
    await step(l);
    assertSound(l.calls, `step ${i + 1}`);
  }
  return l;
}

describe('call waiting', () => {
  test('decline: the call in progress stays in front, untouched', async () => {
    let seen;
    const l = await run([
      (l) => l.ring('a'), (l) => l.calls.accept('a'), (l) => l.tick(10),
      (l) => l.ring('b'),
      (l) => { seen = l.view(); },
      (l) => l.calls.decline(), (l) => l.tick(5),
      (l) => l.calls.hangup(),
    ]);
    assert.deepEqual(seen, { screen: 'incoming', front: 'a', others: [], waiting: 'b', ringing: true });
    assert.deepEqual(l.ops.filter(([op]) => op !== 'accept'), [['hangup', 'b'], ['hangup', 'a']]);
    assert.deepEqual(l.rows, [['b', 0, 'in'], ['a', 15, 'in']]);
    assert.equal(l.view().screen, null);
  });

  test('accept holds the call in progress; swap; hang up the front, the other is shown held', async () => {
    const views = [];
    const l = await run([
      (l) => l.dial('a'), (l) => l.answered('a'), (l) => l.tick(3),
      (l) => l.ring('b'), (l) => l.calls.accept(),
      (l) => views.push(l.view()), (l) => l.tick(4),
      (l) => l.calls.swap('b') /* already in front: nothing */, (l) => l.calls.swap('a'),
      (l) => views.push(l.view()),
      (l) => l.calls.swap('b'), (l) => l.tick(2), (l) => l.calls.hangup(),
      (l) => views.push(l.view()),
      (l) => l.calls.toggleHold(), (l) => views.push(l.view()), (l) => l.tick(1),
      (l) => l.hangsUp('a'),
    ]);
    assert.deepEqual(views, [
      { screen: 'call', front: 'b', others: ['a held'], waiting: null, ringing: false },
      { screen: 'call', front: 'a', others: ['b held'], waiting: null, ringing: false },
      { screen: 'call', front: 'a held', others: [], waiting: null, ringing: false },
      { screen: 'call', front: 'a', others: [], waiting: null, ringing: false },
    ]);
    // Accept put a on hold before answering b.
    assert.deepEqual(l.ops.slice(0, 2), [['hold', 'a'], ['accept', 'b']]);
    assert.deepEqual(l.rows, [['b', 6, 'in'], ['a', 10, 'out']]);
  });

  test('a third call is busy: logged at once as declined, nothing rings or moves', async () => {
    for (const setup of [
      [(l) => l.ring('a'), (l) => l.calls.accept(), (l) => l.ring('b')],
      [(l) => l.ring('a'), (l) => l.calls.accept(), (l) => l.ring('b'), (l) => l.calls.accept()],
    ]) {
      let before;
      let announced;
      const l = await run([
        ...setup,
        (l) => { before = l.view(); },
        (l) => { announced = l.busy('c'); },
      ]);
      assert.deepEqual(l.view(), before);
      assert.deepEqual(l.rows, [['c', 0, 'in']]);
      assert.equal(announced.state, 'released');
    }
  });

  test('the waiting caller gives up: the call in progress is left as it was', async () => {
    const l = await run([
      (l) => l.dial('a'), (l) => l.answered('a'), (l) => l.calls.toggleMute(),
      (l) => l.ring('b'), (l) => l.tick(2), (l) => l.hangsUp('b'),
    ]);
    assert.deepEqual(l.view(), { screen: 'call', front: 'a muted', others: [], waiting: null, ringing: false });
    assert.deepEqual(l.rows, [['b', 0, 'in']]);
    assert.ok(!l.ops.some(([op, id]) => op === 'hold' && id === 'a'));
  });

  test('the answer being set up neither rings again nor counts as a second call', async () => {
    const l = line();
    assert.equal(l.ring('a').state, 'incoming');
    await l.calls.accept('a');
    assert.equal(l.calls.report({ state: 'incoming', call_id: 'a', remote: 'a', direction: 'in' }), null);
    assert.equal(l.view().ringing, false);
    assert.equal(l.calls.list().length, 1);
  });
});

describe('consultation', () => {
  const consulted = [
    (l) => l.dial('a'), (l) => l.answered('a'), (l) => l.tick(2),
    (l) => l.calls.startConsult('c'), (l) => l.answered('c'), (l) => l.tick(3),
  ];

  test('mute belongs to the call: muted, consult, cancel: back muted', async () => {
    const l = await run([
      (l) => l.dial('a'), (l) => l.answered('a'), (l) => l.calls.toggleMute(),
      (l) => l.calls.startConsult('c'), (l) => l.answered('c'),
      (l) => assert.deepEqual(l.view().front, 'c'),
      (l) => l.calls.cancelConsult(),
    ]);
    assert.deepEqual(l.view(), { screen: 'call', front: 'a muted', others: [], waiting: null, ringing: false });
    assert.ok(!l.ops.some(([op, , muted]) => op === 'mute' && muted === false), 'never unmuted');
  });

  test('the consulted party hangs up: the held call stays held, shown, until resumed', async () => {
    const l = await run([...consulted, (l) => l.hangsUp('c')]);
    assert.deepEqual(l.view(), { screen: 'call', front: 'a held', others: [], waiting: null, ringing: false });
    assert.equal(l.calls.consult(), null);
    assert.deepEqual(l.rows, [['c', 3, 'out']]);
  });

  test('the held call ends during the consultation: the leg is an ordinary call', async () => {
    const l = await run([...consulted, (l) => l.hangsUp('a')]);
    assert.deepEqual(l.view(), { screen: 'call', front: 'c', others: [], waiting: null, ringing: false });
    assert.equal(l.calls.consult(), null);
    await assert.rejects(l.calls.completeConsult(), (e) => e === 'no consult in progress');
  });

  test('the consult leg is placed from the call screen: it keeps that screen while it rings', async () => {
    const l = await run([
      (l) => l.dial('a'), (l) => l.answered('a'), (l) => l.calls.startConsult('c'),
      (l) => assert.equal(l.calls.consult().leg.id, 'c'),
      (l) => l.hangsUp('a'),
    ]);
    assert.equal(l.view().screen, 'call');
    assert.equal(l.view().front, 'c');
    await l.calls.hangup();
    assert.equal(l.view().screen, null);
    assert.deepEqual(l.rows, [['a', 0, 'out']], 'the unanswered leg is not logged');
  });

  test('complete names the leg; both calls are logged as they end', async () => {
    const l = await run([...consulted, (l) => l.calls.completeConsult(), (l) => l.hangsUp('c'), (l) => l.tick(1), (l) => l.hangsUp('a')]);
    assert.deepEqual(l.ops.find(([op]) => op === 'complete'), ['complete', 'c']);
    assert.deepEqual(l.rows, [['c', 3, 'out'], ['a', 6, 'out']]);
  });
});

describe('logging', () => {
  test('once, at the real end, with its own direction and seconds', async () => {
    const cases = [
      ['answered incoming', (l) => { l.ring('x'); return l.calls.accept('x'); }, 7, [['x', 7, 'in']]],
      ['missed incoming', (l) => l.ring('x'), 7, [['x', 0, 'in']]],
      ['answered outgoing', (l) => { l.dial('x'); l.answered('x'); }, 7, [['x', 7, 'out']]],
      ['unanswered outgoing', (l) => l.dial('x'), 7, []],
    ];
    for (const [name, setup, seconds, expected] of cases) {
      const l = line();
      await setup(l);
      l.tick(seconds);
      assert.deepEqual(l.rows, [], `${name}: nothing before the end`);
      l.hangsUp('x');
      // Late or repeated facts of an ended call change nothing.
      for (const state of ['released', 'error', 'running', 'incoming']) l.calls.report({ state, call_id: 'x', remote: 'x' });
      assert.deepEqual(l.rows, expected, name);
      assert.deepEqual(l.calls.list(), [], name);
    }
  });

  test('a failing history write loses the row, never the call list', () => {
    for (const log of [() => { throw new Error('down'); }, () => Promise.reject(new Error('down'))]) {
      const calls = createCalls({ engine: {}, log, now: () => 0 });
      calls.report({ state: 'incoming', call_id: 'x', remote: 'x', direction: 'in' });
      assert.deepEqual(calls.report({ state: 'error', call_id: 'x' }), { state: 'released', remote: 'x', id: 'x' });
      assert.equal(calls.screen(), null);
    }
  });

  test('a release of no known call is announced with an empty remote', () => {
    const calls = createCalls({ engine: {}, log: () => assert.fail('logged'), now: () => 0 });
    assert.deepEqual(calls.report({ state: 'released', remote: 'ghost' }), { state: 'released', remote: '', id: '' });
  });
});
