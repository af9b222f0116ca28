// The engine as the page assembles it (js/sip/assembly.js), driven through the
// ZXEngine operations with a fake SIP library and fake media: how the
// registration is reported, the facts of placed and arriving calls, hold
// with retry, transfers and consultation, three-way calls and the recording
// tone (with fake Web Audio), and messages.
import { test, describe, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createEngine } from '../ui/js/sip/assembly.js';
import { createConnections } from '../ui/js/sip/socket.js';
import { REREGISTER_MS, SLEEP_UNREGISTER_MS } from '../ui/js/sip/agent.js';
import {
  MEDIA_LOSS_MS, ICE_RETRY_MS, ICE_SETTLE_MS, REFRESH_BUSY_MS, REFRESH_FAILED_MS, REFRESH_ATTEMPTS,
} from '../ui/js/sip/recovery.js';
import { HOLD_RETRY_MS, HOLD_ATTEMPTS, RELAY_WAIT_MS } from '../ui/js/sip/sessions.js';
import { QUALITY_INTERVAL_MS } from '../ui/js/sip/quality.js';
import { MAX_CALLS } from '../ui/js/engine.helpers.js';
import { createMixer, TONE_EVERY_MS, TONE_HZ } from '../ui/js/sip/mixer.js';
import { FakeCall, fakeLibrary, fakeMedia, fakeWebAudio, carried } from './support/fake-sip.js';

const USABLE_OFFER = JSON.parse(readFileSync(new URL('./fixtures/offers.json', import.meta.url), 'utf8'))
  .find((o) => o.usable).sdp;

// An engine with the fake library (there at once unless `held`), and what it
// reported; askIceServers: the host's answer of the calls' servers.
function phone({ held = false, askIceServers } = {}) {
  const JsSIP = fakeLibrary();
  let there = !held;
  let arrive;
  const ready = new Promise((resolve) => { arrive = resolve; });
  const library = { current: () => (there ? JsSIP : null), ready };
  const media = fakeMedia();
  const audio = fakeWebAudio();
  const beeps = [];
  const mixer = createMixer({
    createContext: audio.createContext,
    MediaStream: class { constructor(tracks) { this.tracks = tracks; } },
    timers: { every: (fn, ms) => beeps.push({ fn, ms }) - 1, stop: (i) => { beeps[i] = null; } },
  });
  // Sockets made but never connected: the fake agents do not connect them.
  const connections = createConnections({ connect: () => ({}) });
  const engine = createEngine({
    library, media, mixer, connections, server: () => ({ socket: 'wss://sip.example.org/ws', stun: [] }), askIceServers,
  });
  const events = [];
  engine.init({ onEvent: (kind, payload) => events.push({ kind, ...payload }) });
  return {
    engine, media, audio, beeps, events, agents: JsSIP.agents,
    ua: () => JsSIP.agents.at(-1),
    of: (kind) => events.filter((e) => e.kind === kind),
    arrive() {
      there = true;
      arrive();
    },
  };
}

// A phone registered as 1001 at example.org.
async function registered(options) {
  const p = phone(options);
  await p.engine.register('example.org', '1001', 'secret');
  p.ua().connected = true;
  p.ua().emit('connected');
  p.ua().emit('registered');
  return p;
}

// A call arriving at the phone with the INVITE `request`.
function arrive(p, request = { body: USABLE_OFFER }) {
  const s = new FakeCall({ direction: 'incoming', user: '1003' });
  p.ua().emit('newRTCSession', { originator: 'remote', session: s, request: { getHeaders: () => [], ...request } });
  return s;
}

const refusedWith = (status, reason) => ['registrationFailed', { cause: 'Rejected', response: { status_code: status, reason_phrase: reason } }];
const lost = ['disconnected', { reason: 'closed' }];

describe('agent: registration', () => {
  test('what is reported of each course of the agent', async () => {
    const cases = [
      ['registered', [['registered']], ['progress', 'ok']],
      ['credentials refused', [refusedWith(403, 'Forbidden')], ['progress', 'failed']],
      ['refused by the server before registering', [refusedWith(503, 'Unavailable')], ['progress', 'failed']],
      ['connection lost before registering: failed, once', [lost, ['connected'], lost], ['progress', 'failed']],
      ['connection lost after registering: offline, then back', [['registered'], lost, ['connected'], ['registered']],
        ['progress', 'ok', 'disconnected', 'progress', 'ok']],
      ['credentials refused after registering end the sign-in', [['registered'], refusedWith(401, 'Unauthorized')],
        ['progress', 'ok', 'failed']],
      ['another refusal after registering: offline', [['registered'], refusedWith(503, 'Unavailable')],
        ['progress', 'ok', 'disconnected']],
      ['signed out', [['connected'], ['registered'], ['unregistered']], ['progress', 'ok', 'cleared']],
      ['the library\'s "unregistered" of a closed connection is no sign-out',
        [['connected'], ['registered'], lost, ['unregistered'], ['connected'], ['registered']],
        ['progress', 'ok', 'disconnected', 'progress', 'ok']],
    ];
    for (const [name, course, expected] of cases) {
      const p = phone();
      await p.engine.register('example.org', '1001', 'secret');
      for (const [event, payload] of course) p.ua().emit(event, payload);
      assert.deepEqual(p.of('RegistrationState').map((e) => e.state), expected, name);
    }
  });

  test('the agent of the account: its address and server, registering once connected, facts of a refusal', async () => {
    const p = phone();
    await p.engine.register('example.org', '1001', 'secret');
    const ua = p.ua();
    assert.equal(ua.config.uri, 'sip:1001@example.org');
    assert.equal(ua.config.sockets[0].url, 'wss://sip.example.org/ws');
    assert.deepEqual(ua.did, ['start']);
    ua.emit('connected');
    assert.deepEqual(ua.did, ['start', 'register']);
    ua.emit(...refusedWith(403, 'Forbidden'));
    assert.deepEqual(p.of('RegistrationState').at(-1), {
      kind: 'RegistrationState', state: 'failed', message: 'Rejected', cause: 'Rejected', status: 403, reason: 'Forbidden',
      domain: 'example.org', extension: '1001',
    });
  });

  test('a refusal after registering is tried again later, unless registered or signed out meanwhile', async () => {
    mock.timers.enable({ apis: ['setTimeout'] });
    try {
      for (const [name, meanwhile, registers] of [['again', [], 1], ['registered', [['registered']], 0],
        ['signed out', 'unregister', 0]]) {
        const p = await registered();
        const ua = p.ua();
        ua.emit(...refusedWith(500, 'Server Error'));
        const before = ua.did.filter((d) => d === 'register').length;
        if (meanwhile === 'unregister') await p.engine.unregister();
        else for (const [event] of meanwhile) ua.emit(event);
        mock.timers.tick(REREGISTER_MS - 1);
        assert.equal(ua.did.filter((d) => d === 'register').length, before, `${name}: not yet`);
        mock.timers.tick(1);
        assert.equal(ua.did.filter((d) => d === 'register').length, before + registers, name);
      }
    } finally {
      mock.timers.reset();
    }
  });

  test('nothing is reported of a lost connection once signed out', async () => {
    const p = await registered();
    await p.engine.unregister();
    assert.ok(p.ua().did.includes('stop'));
    const reports = p.events.length;
    p.ua().emit(...lost);
    assert.equal(p.events.length, reports);
  });

  test('before the library is there, only the latest request is acted on when it arrives', async () => {
    for (const [name, requests, uris] of [
      ['the latest sign-in', [['register', 'a.example'], ['register', 'b.example']], ['sip:1001@b.example']],
      ['signed out meanwhile', [['register', 'a.example'], ['unregister']], []],
    ]) {
      const p = phone({ held: true });
      await p.engine.connectAhead('a.example', '1001', 'secret');
      const waiting = requests.map(([op, domain]) => p.engine[op](domain, '1001', 'secret'));
      p.arrive();
      await Promise.all(waiting);
      assert.deepEqual(p.agents.map((ua) => ua.config.uri), uris, name);
    }
  });

  test('a connection opened ahead serves the same account unless it failed', async () => {
    for (const [name, account, fails, agents] of [
      ['same account', '1001', false, 1], ['another account', '1002', false, 2], ['connection failed', '1001', true, 2],
    ]) {
      const p = phone();
      await p.engine.connectAhead('example.org', '1001', 'secret');
      if (fails) p.ua().emit(...lost);
      await p.engine.register('example.org', account, 'secret');
      assert.equal(p.agents.length, agents, name);
      assert.deepEqual(p.agents[0].did, agents === 1 ? ['start'] : ['start', 'stop'], name);
      assert.equal(p.of('RegistrationState').at(-1).state, 'progress', name);
    }
  });
});

// The library's call the engine knows by `id`.
const findCall = (p, id) => p.ua().placed.find((s) => s.id === id);

describe('sessions', () => {
  test('a placed call answers its id and reports its facts by that id; its capture ends with it', async () => {
    const p = await registered();
    const id = await p.engine.call(' 1002 ');
    const s = findCall(p, id);
    assert.equal(s.target, 'sip:1002@example.org');
    s.emit('progress', { originator: 'remote', response: { status_code: 180, body: '' } });
    s.emit('failed', { originator: 'remote', cause: 'Busy', message: { status_code: 486 } });
    assert.deepEqual(p.of('CallState').map(({ state, call_id, direction, status, cause }) =>
      ({ state, call_id, direction, status, cause })), [
      { state: 'outgoing_ringing', call_id: id, direction: 'out', status: 180, cause: undefined },
      { state: 'error', call_id: id, direction: 'out', status: 486, cause: 'Busy' },
    ]);
    assert.deepEqual(p.media.stopped, [s.options.mediaStream]);
  });

  // When a placed call's offer went (or, given the call, its next offer: an
  // ICE restart's), in ms after its first candidate: steps are [ms to wait,
  // candidate type emitted then].
  const candidate = (type) => ({ candidate: `candidate:1 1 udp 1 10.0.0.1 5000 typ ${type} generation 0` });
  async function offerSentAt(p, steps, call = null) {
    const s = call || findCall(p, await p.engine.call('1002'));
    let sent = null;
    let at = 0;
    const ready = () => { sent = sent === null ? at : 'twice'; };
    const advance = (ms) => {
      for (let i = 0; i < ms; i++) {
        at += 1;
        mock.timers.tick(1);
      }
    };
    for (const [wait, type] of steps) {
      advance(wait);
      s.emit('icecandidate', { candidate: candidate(type), ready });
    }
    advance(RELAY_WAIT_MS + 50 - at);
    s.emit('sdp', {});
    return { s, sent };
  }
  const GRACE = 10;
  const stun = { urls: 'stun:s.example:19302' };
  const relay = { urls: ['turn:r.example:3478?transport=tcp'], username: 'u', credential: 'c' };
  const withServers = async (servers) => {
    const p = await registered({ askIceServers: async () => ({ ice_servers: servers, refresh_in: null }) });
    await new Promise(setImmediate); // the host's answer
    return p;
  };

  test('calls get the host\'s servers; with a relay the offer waits for its first candidate, for a while', async () => {
    mock.timers.enable({ apis: ['setTimeout'] });
    try {
      for (const [name, servers, steps, sentAt] of [
        ['no relay: the first candidates', [stun], [[0, 'host']], GRACE],
        ['a relay: its first candidate', [stun, relay], [[0, 'host'], [40, 'srflx'], [60, 'relay'], [5, 'relay']],
          100 + GRACE],
        ['a relay that gives none: at most the wait', [stun, relay], [[0, 'host']], RELAY_WAIT_MS],
      ]) {
        const p = await withServers(servers);
        const { s, sent } = await offerSentAt(p, steps);
        assert.deepEqual(s.options.pcConfig, { iceServers: servers }, name);
        assert.equal(sent, sentAt, name);
      }
      // An ICE restart of a relayed call waits for the relay's new candidate, not the whole wait.
      const p = await withServers([stun, relay]);
      const { s } = await offerSentAt(p, [[0, 'host'], [30, 'relay']]);
      assert.equal((await offerSentAt(p, [[0, 'host'], [20, 'relay']], s)).sent, 20 + GRACE);
    } finally {
      mock.timers.reset();
    }
  });

  test('a relay that gave no candidate is not waited for again until it gives one or the network changes', async () => {
    mock.timers.enable({ apis: ['setTimeout'] });
    try {
      const p = await withServers([stun, relay]);
      const sent = [];
      for (const steps of [
        [[0, 'host']], // none: the whole wait
        [[0, 'host'], [500, 'relay']], // not waited for; its late candidate says the relay is there
        [[0, 'host'], [30, 'relay']], // waited for again
        [[0, 'host']], // none again
      ]) sent.push((await offerSentAt(p, steps)).sent);
      await p.engine.reconnectNow();
      sent.push((await offerSentAt(p, [[0, 'host']])).sent);
      assert.deepEqual(sent, [RELAY_WAIT_MS, GRACE, 30 + GRACE, RELAY_WAIT_MS, RELAY_WAIT_MS]);
    } finally {
      mock.timers.reset();
    }
  });

  test('a call is refused before anything is sent: not registered, or no microphone', async () => {
    await assert.rejects(phone().engine.call('1002'), (e) => e === 'not registered');
    const p = await registered();
    p.media.refusal = { name: 'NotFoundError' };
    await assert.rejects(p.engine.call('1002'), { name: 'NotFoundError' });
    assert.deepEqual(p.ua().placed, []);
  });

  test('hold is asked again while the library refuses it; the latest wish wins', async () => {
    mock.timers.enable({ apis: ['setTimeout'] });
    try {
      const cases = [
        // refusals, wishes in order with the retries between them, what the call was asked, held at the end
        ['taken at once', 0, ['hold'], ['hold'], true],
        ['taken on the third try', 2, ['hold'], ['hold', 'hold', 'hold'], true],
        ['given up after the last try', HOLD_ATTEMPTS + 5, ['hold'], Array(HOLD_ATTEMPTS).fill('hold'), false],
        ['resumed before it was taken', 3, ['hold', 'resume'], ['hold'], false],
      ];
      for (const [name, refusals, wishes, asked, held] of cases) {
        const p = await registered();
        const id = await p.engine.call('1002');
        const s = findCall(p, id);
        s.refusals = refusals;
        for (const wish of wishes) await p.engine[wish](id);
        // Each retry is timed from the one before it.
        for (let i = 0; i < HOLD_ATTEMPTS + 10; i++) mock.timers.tick(HOLD_RETRY_MS);
        assert.deepEqual(s.did, asked, name);
        assert.equal(s.held, held, name);
      }
    } finally {
      mock.timers.reset();
    }
  });

  test('an arriving call rings, or is refused at once: busy when the phone is full or not to be disturbed', async () => {
    const cases = [
      ['rings, with the intercom it asks for', 0, false, { body: USABLE_OFFER, getHeaders: (h) => (h === 'Call-Info'
        ? ['<sip:pbx>;answer-after=3'] : []) }, null, [['incoming', 3]]],
      ['phone full', MAX_CALLS, false, { body: USABLE_OFFER }, 486, [['busy', null]]],
      ['not to be disturbed', 0, true, { body: USABLE_OFFER }, 486, [['busy', null]]],
      ['an offer the web view cannot use', 0, false, { body: 'v=0\r\nnonsense' }, 488, []],
    ];
    for (const [name, up, dnd, request, status, reported] of cases) {
      const p = await registered();
      for (let i = 0; i < up; i++) await p.engine.call(`10${i}`);
      await p.engine.setDoNotDisturb(dnd);
      const s = arrive(p, request);
      assert.deepEqual(s.did, status ? [['terminate', { status_code: status, reason_phrase: status === 486
        ? 'Busy Here' : 'Not Acceptable Here' }]] : [], name);
      assert.deepEqual(p.of('CallState').filter((e) => e.call_id === s.id).map((e) => [e.state, e.intercom_after]),
        reported, name);
    }
  });
});

describe('call quality', () => {
  // A peer connection whose getStats answers the scripted readings in turn
  // (the received audio's counters and the far end's round trip), or
  // rejects for an `Error`.
  function connection(readings) {
    const pc = Object.assign(new EventTarget(), { iceConnectionState: 'connected', asked: 0 });
    pc.getStats = async () => {
      const reading = readings[Math.min(pc.asked++, readings.length - 1)];
      if (reading instanceof Error) throw reading;
      const [lost, received] = reading;
      return new Map([
        ['in', { type: 'inbound-rtp', kind: 'audio', ssrc: 7, packetsLost: lost, packetsReceived: received,
          jitter: 0.002 }],
        ['remote', { type: 'remote-inbound-rtp', kind: 'audio', roundTripTime: 0.02 }],
      ]);
    };
    return pc;
  }
  const settle = () => new Promise((resolve) => setImmediate(resolve));

  test('graded each second while the call is up, until it ends; a refused or unmeasurable reading: none', async () => {
    mock.timers.enable({ apis: ['setInterval'] });
    try {
      const p = await registered();
      const id = await p.engine.call('1002');
      const s = findCall(p, id);
      s.connection = connection([[0, 100], [0, 150], [10, 190], new Error('closing'), [13, 287], [13, 337]]);
      const second = async () => {
        mock.timers.tick(QUALITY_INTERVAL_MS);
        await settle();
      };
      await second();
      assert.equal(s.connection.asked, 0, 'nothing asked before the call is up');
      s.established = true;
      s.emit('confirmed');
      for (let i = 0; i < 6; i++) await second();
      assert.deepEqual(p.of('CallQuality').map(({ kind, ...q }) => q), [
        { id, grade: 'good', r: 92.6, loss: 0, jitter: 2, rtt: 20 },
        { id, grade: 'poor', r: 29.3, loss: 20, jitter: 2, rtt: 20 },
        // measured from the reading before the refused one
        { id, grade: 'fair', r: 70.7, loss: 3, jitter: 2, rtt: 20 },
        { id, grade: 'good', r: 92.6, loss: 0, jitter: 2, rtt: 20 },
      ]);
      s.emit('ended', { originator: 'remote' });
      const asked = s.connection.asked;
      await second();
      assert.equal(s.connection.asked, asked, 'not sampled once ended');
    } finally {
      mock.timers.reset();
    }
  });
});

describe('calls through a lost connection or network', () => {
  // A placed call that is up, with a peer connection whose ICE state the test sets.
  async function callUp(p) {
    const s = findCall(p, await p.engine.call('1002'));
    s.connection = Object.assign(new EventTarget(), { iceConnectionState: 'connected' });
    s.established = true;
    s.emit('confirmed');
    return s;
  }
  const ice = (s, state) => {
    s.connection.iceConnectionState = state;
    s.connection.dispatchEvent(new Event('iceconnectionstatechange'));
  };
  const recovery = (p) => p.of('CallRecovery').map((e) => e.recovering);
  const ended = (s) => s.did.filter((d) => Array.isArray(d) && d[0] === 'terminate');
  const withClock = async (body) => {
    mock.timers.enable({ apis: ['setTimeout'] });
    try {
      await body();
    } finally {
      mock.timers.reset();
    }
  };

  test('a lost connection ends no established call; once back, each dialog is refreshed over it', async () => {
    const p = await registered();
    const s = await callUp(p);
    const settingUp = findCall(p, await p.engine.call('1003'));
    p.ua().emit(...lost);
    s.onTransportError(); // a request of the call cut off with the connection
    assert.deepEqual(ended(s), []);
    assert.ok(!s.did.includes('transport error: ended'), 'the library does not end it either');
    assert.deepEqual(recovery(p), [true]);
    assert.equal(s.reinvites.length, 0, 'nothing sent without a connection');

    p.ua().emit('connected');
    assert.deepEqual(s.reinvites.map((r) => r.ice), [false], 'the same network: no ICE restart');
    assert.deepEqual(settingUp.reinvites, [], 'a call being set up is the library\'s');
    s.reinvites[0].answer(true);
    assert.deepEqual(recovery(p), [true, false]);
    settingUp.onTransportError();
    assert.ok(settingUp.did.includes('transport error: ended'), 'a call being set up fails as before');
  });

  test('a refresh waits for an offer under way, and one refused is tried again, then given up', () =>
    withClock(async () => {
      const p = await registered();
      const s = await callUp(p);
      s.offerPending = true;
      p.ua().emit(...lost);
      p.ua().emit('connected');
      mock.timers.tick(REFRESH_BUSY_MS);
      assert.equal(s.reinvites.length, 0);
      s.offerPending = false;
      mock.timers.tick(REFRESH_BUSY_MS);
      assert.equal(s.reinvites.length, 1);
      for (let i = 1; i <= REFRESH_ATTEMPTS; i++) {
        s.reinvites.at(-1).answer(false);
        mock.timers.tick(REFRESH_FAILED_MS * 2 ** (i - 1));
      }
      assert.equal(s.reinvites.length, REFRESH_ATTEMPTS, 'given up');
      assert.deepEqual(ended(s), [], 'the call goes on for as long as its media does');
      assert.deepEqual(recovery(p), [true, false]);
    }));

  test('media that stops restarts ICE until it is back, and drops the call only after the limit', () =>
    withClock(async () => {
      for (const [state, restartAfter] of [['failed', 0], ['disconnected', ICE_SETTLE_MS]]) {
        const p = await registered();
        const s = await callUp(p);
        ice(s, state);
        assert.deepEqual(recovery(p), [true], state);
        mock.timers.tick(restartAfter);
        assert.deepEqual(s.reinvites.map((r) => r.ice), [true], `${state}: ICE restarted`);
        s.reinvites[0].answer(true);
        mock.timers.tick(ICE_RETRY_MS);
        assert.deepEqual(s.reinvites.map((r) => r.ice), [true, true], `${state}: again while the media stays gone`);
        s.reinvites[1].answer(true);
        ice(s, 'connected');
        assert.deepEqual(recovery(p), [true, false], state);
        mock.timers.tick(MEDIA_LOSS_MS);
        assert.deepEqual(ended(s), [], `${state}: back in time`);
        assert.equal(s.reinvites.length, 2, `${state}: no restart once back`);
      }
      const p = await registered();
      const s = await callUp(p);
      ice(s, 'failed');
      mock.timers.tick(MEDIA_LOSS_MS - 1);
      assert.deepEqual(ended(s), []);
      mock.timers.tick(1);
      assert.deepEqual(ended(s), [['terminate', { cause: 'RTP Timeout' }]], 'dropped: the media was lost');
    }));

  test('a network change connects at once and restarts the calls\' ICE', async () => {
    const p = await registered();
    const s = await callUp(p);
    await p.engine.reconnectNow();
    assert.deepEqual(s.reinvites.map((r) => r.ice), [true]);
    p.ua().emit(...lost);
    await p.engine.reconnectNow();
    assert.ok(p.ua().did.includes('connect now'), 'not after the library\'s pause');
  });

  test('before sleep the phone unregisters (the sleep waits for the answer, not longer); on waking it registers', () =>
    withClock(async () => {
      for (const answered of [true, false]) {
        const p = await registered();
        const ua = p.ua();
        let ready = false;
        const sleeping = p.engine.prepareForSleep().then(() => { ready = true; });
        assert.ok(ua.did.includes('unregister'));
        if (answered) ua.emit('unregistered');
        else mock.timers.tick(SLEEP_UNREGISTER_MS);
        await sleeping;
        assert.ok(ready, `answered: ${answered}`);
        if (answered) assert.equal(p.of('RegistrationState').at(-1).state, 'disconnected', 'still signed in, offline');
        const registers = ua.did.filter((d) => d === 'register').length;
        await p.engine.reconnectNow();
        assert.equal(ua.did.filter((d) => d === 'register').length, registers + 1, `answered: ${answered}`);
        assert.equal(p.of('RegistrationState').at(-1).state, 'progress');
      }
    }));
});

describe('transfers', () => {
  // A registered phone in an established call with 1002.
  async function inCall() {
    const p = await registered();
    const id = await p.engine.call('1002');
    const s = findCall(p, id);
    s.established = true;
    return { p, id, s };
  }

  test('a blind transfer reports its outcome; the call ends once the far end has the new call', async () => {
    const cases = [
      ['accepted', undefined, { state: 'done' }, true],
      ['requestFailed', { cause: 'Rejected', response: { status_code: 403 } }, { state: 'failed', status: 403,
        cause: 'Rejected' }, false],
      ['failed', { status_line: { status_code: 486 } }, { state: 'failed', status: 486 }, false],
    ];
    for (const [outcome, event, reported, ends] of cases) {
      const { p, id, s } = await inCall();
      await p.engine.transfer('1003', id);
      assert.deepEqual(s.did, [['refer', 'sip:1003@example.org']]);
      s.referOptions.eventHandlers[outcome](event);
      assert.deepEqual(p.of('TransferState'), [{ kind: 'TransferState', call_id: id, target: '1003', ...reported }], outcome);
      assert.equal(s.ended, ends, outcome);
    }
  });

  test('a consult leg that fails gives the held call back; one that is up reports the held call', async () => {
    const { p, id, s } = await inCall();
    await p.engine.startConsult('1003', id);
    const leg = p.ua().placed.at(-1);
    assert.equal(leg.target, 'sip:1003@example.org');
    assert.deepEqual(s.did, ['hold']);
    leg.emit('confirmed');
    assert.deepEqual(p.of('CallState').filter((e) => e.call_id === leg.id).map((e) => [e.state, e.consult_of, e.remote]),
      [['running', id, '1003'], ['consulting', id, '1003']]);
    leg.emit('failed', { originator: 'remote', cause: 'Busy' });
    assert.deepEqual(s.did, ['hold', 'unhold']);
    await assert.rejects(p.engine.completeAttendedTransfer(leg.id), (e) => e === 'no consult in progress');
  });

  test('a consultation is completed by referring the held call to the leg, or given up', async () => {
    for (const [name, op, held] of [['completed', 'completeAttendedTransfer', ['hold', ['refer', 'sip:1003@example.org']]],
      ['given up', 'cancelConsult', ['hold', 'unhold']]]) {
      const { p, id, s } = await inCall();
      await p.engine.startConsult('1003', id);
      const leg = p.ua().placed.at(-1);
      await p.engine[op]();
      assert.deepEqual(s.did, held, name);
      if (op === 'completeAttendedTransfer') assert.equal(s.referOptions.replaces, leg, name);
      else assert.deepEqual(leg.did, [['terminate', undefined]], name);
    }
    await assert.rejects(phone().engine.startConsult('1003', 'call-x'), (e) => e === 'no active call');
  });
});

describe('conference and the recording tone', () => {
  // The calls here never end: their quality sampling must not hold the run open.
  beforeEach(() => mock.timers.enable({ apis: ['setInterval'] }));
  afterEach(() => mock.timers.reset());

  // An established call with `user`, its sender carrying that call's own
  // microphone, its receiver what `user` says.
  function up(s) {
    const user = s.remote_identity.uri.user;
    const mic = { kind: 'audio', enabled: true, micOf: user, stop() { this.stopped = true; } };
    const sender = { track: mic, replaceTrack(track) { this.track = track; } };
    const receiver = { track: { kind: 'audio', remoteOf: user } };
    s.connection = Object.assign(new EventTarget(), {
      iceConnectionState: 'connected', getSenders: () => [sender], getReceivers: () => [receiver],
      getStats: async () => new Map(),
    });
    s.sender = sender;
    s.established = true;
    s.emit('confirmed');
    return s;
  }
  // A phone with Alice (1002) held and Bob (1003) in front.
  async function twoCalls() {
    const p = await registered();
    const alice = up(findCall(p, await p.engine.call('1002')));
    await p.engine.hold(alice.id);
    const bob = up(findCall(p, await p.engine.call('1003')));
    return { p, alice, bob, hears: (s) => carried(s.sender.track) };
  }
  const lastFacts = (p, s) => p.of('CallState').filter((e) => e.call_id === s.id).at(-1);

  // Alice held for a consultation with Bob.
  async function consulting() {
    const p = await registered();
    const alice = up(findCall(p, await p.engine.call('1002')));
    await p.engine.startConsult('1003', alice.id);
    const bob = up(p.ua().placed.at(-1));
    return { p, alice, bob, hears: (s) => carried(s.sender.track) };
  }

  test('merged: each far end hears the user and the other; the user hears both; both reported', async () => {
    for (const [name, setup] of [['a waiting call answered', twoCalls], ['a consultation', consulting]]) {
      const { p, alice, bob, hears } = await setup();
      assert.equal(alice.held, true, name);
      await p.engine.merge();
      assert.deepEqual(hears(alice), ['mic:1002', 'remote:1003'], name);
      assert.deepEqual(hears(bob), ['mic:1003', 'remote:1002'], name);
      assert.equal(alice.held, false, `${name}: the held call is resumed`);
      assert.deepEqual([...p.media.apart].map((s) => s.id), [alice.id, bob.id], name);
      for (const s of [alice, bob]) {
        assert.deepEqual([lastFacts(p, s).conference, lastFacts(p, s).consult_of], [true, ''], name);
      }
      assert.equal(p.audio.contexts.length, 1, name);
      await assert.rejects(p.engine.merge(), (e) => e === 'already a conference', name);
    }
  });

  test('mute and hold act on both calls; the far ends still hear each other while the user is muted', async () => {
    const { p, alice, bob, hears } = await twoCalls();
    await p.engine.merge();
    await p.engine.setMuted(true, bob.id);
    assert.deepEqual([hears(alice), hears(bob)], [['remote:1003'], ['remote:1002']]);
    assert.deepEqual([lastFacts(p, alice).muted, lastFacts(p, bob).muted], [true, true]);
    await p.engine.hold(alice.id);
    assert.deepEqual([alice.held, bob.held, hears(alice), hears(bob)], [true, true, [], []]);
    await p.engine.resume(bob.id);
    assert.deepEqual([alice.held, bob.held, hears(alice), hears(bob)],
      [false, false, ['remote:1003'], ['remote:1002']]);
    await p.engine.setMuted(false, alice.id);
    assert.deepEqual(hears(alice), ['mic:1002', 'remote:1003']);
  });

  test('one leaving (or hung up alone) gives the other its plain microphone back, as an ordinary call', async () => {
    for (const [name, leave] of [
      ['the far end leaves', (p, s) => s.emit('ended', { originator: 'remote' })],
      ['hung up by the user', async (p, s) => {
        await p.engine.hangup(s.id);
        s.emit('ended', { originator: 'local' });
      }],
    ]) {
      const { p, alice, bob, hears } = await twoCalls();
      await p.engine.merge();
      await p.engine.setMuted(true, alice.id);
      await leave(p, alice);
      assert.equal(bob.sender.track.micOf, '1003', name);
      assert.deepEqual(hears(bob), [], `${name}: still muted, by its own track`);
      await p.engine.setMuted(false, bob.id);
      assert.deepEqual(hears(bob), ['mic:1003'], name);
      assert.equal(alice.sender.track.micOf, undefined, `${name}: the gone call's microphone is not put back`);
      assert.equal(lastFacts(p, bob).conference, false, name);
      assert.deepEqual([...p.media.apart], [], name);
      assert.equal(p.audio.contexts[0].closed, true, `${name}: nothing left to mix`);
      await p.engine.hold(bob.id);
      assert.equal(alice.did.filter((d) => d === 'hold').length, 1, `${name}: hold no longer reaches the gone call`);
    }
  });

  test('merge is refused, changing nothing, with fewer than two calls up', async () => {
    const cases = [
      ['one call', ['1002'], 'two calls are needed to merge'],
      ['the second still ringing', ['1002', '1003 ringing'], 'a call is not answered yet'],
    ];
    for (const [name, numbers, error] of cases) {
      const p = await registered();
      const placed = [];
      for (const n of numbers) {
        const s = findCall(p, await p.engine.call(n.split(' ')[0]));
        placed.push(n.includes('ringing') ? s : up(s));
      }
      const reports = p.events.length;
      await assert.rejects(p.engine.merge(), (e) => e === error, name);
      assert.equal(p.events.length, reports, name);
      assert.equal(p.audio.contexts.length, 0, name);
      await p.engine.setMuted(true, placed[0].id);
      assert.equal(placed.filter((s) => s.muted).length, 1, `${name}: mute stays with its call`);
    }
  });

  test('the recording tone beeps into what every far end hears, one call or a conference', async () => {
    const { p, alice, bob, hears } = await twoCalls();
    await p.engine.setRecordingTone(true);
    assert.deepEqual([hears(alice), hears(bob)], [[], ['mic:1003', 'tone']], 'the held call hears nothing');
    const tone = p.audio.nodes.find((n) => n.oscillator);
    assert.equal(tone.frequency.value, TONE_HZ);
    assert.deepEqual(p.beeps.map((b) => b.ms), [TONE_EVERY_MS]);
    const gain = [...p.audio.nodes].find((n) => n.inputs.has(tone)).gain;
    p.audio.contexts[0].currentTime = 15;
    p.beeps[0].fn();
    assert.deepEqual(gain.steps.slice(-2).map(([v, at]) => [v > 0, at]), [[true, 15], [false, 15.2]], 'a 200 ms beep');
    await p.engine.merge();
    assert.deepEqual([hears(alice), hears(bob)],
      [['mic:1002', 'remote:1003', 'tone'], ['mic:1003', 'remote:1002', 'tone']]);
    await p.engine.setRecordingTone(false);
    assert.deepEqual([hears(alice), hears(bob)], [['mic:1002', 'remote:1003'], ['mic:1003', 'remote:1002']]);
    alice.emit('ended', { originator: 'remote' });
    assert.deepEqual(hears(bob), ['mic:1003']);
    assert.deepEqual(p.beeps, [null]);
  });

  test('a microphone chosen during calls reaches each at once, held, muted or mixed as it was', async () => {
    for (const merged of [false, true]) {
      const { p, alice, bob, hears } = await twoCalls();
      if (merged) {
        await p.engine.merge();
        await p.engine.setMuted(true, bob.id);
      }
      const before = merged ? [] : [alice.sender.track, bob.sender.track];
      await p.engine.setInputDevice('usb');
      const name = merged ? 'merged and muted' : 'one held, one in front';
      assert.deepEqual([hears(alice), hears(bob)],
        merged ? [['remote:1003'], ['remote:1002']] : [[], ['mic:usb']], name);
      assert.ok(before.every((track) => track.stopped), `${name}: the old captures end`);
      await p.engine.setMuted(false, bob.id);
      if (merged) assert.deepEqual(hears(alice), ['mic:usb', 'remote:1003'], name);
      else await p.engine.resume(alice.id);
      assert.deepEqual(hears(merged ? bob : alice), merged ? ['mic:usb', 'remote:1002'] : ['mic:usb'], name);
      assert.equal(p.media.input, 'usb', name);
    }
  });

  test('a microphone that cannot be opened is the rejection; the calls keep theirs', async () => {
    const { p, bob, hears } = await twoCalls();
    p.media.captureRefusal = { name: 'NotReadableError' };
    await assert.rejects(p.engine.setInputDevice('usb'), (e) => e.name === 'NotReadableError');
    assert.deepEqual(hears(bob), ['mic:1003']);
  });
});

describe('messages', () => {
  test('a message sent reports its outcome; one refused outright rejects and reports MessageFailed', async () => {
    const cases = [
      ['delivered', '1002', 'succeeded', true, { kind: 'MessageSent', peer: '1002', text: 'hi' }],
      ['failed', '1002', 'failed', false, { kind: 'MessageFailed', peer: '1002', text: 'hi', cause: 'Busy' }],
      ['refused outright', 'bad peer', null, 'Invalid target',
        { kind: 'MessageFailed', peer: 'bad peer', text: 'hi', cause: 'Invalid target' }],
    ];
    for (const [name, peer, outcome, answer, reported] of cases) {
      const p = await registered();
      const sending = p.engine.sendMessage(peer, '  hi ');
      if (outcome) {
        const [message] = p.ua().messages;
        assert.equal(message.target, `sip:${peer}@example.org`, name);
        message[outcome]({ cause: 'Busy' });
        assert.equal(await sending, answer, name);
      } else {
        await assert.rejects(sending, (e) => e === answer, name);
      }
      const { time, ...facts } = p.of(reported.kind)[0];
      assert.deepEqual(facts, reported, name);
    }
    await assert.rejects(phone().engine.sendMessage('1002', 'hi'), (e) => e === 'not registered');
  });

  test('a message arriving is reported; our own sent ones are not', async () => {
    const p = await registered();
    const from = (user) => ({ from: { uri: { user } }, body: 'hello' });
    p.ua().emit('newMessage', { originator: 'local', request: from('1001') });
    p.ua().emit('newMessage', { originator: 'remote', request: from('1002') });
    assert.deepEqual(p.of('MessageReceived').map(({ time, ...e }) => e),
      [{ kind: 'MessageReceived', peer: '1002', display: '1002', text: 'hello' }]);
  });

  test('once the program quits, a message arriving is refused, not answered 200 and lost', async () => {
    const p = await registered();
    const answers = [];
    p.engine.refuseMessages();
    p.ua().emit('newMessage', {
      originator: 'remote', request: { from: { uri: { user: '1002' } }, body: 'too late' },
      message: { reject: (options) => answers.push(options.status_code) },
    });
    assert.deepEqual(answers, [480]);
    assert.deepEqual(p.of('MessageReceived'), []);
  });
});
