// The call shortcuts over the real call list: each key does its action only
// while the calls allow it, through the same actions the buttons use, and
// only with exactly Ctrl+Shift held; every other key is left to the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createCalls } from '../ui/js/calls/calls.js';
import { createShortcuts, SHORTCUTS } from '../ui/js/shell/shortcuts.js';
import { fakeClock } from './support/fake-clock.js';

// A call list over a stand-in engine that notes what it is asked; the
// calls' facts are reported as the engine reports them.
function phone({ refuse = null } = {}) {
  const ops = [];
  const op = (name) => async (...args) => {
    ops.push([name, ...args.filter((a) => a !== undefined)].join(' '));
    if (refuse) throw refuse;
  };
  const engine = {
    accept: op('accept'), hangup: op('hangup'), hold: op('hold'), resume: op('resume'),
    setMuted: op('mute'), toggleVideo: op('video'),
  };
  const clock = fakeClock();
  const calls = createCalls({ engine, log: () => {}, now: clock.now, timers: clock });
  const report = (id, state, direction) => calls.report({
    type: 'CallState', state, call_id: id, remote: `u${id}`, direction, held: false, muted: false,
  });
  const warnings = [];
  const onKey = createShortcuts({ calls, warn: (...args) => warnings.push(args) });
  return { calls, ops, report, warnings, onKey };
}

// What each state of the calls is made of.
const STATES = {
  'no call': () => {},
  ringing: (p) => p.report('c1', 'incoming', 'in'),
  dialing: (p) => p.report('c1', 'outgoing_init', 'out'),
  connected: (p) => {
    p.report('c1', 'incoming', 'in');
    p.report('c1', 'running', 'in');
  },
  'connected, another ringing': (p) => {
    STATES.connected(p);
    p.report('c2', 'incoming', 'in');
  },
};

// state -> key -> what the engine is asked ('' for nothing).
const EXPECTED = {
  'no call': {},
  ringing: { S: 'accept c1', D: 'hangup c1' },
  dialing: { H: 'hangup c1' },
  connected: { H: 'hangup c1', M: 'mute true c1', O: 'video c1', P: 'hold c1' },
  'connected, another ringing': {
    S: 'hold c1,accept c2', D: 'hangup c2', H: 'hangup c1', M: 'mute true c1', O: 'video c1', P: 'hold c1',
  },
};

function key(letter, mods = {}, target = null) {
  const event = {
    key: letter, ctrlKey: true, shiftKey: true, altKey: false, metaKey: false, repeat: false, target,
    defaultPrevented: false,
    preventDefault() { this.defaultPrevented = true; },
    ...mods,
  };
  return event;
}

const settled = () => new Promise((resolve) => setImmediate(resolve));

test('each shortcut acts only when its action is possible now, on the call its button would', async () => {
  for (const [state, make] of Object.entries(STATES)) {
    for (const { key: letter } of SHORTCUTS) {
      const p = phone();
      make(p);
      const event = key(letter);
      assert.equal(p.onKey(event), true, `${state} ${letter}`);
      assert.equal(event.defaultPrevented, true, `${state} ${letter}: the key does nothing else`);
      await settled();
      assert.equal(p.ops.join(','), EXPECTED[state][letter] || '', `${state}: Ctrl+Shift+${letter}`);
    }
  }
});

test('only exactly Ctrl+Shift and the key is a shortcut; typing in a field is left alone', async () => {
  const input = { tagName: 'INPUT' };
  const cases = [
    ['Ctrl+Shift+m in a field', key('m', {}, input), 'mute true c1', true],
    ['M typed in a field', key('M', { ctrlKey: false }, input), '', false],
    ['m typed in a field', key('m', { ctrlKey: false, shiftKey: false }, input), '', false],
    ['Ctrl+M', key('m', { shiftKey: false }), '', false],
    ['Ctrl+Alt+Shift+M', key('M', { altKey: true }), '', false],
    ['Ctrl+Shift+Meta+M', key('M', { metaKey: true }), '', false],
    ['Ctrl+Shift+Q, no shortcut', key('Q'), '', false],
    ['Ctrl+Shift+M held down (its repeats)', key('M', { repeat: true }), '', true],
  ];
  for (const [what, event, asked, shortcut] of cases) {
    const p = phone();
    STATES.connected(p);
    const handled = p.onKey(event);
    await settled();
    assert.equal(p.ops.join(','), asked, what);
    assert.equal(handled, shortcut, `${what}: a shortcut or not`);
    assert.equal(event.defaultPrevented, shortcut, `${what}: the key's own action kept unless a shortcut`);
  }
});

test('a second Answer while the first is on its way does nothing; Hold toggles hold and resume', async () => {
  const p = phone();
  STATES.ringing(p);
  p.onKey(key('S'));
  p.onKey(key('S'));
  await settled();
  assert.deepEqual(p.ops, ['accept c1']);

  const q = phone();
  STATES.connected(q);
  q.onKey(key('P'));
  q.calls.report({
    type: 'CallState', state: 'paused', call_id: 'c1', remote: 'uc1', direction: 'in', held: true, muted: false,
  });
  q.onKey(key('P'));
  await settled();
  assert.deepEqual(q.ops, ['hold c1', 'resume c1']);
});

test('an action the engine refuses is logged, never thrown', async () => {
  const p = phone({ refuse: new Error('no such call') });
  STATES.connected(p);
  assert.doesNotThrow(() => p.onKey(key('H')));
  await settled();
  assert.deepEqual(p.ops, ['hangup c1']);
  assert.equal(p.warnings.length, 1);
  assert.match(String(p.warnings[0][0]), /Hang up/);
});
