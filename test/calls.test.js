// The page's call list: which call is in front and which screen the calls
// need, in any order of calls arriving, being declined, accepted, held,
// swapped, consulted and hung up by either side; and each call logged once,
// when it ends, with its own direction and connected seconds and the grades
// of its quality; poor quality said once it lasted.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createCalls, OUTCOME_MS, NOTICE_MS } from '../ui/js/calls/calls.js';
import { CallError } from '../ui/js/calls/call-errors.js';
import { POOR_AFTER_MS, summarise } from '../ui/js/calls/call-quality.js';
import { fakeClock } from './support/fake-clock.js';

// A phone line behind a stand-in engine that reports facts the way the real
// one does: by call id, each with the call's direction, held and muted state
// and the call it consults for.  The clock and the timers are ours.
function line() {
  const rows = [];
  const grades = []; // the quality grades of each row
  const relayed = []; // whether each row's media went through a relay
  const ops = [];
  const live = new Map(); // id -> { remote, direction, held, muted, consultOf }
  const clock = fakeClock();
  let calls;
  let placed = 0;

  function fact(id, state, extra = {}) {
    const c = live.get(id);
    const announced = calls.report({
      type: 'CallState', state, call_id: id, remote: c.remote, remote_display: c.remote.toUpperCase(),
      direction: c.direction, held: c.held, muted: c.muted, consult_of: c.consultOf || '', conference: !!c.conference,
      ...extra,
    });
    if (state === 'released' || state === 'error') {
      live.delete(id);
      // The conference it was in is over: the other call goes on alone.
      for (const [other, o] of live) {
        if (c.conference && o.conference) fact(other, 'idle', { conference: (o.conference = false) });
      }
    }
    return announced;
  }
  // As the engine: hold, resume and mute of a conference's call act on both.
  const party = (id) => (live.get(id).conference ? [...live.keys()].filter((k) => live.get(k).conference) : [id]);

  const engine = {
    // What the next call() does: 'ok', or a rejection (the web view's error).
    refuse: null,
    async call(address) {
      ops.push(['call', address]);
      if (engine.refuse) throw engine.refuse;
      const id = `c${++placed}`;
      live.set(id, { remote: address, direction: 'out', held: false, muted: false });
      return id;
    },
    async accept(id) { ops.push(['accept', id]); fact(id, 'incoming'); fact(id, 'running'); },
    async hangup(id) {
      ops.push(['hangup', id]);
      const c = live.get(id);
      if (c.connected || c.direction === 'in') fact(id, c.connected ? 'released' : 'error');
      else fact(id, 'error', { cause: 'Canceled', originator: 'local' });
    },
    async hold(id) {
      ops.push(['hold', id]);
      for (const k of party(id)) fact(k, 'paused', { held: (live.get(k).held = true) });
    },
    async resume(id) {
      ops.push(['resume', id]);
      for (const k of party(id)) fact(k, 'running', { held: (live.get(k).held = false) });
    },
    async setMuted(muted, id) {
      ops.push(['mute', id, muted]);
      for (const k of party(id)) fact(k, 'idle', { muted: (live.get(k).muted = muted) });
    },
    async merge() {
      ops.push(['merge']);
      for (const [id, c] of live) {
        Object.assign(c, { conference: true, held: false, consultOf: null });
        fact(id, 'idle');
      }
    },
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
    async toggleVideo() {
      if (engine.refuse) throw engine.refuse;
      return true;
    },
  };

  function place(id, remote, { consultOf = null } = {}) {
    live.set(id, { remote, direction: 'out', held: false, muted: false, consultOf });
    fact(id, 'outgoing_init');
    fact(id, 'outgoing_ringing');
  }

  const log = (remote, seconds, direction, quality, viaRelay) => {
    rows.push([remote, seconds, direction]);
    grades.push(quality);
    relayed.push(viaRelay);
  };
  calls = createCalls({ engine, log, now: clock.now, timers: clock });

  return {
    calls, rows, grades, relayed, ops, engine,
    tick(seconds) {
      clock.advance(seconds * 1000);
    },
    // The engine's reports of a call placed through calls.place().
    progress(id, extra = {}) { return fact(id, 'outgoing_ringing', extra); },
    fails(id, extra) { return fact(id, 'error', extra); },
    drops(id, cause) { return fact(id, 'released', { cause, originator: 'local' }); },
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
  const merged = calls.conference().map((r) => r.id);
  const together = merged.includes(front.id) ? merged : [front.id];
  const reachable = [...together, ...calls.others().map((r) => r.id)];
  for (const r of established) assert.ok(reachable.includes(r.id), `${step}: ${r.id} is shown`);
  const talking = established.filter((r) => !r.held);
  assert.ok(talking.every((r) => together.includes(r.id)), `${step}: only the call in front (or its conference) talks`);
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
    await assert.rejects(l.calls.completeConsult(), (e) => e.code === 'no-consult');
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

describe('conference', () => {
  // a held, b in front, then merged.
  const merged = [
    (l) => l.dial('a'), (l) => l.answered('a'), (l) => l.tick(2),
    (l) => l.ring('b'), (l) => l.calls.accept(), (l) => l.tick(1),
    (l) => assert.equal(l.calls.mergeable(), true),
    (l) => l.calls.merge(),
  ];
  const shown = (l) => ({
    ...l.view(), conference: l.calls.conference().map((r) => r.id), mergeable: l.calls.mergeable(),
  });

  test('merged: both talk, shown together, no swap lines; hold and resume keep them together', async () => {
    const views = [];
    const l = await run([
      ...merged, (l) => views.push(shown(l)),
      (l) => l.calls.toggleHold(), (l) => views.push(shown(l)),
      (l) => l.calls.toggleHold(), (l) => views.push(shown(l)),
    ]);
    assert.deepEqual(views.map((v) => [v.front, v.others, v.conference, v.mergeable]), [
      ['b', [], ['a', 'b'], false], ['b held', [], ['a', 'b'], false], ['b', [], ['a', 'b'], false],
    ]);
    assert.deepEqual(l.ops.filter(([op]) => ['hold', 'resume'].includes(op)),
      [['hold', 'a'], ['hold', 'b'], ['resume', 'b']], 'resuming holds nothing of the conference first');
  });

  test('hang-up ends both; a party hung up alone leaves the other as an ordinary call', async () => {
    const l = await run([...merged, (l) => l.tick(4), (l) => l.calls.hangup()]);
    assert.deepEqual(l.ops.filter(([op]) => op === 'hangup'), [['hangup', 'a'], ['hangup', 'b']]);
    assert.deepEqual(l.rows, [['a', 7, 'out'], ['b', 5, 'in']]);
    assert.equal(l.view().screen, null);

    const one = await run([...merged, (l) => l.calls.hangupParty('b')]);
    assert.deepEqual(shown(one),
      { screen: 'call', front: 'a', others: [], waiting: null, ringing: false, conference: [], mergeable: false });
    assert.equal(one.calls.front().conference, false);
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

describe('placing a call', () => {
  // What the user sees of the placed call, or of its outcome.
  function view(l) {
    const front = l.calls.front();
    const outcome = l.calls.outcome();
    return {
      screen: l.calls.screen(),
      front: front ? (front.state === 'dialing' ? front.phase : front.state) : null,
      outcome: outcome ? `${outcome.text}${outcome.tone ? ` (${outcome.tone} tone)` : ''}` : null,
      ringback: l.calls.ringback(),
    };
  }

  test('on the call screen at once: calling, ringing, answered; one placed at a time', async () => {
    const l = line();
    const placing = l.calls.place('sip:9196@d', '9196');
    const seen = [view(l)];
    assert.equal(l.calls.front().remote, '9196');
    await placing;
    assert.equal(await l.calls.place('sip:9197@d', '9197'), false, 'a second press places nothing');
    l.progress('c1', { status: 100 });
    seen.push(view(l));
    l.progress('c1', { status: 180 });
    seen.push(view(l));
    l.answered('c1');
    seen.push(view(l));
    assert.deepEqual(seen, [
      { screen: 'call', front: 'calling', outcome: null, ringback: false },
      { screen: 'call', front: 'calling', outcome: null, ringback: false },
      { screen: 'call', front: 'ringing', outcome: null, ringback: true },
      { screen: 'call', front: 'connected', outcome: null, ringback: false },
    ]);
    assert.deepEqual(l.ops.filter(([op]) => op === 'call'), [['call', 'sip:9196@d']]);
  });

  test('early media plays instead of the ringback', async () => {
    const l = line();
    await l.calls.place('sip:9196@d', '9196');
    l.progress('c1', { status: 183, early_media: true });
    assert.deepEqual(view(l), { screen: 'call', front: 'ringing', outcome: null, ringback: false });
  });

  test('the first report may name the call before the engine answers', async () => {
    const l = line();
    const placing = l.calls.place('sip:9196@d', '9196');
    // The engine's id is c1: its report arrives first.
    l.engine.call = async (address) => {
      l.ops.push(['call', address]);
      return 'c1';
    };
    await placing.catch(() => {});
    assert.equal(l.calls.list().length, 1);
  });

  test('cancel: back to no screen, nothing said, nothing logged; also before the engine named the call', async () => {
    for (const early of [false, true]) {
      const l = line();
      const placing = l.calls.place('sip:9196@d', '9196');
      if (early) await l.calls.hangup();
      await placing;
      if (!early) {
        l.progress('c1', { status: 180 });
        await l.calls.hangup();
      }
      assert.deepEqual(view(l), { screen: null, front: null, outcome: null, ringback: false }, `early ${early}`);
      assert.deepEqual(l.ops.filter(([op]) => op === 'hangup'), [['hangup', 'c1']], `early ${early}: the call itself is ended`);
      // Its late reports change nothing.
      l.calls.report({ state: 'outgoing_ringing', call_id: 'c1', direction: 'out', remote: 'x' });
      assert.deepEqual(l.calls.list(), [], `early ${early}`);
      assert.deepEqual(l.rows, []);
    }
  });

  test('a failure shows why for a moment (busy with its tone), then no screen; a touch ends it sooner', async () => {
    const cases = [
      [{ status: 486, cause: 'Busy' }, 'Busy (busy tone)'],
      [{ status: 603, cause: 'Rejected' }, 'Declined'],
      [{ status: 404, cause: 'Not Found' }, 'Number not found'],
      [{ status: 480, cause: 'Unavailable' }, 'Unavailable'],
      [{ status: 500, cause: 'SIP Failure Code' }, 'Service unavailable'],
      [{ cause: 'Connection Error', originator: 'system' }, 'No connection to the server'],
    ];
    for (const [failure, text] of cases) {
      const l = line();
      await l.calls.place('sip:9196@d', '9196');
      l.progress('c1', { status: 180 });
      l.fails('c1', failure);
      assert.deepEqual(view(l), { screen: 'call', front: null, outcome: text, ringback: false }, text);
      l.tick(OUTCOME_MS / 1000 - 0.5);
      assert.equal(view(l).screen, 'call', text);
      l.tick(0.5);
      assert.deepEqual(view(l), { screen: null, front: null, outcome: null, ringback: false }, text);
      assert.deepEqual(l.rows, [], `${text}: not logged`);
    }
    const l = line();
    await l.calls.place('sip:9196@d', '9196');
    l.fails('c1', { status: 486 });
    l.calls.dismissOutcome();
    assert.equal(view(l).screen, null);
  });

  test('a call that cannot start says why and sends nothing more', async () => {
    const cases = [
      [Object.assign(new Error('Requested device not found'), { name: 'NotFoundError' }), 'No microphone found'],
      [Object.assign(new Error('Permission denied'), { name: 'NotAllowedError' }), 'Microphone access is blocked'],
      ['not registered', 'No connection to the server'],
    ];
    for (const [error, text] of cases) {
      const l = line();
      l.engine.refuse = error;
      await assert.rejects(l.calls.place('sip:9196@d', '9196'));
      assert.deepEqual(view(l), { screen: 'call', front: null, outcome: text, ringback: false });
      assert.equal(l.calls.outcome().remote, '9196');
      l.engine.refuse = null;
      // The next press places a new call at once.
      assert.equal(await l.calls.place('sip:9196@d', '9196'), true);
      assert.deepEqual(view(l).front, 'calling');
    }
  });

  test('an established call that breaks says so; a hang-up from either side does not', async () => {
    const cases = [
      [(l) => l.drops('c1', 'Connection Error'), 'Call dropped: No connection to the server'],
      [(l) => l.drops('c1', 'RTP Timeout'), 'Call dropped: The audio connection was lost'],
      [(l) => l.drops('c1', 'No Audio Path'), 'No audio path: the network blocks calls'],
      [(l) => l.hangsUp('c1'), null],
      [(l) => l.calls.hangup(), null],
    ];
    for (const [end, text] of cases) {
      const l = line();
      await l.calls.place('sip:9196@d', '9196');
      l.answered('c1');
      l.tick(5);
      await end(l);
      assert.equal(view(l).outcome, text);
      assert.deepEqual(l.rows, [['9196', 5, 'out']], 'logged once, as always');
    }
  });

  test('blind transfer: said while pending; a failure keeps the call and says why; success says "Transferred"', async () => {
    const l = line();
    await l.calls.place('sip:9196@d', '9196');
    l.answered('c1');
    await l.calls.transfer('1003');
    assert.deepEqual(l.calls.front().transfer, { target: '1003', state: 'pending' });
    l.calls.reportTransfer({ type: 'TransferState', call_id: 'c1', state: 'failed', status: 486 });
    assert.equal(l.calls.front().notice, 'Transfer failed: Busy');
    assert.equal(l.calls.front().state, 'connected');
    l.tick(NOTICE_MS / 1000);
    assert.equal(l.calls.front().notice, '');
    assert.equal(l.calls.front().transfer, null);

    await l.calls.transfer('1004');
    l.calls.reportTransfer({ type: 'TransferState', call_id: 'c1', state: 'done' });
    l.hangsUp('c1');
    assert.equal(view(l).outcome, 'Transferred');
  });

  test('accept without a microphone: still ringing, says why; decline still works', async () => {
    const l = line();
    l.ring('a');
    l.engine.accept = async (id) => {
      l.ops.push(['accept', id]);
      throw Object.assign(new Error('no device'), { name: 'NotFoundError' });
    };
    await assert.rejects(l.calls.accept('a'));
    assert.equal(l.calls.waiting().state, 'ringing');
    assert.equal(l.calls.waiting().notice, 'No microphone found');
    assert.equal(l.calls.ringing(), true);
    await l.calls.decline();
    assert.deepEqual(l.ops.slice(-1), [['hangup', 'a']]);
    assert.deepEqual(l.rows, [['a', 0, 'in']]);
  });

  test('video without a camera: the call says why and keeps no video', async () => {
    const l = line();
    await l.calls.place('sip:9196@d', '9196');
    l.answered('c1');
    l.engine.refuse = Object.assign(new Error('no camera'), { name: 'NotFoundError' });
    await assert.rejects(l.calls.toggleVideo());
    assert.equal(l.calls.front().notice, 'No camera found');
    assert.equal(l.calls.front().video, false);
  });

  test('a consult leg that fails: the reason for a while, the held call stays in front', async () => {
    const l = line();
    await l.calls.place('sip:9196@d', '9196');
    l.answered('c1');
    await l.calls.startConsult('1003');
    l.fails('1003', { status: 603, cause: 'Rejected' });
    assert.deepEqual(l.calls.consultFailure(), { target: '1003', text: 'Declined' });
    assert.equal(view(l).outcome, null);
    assert.equal(l.calls.front().id, 'c1');
    l.tick(NOTICE_MS / 1000);
    assert.equal(l.calls.consultFailure(), null);
  });
});

describe('what the list answers', () => {
  test('every answer is a frozen snapshot: writing to it throws, changes nothing, keeps what it saw', async () => {
    const l = line();
    l.dial('a');
    l.answered('a');
    await l.calls.transfer('1003');
    l.ring('b');
    const front = l.calls.front();
    const answers = [front, l.calls.waiting(), ...l.calls.list(), ...l.calls.others()];
    for (const answer of answers) {
      assert.throws(() => { answer.held = true; }, TypeError, answer.id);
      assert.throws(() => { answer.state = 'released'; }, TypeError, answer.id);
    }
    assert.throws(() => { front.transfer.state = 'done'; }, TypeError);
    assert.deepEqual(l.view(), { screen: 'incoming', front: 'a', others: [], waiting: 'b', ringing: true });
    assert.equal(l.calls.front().transfer.state, 'pending');

    await l.calls.toggleMute();
    assert.equal(front.muted, false, 'an earlier answer does not follow the call');
    assert.equal(l.calls.front().muted, true);

    await l.calls.decline('b');
    await l.calls.startConsult('c');
    const { leg, held } = l.calls.consult();
    assert.throws(() => { leg.consultOf = null; }, TypeError);
    assert.throws(() => { held.held = false; }, TypeError);
    assert.equal(l.calls.consult().leg.consultOf, 'a');

    l.fails('c', { status: 486 });
    assert.throws(() => { l.calls.consultFailure().text = ''; }, TypeError);
  });

  test('the placed call has a temporary id until the engine names it, by its answer or first report', async () => {
    for (const reportFirst of [false, true]) {
      const l = line();
      let answer;
      l.engine.call = (address) => {
        l.ops.push(['call', address]);
        return new Promise((resolve) => { answer = resolve; });
      };
      const placing = l.calls.place('sip:9196@d', '9196');
      const { id } = l.calls.front();
      assert.match(id, /^placing-\d+$/);
      if (reportFirst) {
        l.calls.report({ state: 'outgoing_init', call_id: 'c9', direction: 'out', remote: 'sip:9196@d' });
        assert.deepEqual(l.calls.list().map((r) => [r.id, r.remote]), [['c9', '9196']], 'the same call, named');
      }
      answer('c9');
      await placing;
      const listed = l.calls.list().map((r) => [r.id, r.remote, r.state]);
      assert.deepEqual(listed, [['c9', '9196', 'dialing']], `report first: ${reportFirst}`);
      l.calls.report({ state: 'running', call_id: 'c9', direction: 'out', remote: 'sip:9196@d' });
      assert.equal(l.calls.front().state, 'connected');
      const late = l.calls.report({ state: 'released', call_id: id, direction: 'out' });
      assert.equal(late.remote, '', 'the temporary id is gone');
    }
  });

  test('cancelled before it was named: no screen, its first report changes nothing, ended once named', async () => {
    const l = line();
    let answer;
    l.engine.call = () => new Promise((resolve) => { answer = resolve; });
    l.engine.hangup = async (id) => l.ops.push(['hangup', id]);
    const placing = l.calls.place('sip:9196@d', '9196');
    await l.calls.hangup();
    assert.equal(l.calls.screen(), null);
    const first = { state: 'outgoing_init', call_id: 'c9', direction: 'out', remote: 'sip:9196@d' };
    assert.equal(l.calls.report(first), null);
    assert.deepEqual([l.calls.list(), l.calls.screen()], [[], null]);
    answer('c9');
    await placing;
    assert.deepEqual(l.ops, [['hangup', 'c9']]);
    l.calls.report({ state: 'error', call_id: 'c9', direction: 'out', cause: 'Canceled', originator: 'local' });
    assert.deepEqual([l.calls.outcome(), l.rows], [null, []]);
  });

  test('a refused action rejects with a code; what the user must know is said in words', async () => {
    const refuse = (operation, rejection) => (l) => {
      l.engine[operation] = async () => { throw rejection; };
    };
    const nameError = (name) => Object.assign(new Error(name), { name });
    const connected = (l) => { l.dial('a'); l.answered('a'); };
    const cases = [
      ['place, not registered', refuse('call', 'not registered'), (l) => l.calls.place('sip:1@d'), 'not-registered'],
      ['accept, microphone busy', (l) => { l.ring('b'); refuse('accept', nameError('NotReadableError'))(l); },
        (l) => l.calls.accept('b'), 'microphone-busy',
        (l) => l.calls.waiting().notice, 'The microphone is in use by another program'],
      ['accept, nothing waits', () => {}, (l) => l.calls.accept(), 'no-incoming-call'],
      ['hold, no call', () => {}, (l) => l.calls.toggleHold(), 'no-active-call'],
      ['video, camera blocked', (l) => { connected(l); l.engine.refuse = nameError('NotAllowedError'); },
        (l) => l.calls.toggleVideo(), 'camera-blocked', (l) => l.calls.front().notice, 'Camera access is blocked'],
      ['consult, the engine has no call', (l) => { connected(l); refuse('startConsult', 'no active call')(l); },
        (l) => l.calls.startConsult('c'), 'no-active-call'],
      ['transfer, the engine fails', (l) => { connected(l); refuse('transfer', new Error('socket closed'))(l); },
        (l) => l.calls.transfer('c'), 'call-failed', (l) => l.calls.front().notice, 'Transfer failed: Call failed'],
      ['merge, one call', connected, (l) => l.calls.merge(), 'cannot-merge', (l) => l.calls.front().notice,
        'Two answered calls are needed to merge'],
      ['merge, the engine finds a call not answered', (l) => {
        connected(l);
        l.ring('b');
        return l.calls.accept('b').then(() => refuse('merge', 'a call is not answered yet')(l));
      }, (l) => l.calls.merge(), 'cannot-merge'],
    ];
    for (const [name, setup, act, code, told, words] of cases) {
      const l = line();
      await setup(l);
      await assert.rejects(act(l), (e) => e instanceof CallError && e.code === code, name);
      if (told) assert.equal(told(l), words, name);
    }
  });
});

describe('call quality', () => {
  const graded = (id, grade, r = { good: 90, fair: 70, poor: 30 }[grade]) =>
    ({ type: 'CallQuality', id, grade, r, loss: 0, jitter: 2, rtt: 20 });
  const connectedCall = (l) => {
    l.dial('x');
    l.answered('x');
  };

  test('"Poor connection" once poor lasted 3 s with no better report; a better one takes it back', () => {
    const l = line();
    connectedCall(l);
    const said = () => l.calls.front().poorConnection;
    // seconds after the last step, the report then, whether poor is said
    const steps = [
      [0, 'poor', false], [1, 'poor', false], [1, 'poor', false], [POOR_AFTER_MS / 1000 - 2.001, null, false],
      [0.001, null, true], [1, 'poor', true],
      [1, 'fair', false],
      [1, 'poor', false], [1, 'good', false], [1, 'poor', false], [2.999, null, false], [0.001, null, true],
    ];
    for (const [i, [seconds, grade, poor]] of steps.entries()) {
      l.tick(seconds);
      if (grade) l.calls.reportQuality(graded('x', grade));
      assert.equal(said(), poor, `step ${i + 1}`);
    }
    assert.deepEqual(l.calls.front().quality, { grade: 'poor', r: 30, loss: 0, jitter: 2, rtt: 20 });
  });

  test('recovery is kept per call; reports of other calls or without a grade change nothing', () => {
    const l = line();
    connectedCall(l);
    const seen = () => {
      const { quality, recovering } = l.calls.front();
      return [quality && quality.grade, recovering];
    };
    for (const [report, expected] of [
      [{ type: 'CallRecovery', id: 'x', recovering: true }, [null, true]],
      [graded('x', 'good'), ['good', true]],
      [{ type: 'CallRecovery', id: 'x', recovering: false }, ['good', false]],
      [{ type: 'CallRecovery', id: 'y', recovering: true }, ['good', false]],
      [graded('y', 'poor'), ['good', false]],
      [{ type: 'CallQuality', id: 'x', grade: 'awful', r: 1 }, ['good', false]],
      [{ type: 'CallQuality', id: 'x', grade: 'poor' }, ['good', false]],
      [{ type: 'CallRecovery', id: 'x' }, ['good', false]],
    ]) {
      if (report.type === 'CallQuality') l.calls.reportQuality(report);
      else l.calls.reportRecovery(report);
      assert.deepEqual(seen(), expected, JSON.stringify(report));
    }
  });

  test('the path: relayed now on the call, relayed at any time in its row, not known when never told', () => {
    const path = (id, viaRelay) => ({ type: 'CallPath', id, relayed: viaRelay, relay_protocol: viaRelay ? 'tcp' : '' });
    for (const [name, reports, now, row] of [
      ['never told', [], false, null],
      ['direct', [path('x', false)], false, false],
      ['relayed', [path('x', true)], true, true],
      ['moved to the relay and back', [path('x', false), path('x', true), path('x', false)], false, true],
      ['another call\'s, or shapeless', [path('y', true), { type: 'CallPath', id: 'x', relayed: 'yes' }], false, null],
    ]) {
      const l = line();
      connectedCall(l);
      reports.forEach((r) => l.calls.reportPath(r));
      assert.equal(l.calls.front().relayed, now, name);
      l.hangsUp('x');
      assert.deepEqual(l.relayed, [row], name);
    }
  });

  test('a row keeps the mean grade and the worst that held 3 reports in a row', () => {
    const run = (...grades) => grades.map((grade) => ({ grade, r: { good: 90, fair: 70, poor: 30 }[grade] }));
    const cases = [
      ['never graded', [], null],
      ['good throughout', run('good', 'good', 'good', 'good'), { avg: 'good', worst: 'good' }],
      ['one bad second is not the call', run('good', 'good', 'good', 'poor', 'good', 'good', 'good', 'good'),
        { avg: 'good', worst: 'good' }],
      ['poor for 3 seconds', run('good', 'good', 'good', 'good', 'poor', 'poor', 'poor', 'good', 'good', 'good'),
        { avg: 'fair', worst: 'poor' }],
      ['poor broken by fair: fair held', run('good', 'good', 'good', 'poor', 'poor', 'fair', 'poor', 'good', 'good'),
        { avg: 'fair', worst: 'fair' }],
      ['poor seconds scattered: the worst is no better than the mean',
        run('good', 'poor', 'poor', 'fair', 'poor', 'good'), { avg: 'poor', worst: 'poor' }],
      ['a call shorter than 3 reports: its mean', run('poor', 'good'), { avg: 'fair', worst: 'fair' }],
      ['the mean of R, not of grades', [{ grade: 'good', r: 85 }, { grade: 'poor', r: 59 }, { grade: 'good', r: 99 }],
        { avg: 'good', worst: 'good' }],
    ];
    for (const [name, samples, expected] of cases) assert.deepEqual(summarise(samples), expected, name);

    // Through the call list: the row of the call, graded or not; a poor
    // stretch cut short by the end says nothing afterwards.
    for (const [name, reports, expected] of [
      ['graded', ['good', 'good', 'good', 'good', 'poor', 'poor', 'poor'], { avg: 'fair', worst: 'poor' }],
      ['never graded', [], null],
    ]) {
      const l = line();
      connectedCall(l);
      for (const grade of reports) {
        l.calls.reportQuality(graded('x', grade));
        l.tick(0.5);
      }
      let told = 0;
      l.calls.subscribe(() => told++);
      l.hangsUp('x');
      l.tick(POOR_AFTER_MS / 1000);
      assert.deepEqual(l.grades, [expected], name);
      assert.equal(told, 1, `${name}: only the end is told`);
    }
  });
});
