// A call's media path (js/sip/media-path.js): relayed or direct from the
// selected candidate pair, the call ended in words when no path is found,
// and a relay's refusal of the credentials logged once.
import { test, describe, mock } from 'node:test';
import assert from 'node:assert/strict';
import { EventEmitter } from 'node:events';
import { pathOf, createMediaPaths, NO_PATH_MS, NO_PATH_CAUSE } from '../ui/js/sip/media-path.js';
import { fakeClock } from './support/fake-clock.js';

const report = (...stats) => new Map(stats.map((s) => [s.id, s]));
const transport = (pair) => ({ id: 'T', type: 'transport', selectedCandidatePairId: pair });
const pair = (id, local, more = {}) => ({ id, type: 'candidate-pair', localCandidateId: local, ...more });
const local = (id, candidateType, relayProtocol) => ({ id, type: 'local-candidate', candidateType, relayProtocol });

test('the path is the selected pair\'s local candidate', () => {
  const cases = [
    ['relay over TCP', report(transport('P1'), pair('P0', 'L0'), pair('P1', 'L1'), local('L0', 'host'),
      local('L1', 'relay', 'tcp')), { relayed: true, relay_protocol: 'tcp' }],
    ['relay over TLS', report(transport('P1'), pair('P1', 'L1'), local('L1', 'relay', 'tls')),
      { relayed: true, relay_protocol: 'tls' }],
    ['host', report(transport('P0'), pair('P0', 'L0'), pair('P1', 'L1'), local('L0', 'host'),
      local('L1', 'relay', 'udp')), { relayed: false, relay_protocol: '' }],
    ['server reflexive', report(transport('P0'), pair('P0', 'L0'), local('L0', 'srflx')),
      { relayed: false, relay_protocol: '' }],
    ['no transport: the nominated pair that succeeded', report(pair('P0', 'L0', { nominated: true, state: 'failed' }),
      pair('P1', 'L1', { nominated: true, state: 'succeeded' }), local('L0', 'host'), local('L1', 'relay', 'udp')),
    { relayed: true, relay_protocol: 'udp' }],
    ['nothing selected yet', report(pair('P0', 'L0'), local('L0', 'host')), null],
    ['its candidate not in the report', report(transport('P0'), pair('P0', 'L9')), null],
  ];
  for (const [name, stats, path] of cases) assert.deepEqual(pathOf(stats), path, name);
});

class FakePc extends EventTarget {
  constructor(state = 'checking') {
    super();
    this.iceConnectionState = state;
  }
  become(state) {
    this.iceConnectionState = state;
    this.dispatchEvent(new Event('iceconnectionstatechange'));
  }
  refuse(url, errorCode, errorText) {
    this.dispatchEvent(Object.assign(new Event('icecandidateerror'), { url, errorCode, errorText }));
  }
}

class FakeCall extends EventEmitter {
  constructor() {
    super();
    this.ended = false;
    this.endedWith = null;
  }
  isEnded() { return this.ended; }
  terminate(options) {
    this.ended = true;
    this.endedWith = options;
  }
}

function paths() {
  const clock = fakeClock();
  const events = [];
  const made = createMediaPaths({ send: (kind, payload) => events.push({ kind, ...payload }), timers: clock });
  return { made, clock, events };
}

describe('a call without a media path', () => {
  test('is ended in words once the time after the answer has passed, or at once when ICE fails', () => {
    const { made, clock } = paths();
    const waited = new FakeCall();
    made.answered(waited, new FakePc());
    clock.advance(NO_PATH_MS - 1);
    assert.equal(waited.endedWith, null);
    clock.advance(1);
    assert.deepEqual(waited.endedWith, { cause: NO_PATH_CAUSE });

    const failing = new FakeCall();
    const pc = new FakePc();
    made.answered(failing, pc);
    pc.become('failed');
    assert.deepEqual(failing.endedWith, { cause: NO_PATH_CAUSE });
  });

  test('is left alone once a path is found, when it ends by itself, and when it had one already', () => {
    const { made, clock } = paths();
    const found = new FakeCall();
    const pc = new FakePc();
    made.answered(found, pc);
    pc.become('connected');
    // A later failure belongs to the recovery, which restarts ICE.
    pc.become('failed');
    const hungUp = new FakeCall();
    made.answered(hungUp, new FakePc());
    hungUp.emit('ended');
    const direct = new FakeCall();
    made.answered(direct, new FakePc('completed'));
    clock.fire();
    assert.equal(clock.size(), 0);
    assert.deepEqual([found, hungUp, direct].map((c) => c.endedWith), [null, null, null]);
  });
});

test('a relay refusing the credentials is logged once per relay and answer', (t) => {
  const warn = t.mock.method(console, 'warn', () => {});
  const { made } = paths();
  const first = new FakePc();
  const second = new FakePc();
  made.watchRelays(first);
  made.watchRelays(second);
  first.refuse('turn:127.0.0.1:13478?transport=tcp', 401, 'Unauthorized');
  second.refuse('turn:127.0.0.1:13478?transport=tcp', 401, 'Unauthorized');
  first.refuse('turns:127.0.0.1:15349?transport=tcp', 401, 'Unauthorized');
  first.refuse('turn:127.0.0.1:13478?transport=udp', 701, 'STUN host lookup received error.');
  assert.deepEqual(warn.mock.calls.map((c) => c.arguments[0]), [
    '[engine] the relay turn:127.0.0.1:13478?transport=tcp refused the credentials: 401 Unauthorized',
    '[engine] the relay turns:127.0.0.1:15349?transport=tcp refused the credentials: 401 Unauthorized',
  ]);
});

test('the path is reported when it changes, per call', () => {
  const { made, events } = paths();
  const direct = report(transport('P0'), pair('P0', 'L0'), local('L0', 'host'));
  const relayed = report(transport('P1'), pair('P1', 'L1'), local('L1', 'relay', 'tcp'));
  made.stats('a', direct);
  made.stats('a', direct);
  made.stats('b', direct);
  made.stats('a', relayed);
  made.stats('a', report());
  made.forget('b');
  made.stats('b', direct);
  assert.deepEqual(events, [
    { kind: 'CallPath', id: 'a', relayed: false, relay_protocol: '' },
    { kind: 'CallPath', id: 'b', relayed: false, relay_protocol: '' },
    { kind: 'CallPath', id: 'a', relayed: true, relay_protocol: 'tcp' },
    { kind: 'CallPath', id: 'b', relayed: false, relay_protocol: '' },
  ]);
});
