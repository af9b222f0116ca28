// The servers every call's peer connection is given (js/sip/ice-servers.js):
// the host's, asked again when it says, the start page's STUN servers
// until then or without a host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createIceServers, hasRelay, RETRY_MS } from '../ui/js/sip/ice-servers.js';
import { fakeClock } from './support/fake-clock.js';

// Servers whose host answers `answers` in turn (an Error: the call fails).
function servers(answers) {
  const clock = fakeClock();
  const asked = [];
  const made = createIceServers({
    ask: async () => {
      asked.push(clock.now());
      const next = answers.shift();
      if (next instanceof Error) throw next;
      return next;
    },
    stun: () => ['stun:stun.example:19302'],
    timers: clock,
  });
  return { made, clock, asked };
}

const relay = (username) => ({ urls: ['turn:relay.example:3478?transport=tcp'], username, credential: 'c' });
const stunOnly = [{ urls: 'stun:stun.example:19302' }];

test('the host\'s servers, asked again when it says; the start page\'s STUN until its first answer', async () => {
  const { made, clock, asked } = servers([
    { ice_servers: [relay('first')], refresh_in: 80 },
    { ice_servers: [relay('second')], refresh_in: null },
  ]);
  assert.deepEqual(made.current(), stunOnly);
  await made.refresh();
  assert.deepEqual(made.current(), [relay('first')]);
  clock.advance(80000);
  await made.refresh(); // the one under way
  assert.deepEqual(asked, [0, 80000]);
  assert.deepEqual(made.current(), [relay('second')]);
  assert.equal(clock.size(), 0);
});

test('a failed or shapeless answer keeps the servers in use and is asked again later; no host, STUN', async (t) => {
  t.mock.method(console, 'warn', () => {});
  const { made, clock, asked } = servers([{ ice_servers: [relay('kept')], refresh_in: 600 }, new Error('gone'),
    { servers: [] }, null]);
  await made.refresh();
  await made.refresh();
  assert.deepEqual(made.current(), [relay('kept')]);
  clock.advance(RETRY_MS);
  await made.refresh(); // the retry's, under way
  assert.deepEqual(asked, [0, 0, RETRY_MS]);
  await made.refresh();
  assert.deepEqual(made.current(), [relay('kept')]);

  const hostless = createIceServers({ stun: () => undefined });
  await hostless.refresh();
  assert.deepEqual(hostless.current(), []);
});

test('a relay is a turn: or turns: address', () => {
  assert.equal(hasRelay([{ urls: 'stun:a' }, { urls: ['stun:b', 'turns:c'] }]), true);
  assert.equal(hasRelay([{ urls: 'turn:a?transport=udp' }]), true);
  assert.equal(hasRelay([{ urls: ['stun:turn.example'] }, {}]), false);
});
