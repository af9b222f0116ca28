// The page's side of the system's network, sleep and wake: what makes it
// connect again at once, and the order of signing out and telling the host
// the machine may sleep.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { watchConnectivity } from '../ui/js/desktop/connectivity.js';

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

// The facade as the module meets it: what it was asked, in order.
function phone({ signOut = async () => {} } = {}) {
  const asked = [];
  const handlers = {};
  watchConnectivity({
    listen: (channel, handler) => {
      handlers[channel] = handler;
    },
    reconnectNow: async (cause) => asked.push(`reconnect ${cause}`),
    prepareForSleep: async () => {
      asked.push('sign out');
      await signOut();
      asked.push('signed out');
    },
    power: { sleepReady: async () => asked.push('sleep ready') },
  });
  const deliver = async (channel, payload) => {
    handlers[channel]({ event: channel, payload });
    await settled();
  };
  return { asked, deliver, network: (reachable, transport, cause) => deliver('host://network', { reachable, transport, cause }) };
}

test('the network: back online or on another transport connects again; going off or an unchanged state does not', async () => {
  const p = phone();
  // reachable, transport, cause -> what the phone asked
  const steps = [
    [false, 'unknown', 'reachability', []],
    [null, 'unknown', 'reachability', []], // the system does not know yet
    [true, 'ethernet', 'reachability', ['reconnect network']],
    [true, 'wifi', 'transport', ['reconnect transport']],
    [true, 'wifi', 'transport', []], // told again, nothing changed
    [false, 'wifi', 'reachability', []],
    [false, 'ethernet', 'transport', []], // nothing to connect over
    [true, 'ethernet', 'reachability', ['reconnect network']],
    [null, 'ethernet', 'reachability', []],
    [true, 'ethernet', 'reachability', ['reconnect network']], // unknown in between: it may have gone
    [true, 'cellular', 'transport', ['reconnect transport']],
  ];
  for (const [reachable, transport, cause, expected] of steps) {
    const before = p.asked.length;
    await p.network(reachable, transport, cause);
    assert.deepEqual(p.asked.slice(before), expected, `${reachable} ${transport} ${cause}`);
  }
});

test('sleep signs out first and only then tells the host; wake connects again', async () => {
  let finish;
  const p = phone({ signOut: () => new Promise((resolve) => (finish = resolve)) });
  await p.deliver('host://sleep', {});
  assert.deepEqual(p.asked, ['sign out'], 'the host is not told before the sign-out is over');
  finish();
  await settled();
  assert.deepEqual(p.asked, ['sign out', 'signed out', 'sleep ready']);
  await p.deliver('host://wake', {});
  assert.deepEqual(p.asked.slice(3), ['reconnect wake']);
});

test('a sign-out that fails still tells the host the machine may sleep', async () => {
  const p = phone({
    signOut: async () => {
      throw new Error('no connection');
    },
  });
  const warnings = [];
  const warn = console.warn;
  console.warn = (...args) => warnings.push(args.join(' '));
  try {
    await p.deliver('host://sleep', {});
    await settled();
  } finally {
    console.warn = warn;
  }
  assert.deepEqual(p.asked, ['sign out', 'sleep ready']);
  assert.match(warnings.join('\n'), /sign-out before sleep.*no connection/);
});
