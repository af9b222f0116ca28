// The agent's socket (js/sip/socket.js) with a fake WebSocket and a fake
// clock: a connection opened early is taken by the agent's socket only when
// it is to the same address and still usable, the library hears of a taken
// open connection as of a new one, and an early connection never taken is
// closed after a while.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createConnections, socketIdentity, KEEPALIVE, OPEN_TIMEOUT_MS } from '../ui/js/sip/socket.js';
import { fakeClock } from './support/fake-clock.js';

class FakeWebSocket {
  static made = [];
  constructor(url, protocol) {
    this.url = new URL(url).href; // normalised, as the web view's is
    this.protocol = protocol;
    this.readyState = 0;
    this.sent = [];
    FakeWebSocket.made.push(this);
  }
  open() {
    this.readyState = 1;
    if (this.onopen) this.onopen();
  }
  close() {
    this.readyState = 3;
  }
  drop(wasClean = false) {
    this.readyState = 3;
    if (this.onclose) this.onclose({ wasClean, code: 1006, reason: 'gone' });
  }
  send(data) {
    this.sent.push(data);
  }
}

// Not as the WebSocket spells it (its url is normalised).
const URL_A = 'wss://SIP.example.org:7443';
const settle = () => new Promise((r) => setImmediate(r));

// A socket as the library uses it: handlers set, then connect().
function libraryUse(socket) {
  const heard = [];
  socket.onconnect = () => heard.push('connect');
  socket.ondisconnect = (error, code) => heard.push(['disconnect', error, code]);
  socket.ondata = (data) => heard.push(['data', data]);
  socket.connect();
  return heard;
}

test('the identity the library puts in its requests', () => {
  const rows = [
    ['wss://sip.example.org/ws', { sip_uri: 'sip:sip.example.org;transport=ws', via_transport: 'WSS' }],
    ['ws://127.0.0.1:8080/ws', { sip_uri: 'sip:127.0.0.1:8080;transport=ws', via_transport: 'WS' }],
  ];
  for (const [url, identity] of rows) assert.deepEqual(socketIdentity(url), identity, url);
  for (const bad of ['https://sip.example.org/ws', 'sip.example.org', '']) assert.throws(() => socketIdentity(bad), TypeError);
});

describe('a connection opened early', () => {
  test('is taken by the agent\'s socket, which the library hears connected once', async () => {
    FakeWebSocket.made = [];
    const timers = fakeClock();
    const connections = createConnections({ connect: (url) => new FakeWebSocket(url, 'sip'), timers });
    connections.openEarly(URL_A);
    connections.openEarly(URL_A); // one connection, not two
    FakeWebSocket.made[0].open();
    const socket = connections.socket(URL_A);
    const heard = libraryUse(socket);
    await settle();
    assert.equal(FakeWebSocket.made.length, 1);
    assert.deepEqual(heard, ['connect']);
    assert.equal(socket.isConnected(), true);
    timers.fire(); // the keepalive's question only
    assert.equal(FakeWebSocket.made[0].readyState, 1, 'no idle close left on a taken connection');
    assert.equal(socket.send('REGISTER'), true);
    FakeWebSocket.made[0].onmessage({ data: 'SIP/2.0 200 OK' });
    FakeWebSocket.made[0].drop();
    assert.deepEqual(heard.slice(1), [['data', 'SIP/2.0 200 OK'], ['disconnect', true, 1006]]);
    assert.equal(socket.send('REGISTER'), false);
  });

  test('still opening is taken, and the library hears it when it opens', async () => {
    FakeWebSocket.made = [];
    const connections = createConnections({ connect: (url) => new FakeWebSocket(url, 'sip'), timers: fakeClock() });
    connections.openEarly(URL_A);
    const heard = libraryUse(connections.socket(URL_A));
    await settle();
    assert.deepEqual(heard, []);
    FakeWebSocket.made[0].open();
    assert.deepEqual(heard, ['connect']);
    assert.equal(FakeWebSocket.made.length, 1);
  });

  const notTaken = [
    ['closed by the server', (ws) => ws.drop(true)],
    ['to another address', () => {}, 'wss://other.example.org/ws'],
  ];
  for (const [name, spoil, url = URL_A] of notTaken) {
    test(`is not taken when ${name}: the socket opens its own`, async () => {
      FakeWebSocket.made = [];
      const connections = createConnections({ connect: (url) => new FakeWebSocket(url, 'sip'), timers: fakeClock() });
      connections.openEarly(URL_A);
      FakeWebSocket.made[0].open();
      spoil(FakeWebSocket.made[0]);
      libraryUse(connections.socket(url));
      assert.equal(FakeWebSocket.made.length, 2);
      assert.equal(FakeWebSocket.made[1].url, new URL(url).href);
    });
  }

  test('and never taken is closed after a while, or when dropped', () => {
    FakeWebSocket.made = [];
    const timers = fakeClock();
    const connections = createConnections({ connect: (url) => new FakeWebSocket(url, 'sip'), timers });
    connections.openEarly(URL_A);
    FakeWebSocket.made[0].open();
    assert.equal(timers.size(), 1);
    timers.fire();
    assert.equal(FakeWebSocket.made[0].readyState, 3);
    connections.openEarly(URL_A);
    connections.dropEarly();
    assert.equal(FakeWebSocket.made[1].readyState, 3);
  });
});

test('a socket\'s own disconnect is not reported as a lost connection', () => {
  FakeWebSocket.made = [];
  const connections = createConnections({ connect: (url) => new FakeWebSocket(url, 'sip'), timers: fakeClock() });
  const socket = connections.socket(URL_A);
  const heard = libraryUse(socket);
  FakeWebSocket.made[0].open();
  socket.disconnect();
  assert.deepEqual(heard, ['connect']);
  assert.equal(FakeWebSocket.made[0].readyState, 3);
  assert.equal(socket.isConnected(), false);
});

describe('the open connection is watched', () => {
  const PING = '\r\n\r\n';
  function watched() {
    FakeWebSocket.made = [];
    const clock = fakeClock();
    const connections = createConnections({ connect: (url) => new FakeWebSocket(url, 'sip'), timers: clock });
    const socket = connections.socket(URL_A);
    const heard = libraryUse(socket);
    const ws = FakeWebSocket.made[0];
    ws.open();
    const pings = () => ws.sent.filter((m) => m === PING).length;
    const answer = () => ws.onmessage({ data: '\r\n' });
    return { clock, connections, socket, heard, ws, pings, answer };
  }
  const lostAfter = (w) => w.heard.filter((h) => h[0] === 'disconnect');

  test('a silent connection is reported lost in time, idle and during a call; an answering one is kept', () => {
    for (const [name, busy, limit] of [['idle', false, 15000], ['in a call', true, 5000]]) {
      const w = watched();
      w.connections.setBusy(busy);
      // Answered for a while: kept, and the answer is not handed to the library.
      for (let i = 0; i < 5; i++) {
        w.clock.advance(busy ? KEEPALIVE.callMs : KEEPALIVE.idleMs);
        assert.equal(w.pings(), i + 1, `${name}: asked`);
        w.answer();
      }
      assert.deepEqual(lostAfter(w), [], name);
      assert.ok(!w.heard.some((h) => h[0] === 'data'), `${name}: the answer is ours`);
      // Then silent: lost within the limit, and the WebSocket closed.
      w.clock.advance(limit - 1);
      assert.deepEqual(lostAfter(w), [['disconnect', true, 1006]], name);
      assert.equal(w.ws.readyState, 3);
      assert.equal(w.socket.isConnected(), false);
    }
  });

  test('a call makes the next question come sooner; a probe asks at once', () => {
    const w = watched();
    w.clock.advance(1000);
    w.connections.setBusy(true);
    w.clock.advance(KEEPALIVE.callMs);
    assert.equal(w.pings(), 1, 'asked on the call\'s pace');
    w.answer();
    w.connections.probe();
    assert.equal(w.pings(), 2, 'asked at once');
    w.connections.probe();
    assert.equal(w.pings(), 2, 'one question at a time');
    w.ws.onmessage({ data: 'SIP/2.0 200 OK\r\n\r\n' });
    assert.deepEqual(w.heard.at(-1), ['data', 'SIP/2.0 200 OK\r\n\r\n'], 'any message answers, and reaches the library');
    w.clock.advance(KEEPALIVE.answerMs + 1);
    assert.deepEqual(lostAfter(w), []);
  });

  test('a connection closed or given up is no longer asked', () => {
    const w = watched();
    w.ws.drop();
    w.socket.disconnect();
    w.clock.advance(KEEPALIVE.idleMs * 3);
    assert.equal(w.pings(), 0);
    assert.deepEqual(lostAfter(w), [['disconnect', true, 1006]], 'the close itself, once');
  });
});

test('a connection that does not open in time is given up, and the library tries again', () => {
  FakeWebSocket.made = [];
  const clock = fakeClock();
  const connections = createConnections({ connect: (url) => new FakeWebSocket(url, 'sip'), timers: clock });
  const socket = connections.socket(URL_A);
  const heard = libraryUse(socket);
  clock.advance(OPEN_TIMEOUT_MS - 1);
  assert.deepEqual(heard, []);
  clock.advance(1);
  assert.deepEqual(heard, [['disconnect', true, 1006]]);
  assert.equal(FakeWebSocket.made[0].readyState, 3);
  socket.connect();
  FakeWebSocket.made[1].open();
  clock.advance(OPEN_TIMEOUT_MS);
  assert.deepEqual(heard.slice(1), ['connect'], 'opened in time: kept');
});
