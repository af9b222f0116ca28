// The engine's subscriptions: message waiting and busy lamps.  The bodies the
// server sends are read by pure rules (tables of good and bad bodies); the
// subscriptions themselves run in the engine as the page assembles it, on the
// real SIP library, against a SIP server scripted here behind the engine's
// WebSocket: what is subscribed and when, what is reported, what is tried
// again and what is not.
import { test, describe, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import JsSIP from 'jssip';
import { DOMParser } from '@xmldom/xmldom';
import { createEngine } from '../ui/js/sip/assembly.js';
import { createConnections } from '../ui/js/sip/socket.js';
import { readMessageSummary, MAX_SUMMARY_LENGTH, MAX_MESSAGE_COUNT } from '../ui/js/sip/message-summary.js';
import { readDialogInfo, lampState, MAX_DIALOG_INFO_LENGTH } from '../ui/js/sip/dialog-info.js';
import { MWI_EXPIRES_S } from '../ui/js/sip/message-waiting.js';
import { MAX_LAMPS, LAMP_EXPIRES_S } from '../ui/js/sip/lamp-subscriptions.js';
import { RETRY_MIN_MS, RETRY_MAX_MS } from '../ui/js/sip/subscription.js';

// The web view's DOMParser answers a document for any text; here a document,
// or null for text that is not well-formed, as js/engine.js makes it.
function parseXml(text) {
  try {
    return new DOMParser({ onError: (level, message) => { if (level !== 'warning') throw new Error(message); } })
      .parseFromString(text, 'application/xml');
  } catch (e) {
    return null;
  }
}

const ADDRESS = 'sip:1002@example.org';
const SUMMARY = 'Messages-Waiting: yes\r\nMessage-Account: sip:*97@example.org\r\nVoice-Message: 2/8 (0/2)\r\n';

// A dialog-info document of `dialogs` ([id, state] pairs).
function dialogInfo(version, state, dialogs = [], { entity = ADDRESS, identity = ADDRESS } = {}) {
  const body = dialogs.map(([id, s]) => `<dialog id="${id}" direction="initiator"><state>${s}</state>`
    + `<local><identity display="Bob">${identity}</identity></local></dialog>`).join('');
  return '<?xml version="1.0"?>\n<dialog-info xmlns="urn:ietf:params:xml:ns:dialog-info" '
    + `version="${version}" state="${state}" entity="${entity}">${body}</dialog-info>`;
}

describe('message summaries', () => {
  test('read into new and old voice messages and the account', () => {
    const cases = [
      ['CRLF', SUMMARY, { new: 2, old: 8, account: 'sip:*97@example.org' }],
      ['LF', SUMMARY.replace(/\r\n/g, '\n'), { new: 2, old: 8, account: 'sip:*97@example.org' }],
      ['lower case, no urgent counts', 'messages-waiting: YES\nvoice-message: 3/0', { new: 3, old: 0, account: '' }],
      ['blanks inside', 'Messages-Waiting:no\r\nVoice-Message:  0 / 4 ( 0 / 1 )', { new: 0, old: 4, account: '' }],
      ['waiting, uncounted: one new', 'Messages-Waiting: yes\r\n', { new: 1, old: 0, account: '' }],
      ['nothing waiting, uncounted', 'Messages-Waiting: no', { new: 0, old: 0, account: '' }],
      ['other classes are not counted', 'Messages-Waiting: yes\r\nFax-Message: 4/4\r\nVoice-Message: 1/0',
        { new: 1, old: 0, account: '' }],
      ['the headers of single messages are not read',
        `\r\n${SUMMARY}\r\nTo: <sip:x@y>\r\nSubject: <script>alert(1)</script>\r\nVoice-Message: 9/9\r\n`,
        { new: 2, old: 8, account: 'sip:*97@example.org' }],
      ['a sips: account', 'Messages-Waiting: yes\nMessage-Account: sips:vm@example.org\nVoice-Message: 1/1',
        { new: 1, old: 1, account: 'sips:vm@example.org' }],
      ['the largest count', `Messages-Waiting: yes\nVoice-Message: ${MAX_MESSAGE_COUNT}/0`,
        { new: MAX_MESSAGE_COUNT, old: 0, account: '' }],
    ];
    for (const [name, body, summary] of cases) assert.deepEqual(readMessageSummary(body), { summary }, name);
  });

  test('refused, never a count: what is no summary', () => {
    const cases = [
      ['no body', undefined],
      ['empty', ''],
      ['no Messages-Waiting', 'Voice-Message: 2/8'],
      ['neither yes nor no', 'Messages-Waiting: maybe\nVoice-Message: 2/8'],
      ['Messages-Waiting twice', 'Messages-Waiting: no\nMessages-Waiting: yes\nVoice-Message: 2/8'],
      ['a huge count', `Messages-Waiting: yes\nVoice-Message: ${MAX_MESSAGE_COUNT + 1}/0`],
      ['more digits than any count', 'Messages-Waiting: yes\nVoice-Message: 1/12345678901234567890'],
      ['a huge urgent count', 'Messages-Waiting: yes\nVoice-Message: 1/0 (1000000/0)'],
      ['a negative count', 'Messages-Waiting: yes\nVoice-Message: -1/0'],
      ['words for counts', 'Messages-Waiting: yes\nVoice-Message: two/eight'],
      ['a page', '<html><body>Messages-Waiting: yes</body></html>'],
      ['too long', `Messages-Waiting: yes\nVoice-Message: 1/0\nX-Pad: ${'x'.repeat(MAX_SUMMARY_LENGTH)}`],
      ...[
        ['markup', 'sip:<img src=x onerror=alert(1)>'],
        ['a javascript: address', 'javascript:alert(1)'],
        ['quotes', 'sip:"vm"@example.org'],
        ['no SIP address', 'tel:+15550100'],
        ['a second value', 'sip:vm@example.org sip:other@example.org'],
      ].map(([what, account]) => [`an account with ${what}`,
        `Messages-Waiting: yes\nMessage-Account: ${account}\nVoice-Message: 1/0`]),
    ];
    for (const [name, body] of cases) assert.ok(readMessageSummary(body).refused, name);
  });
});

describe('dialog states', () => {
  test('read into the dialogs and their states', () => {
    const cases = [
      ['one call up', dialogInfo(3, 'full', [['a', 'confirmed']]),
        { version: 3, full: true, dialogs: [{ id: 'a', state: 'confirmed' }] }],
      ['a partial change of two', dialogInfo(0, 'partial', [['a', 'Early'], ['b', 'terminated']]),
        { version: 0, full: false, dialogs: [{ id: 'a', state: 'early' }, { id: 'b', state: 'terminated' }] }],
      ['no dialogs', dialogInfo(7, 'full'), { version: 7, full: true, dialogs: [] }],
      ['a telephone identity', dialogInfo(1, 'full', [['a', 'trying']], { identity: 'tel:+15550100' }),
        { version: 1, full: true, dialogs: [{ id: 'a', state: 'trying' }] }],
    ];
    for (const [name, text, info] of cases) assert.deepEqual(readDialogInfo(text, parseXml), { info }, name);
  });

  test('refused: hostile or wrong documents', () => {
    const info = (attributes, inner = '') =>
      `<dialog-info xmlns="urn:ietf:params:xml:ns:dialog-info" ${attributes}>${inner}</dialog-info>`;
    const inCall = (parties) => dialogInfo(1, 'full', [['a', 'confirmed']], parties);
    const cases = [
      ['no body', undefined],
      ['not XML', 'busy'],
      ['not well-formed', info('version="1" state="full"', '<dialog id="a"><state>confirmed</dialog>')],
      ['another document', '<presence xmlns="urn:ietf:params:xml:ns:pidf" entity="sip:1002@example.org"/>'],
      ['dialog-info without its namespace', '<dialog-info version="1" state="full"/>'],
      ['no version', info('state="full"')],
      ['a version that is no number', info('version="1e3" state="full"')],
      ['neither full nor partial', info('version="1" state="some"')],
      ['a dialog without an id', info('version="1" state="full"', '<dialog><state>confirmed</state></dialog>')],
      ['a dialog in no known state', dialogInfo(1, 'full', [['a', 'on fire']])],
      ['a dialog without a state', info('version="1" state="full"', '<dialog id="a"/>')],
      ['markup in an identity', inCall({ identity: '&lt;img src=x onerror=alert(1)&gt;' })],
      ['an identity that is no address', inCall({ identity: 'javascript:alert(1)' })],
      ['markup in a display name', inCall().replace('Bob', '&lt;b&gt;Bob&lt;/b&gt;')],
      ['markup in the entity', dialogInfo(1, 'full', [], { entity: 'sip:&lt;script&gt;@x' })],
      ['entities', '<!DOCTYPE d [<!ENTITY a "aaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>'
        + info('version="1" state="full"', '&b;')],
      ['huge', inCall().replace('<dialog ', `${' '.repeat(MAX_DIALOG_INFO_LENGTH)}<dialog `)],
    ];
    for (const [name, text] of cases) assert.ok(readDialogInfo(text, parseXml).refused, name);
  });

  test('a lamp: busy in any call up, else ringing while one is set up, else idle', () => {
    const cases = [
      [[], 'idle'], [['terminated'], 'idle'],
      [['trying'], 'ringing'], [['proceeding'], 'ringing'], [['early'], 'ringing'],
      [['early', 'confirmed'], 'busy'], [['confirmed', 'terminated'], 'busy'],
    ];
    for (const [states, lamp] of cases) assert.equal(lampState(states), lamp, states.join());
  });
});

// A SIP message as text: { method, status, ruri, headers (name in lower case
// -> values), body }.
function parseSip(text) {
  const split = text.indexOf('\r\n\r\n');
  const [start, ...lines] = text.slice(0, split).split('\r\n');
  const headers = new Map();
  for (const line of lines) {
    const colon = line.indexOf(':');
    const name = line.slice(0, colon).trim().toLowerCase();
    headers.set(name, [...(headers.get(name) || []), line.slice(colon + 1).trim()]);
  }
  const [a, b] = start.split(' ');
  const request = a !== 'SIP/2.0';
  return { text, method: request ? a : null, ruri: request ? b : null, status: request ? 0 : Number(b), headers,
    body: text.slice(split + 4), header: (name) => (headers.get(name.toLowerCase()) || [''])[0] };
}

const uriOf = (nameAddr) => /<([^>]*)>/.exec(nameAddr)[1];
const tagOf = (nameAddr) => (/;tag=([^;>\s]+)/.exec(nameAddr) || [])[1];
let tags = 0;

// The SIP server of the tests, behind the WebSockets the engine opens: it
// answers REGISTER with 200, SUBSCRIBE with the status `answer(request)`
// gives (200 by default), keeps the subscriptions it accepted, and sends
// NOTIFYs when the test asks.
class ScriptedServer {
  constructor() {
    this.sockets = [];
    this.received = []; // parsed, in order
    this.answer = () => 200;
  }

  // The engine's WebSocket: it opens at once, and the server reads what is sent on it.
  connect() {
    const ws = { readyState: 0, sent: [] };
    ws.send = (text) => {
      if (text === '\r\n\r\n') return; // the keepalive, whose timers the tests leave out
      queueMicrotask(() => this.receive(ws, parseSip(text)));
    };
    ws.close = () => { ws.readyState = 3; };
    queueMicrotask(() => {
      ws.readyState = 1;
      ws.onopen();
    });
    this.sockets.push(ws);
    return ws;
  }

  get socket() { return this.sockets.at(-1); }

  deliver(text, ws = this.socket) {
    ws.onmessage({ data: text });
  }

  // The connection breaks.
  drop() {
    const ws = this.socket;
    ws.readyState = 3;
    ws.onclose({ wasClean: false, code: 1006, reason: '' });
  }

  receive(ws, message) {
    if (ws.readyState !== 1) return;
    message.at = Date.now();
    message.ws = ws;
    this.received.push(message);
    if (message.method === 'REGISTER') this.respond(message, 200, [`Contact: ${message.header('contact')}`]);
    if (message.method === 'SUBSCRIBE') {
      const status = this.answer(message);
      this.respond(message, status, status === 200 ? ['Contact: <sip:presence@sip.example.org;transport=ws>',
        `Expires: ${message.header('expires')}`] : []);
    }
  }

  respond(request, status, extra = []) {
    const to = request.header('to');
    const tag = tagOf(to) || (request.toTag = `srv${++tags}`);
    this.deliver([`SIP/2.0 ${status} ${status === 200 ? 'OK' : 'Refused'}`,
      ...request.headers.get('via').map((v) => `Via: ${v}`), `From: ${request.header('from')}`,
      `To: ${tagOf(to) ? to : `${to};tag=${tag}`}`, `Call-ID: ${request.header('call-id')}`,
      `CSeq: ${request.header('cseq')}`, ...extra, 'Content-Length: 0', '', ''].join('\r\n'), request.ws);
  }

  // The SUBSCRIBEs of `event`: those that begin a subscription (whatever came
  // of them), or (`inDialog`) the refreshes and un-SUBSCRIBEs within one.
  subscribes(event, inDialog = false) {
    return this.received.filter((m) => m.method === 'SUBSCRIBE' && m.header('event') === event
      && !!tagOf(m.header('to')) === inDialog);
  }

  inDialog(event) {
    return this.subscribes(event, true);
  }

  // A NOTIFY within the subscription the initial SUBSCRIBE `sub` made.
  notify(sub, body, type, state = 'active;expires=600') {
    sub.cseq = (sub.cseq || 0) + 1;
    this.request('NOTIFY', uriOf(sub.header('contact')), [`From: <${uriOf(sub.header('to'))}>;tag=${sub.toTag}`,
      `To: ${sub.header('from')}`, `Call-ID: ${sub.header('call-id')}`, `CSeq: ${sub.cseq} NOTIFY`,
      'Contact: <sip:presence@sip.example.org;transport=ws>', `Event: ${sub.header('event')}`,
      `Subscription-State: ${state}`], body, type);
  }

  // A NOTIFY outside any subscription, to the phone's registered contact.
  unsolicited(to, body, type = 'application/simple-message-summary', event = 'message-summary') {
    const register = this.received.findLast((m) => m.method === 'REGISTER');
    this.request('NOTIFY', uriOf(register.header('contact')), [`From: <sip:voicemail@example.org>;tag=vm${++tags}`,
      `To: <${to}>`, `Call-ID: unasked${tags}`, 'CSeq: 1 NOTIFY', `Event: ${event}`,
      'Subscription-State: active'], body, type);
  }

  // A body given as bytes (a Buffer) is sent in a binary frame.
  request(method, ruri, headers, body, type) {
    const head = [`${method} ${ruri} SIP/2.0`, `Via: SIP/2.0/WSS sip.example.org;branch=z9hG4bK${++tags}`,
      'Max-Forwards: 70', ...headers, `Content-Type: ${type}`, `Content-Length: ${Buffer.byteLength(body)}`, '', '']
      .join('\r\n');
    if (typeof body === 'string') this.deliver(head + body);
    else this.deliver(new Uint8Array(Buffer.concat([Buffer.from(head), body])).buffer);
  }

  // The phone's answers to the server's requests.
  answers() {
    return this.received.filter((m) => m.status).map((m) => m.status);
  }
}

// The engine on the real library, its connections opened to a scripted
// server (their keepalive left out), with the reported events.
function phone() {
  const server = new ScriptedServer();
  const engine = createEngine({
    library: { current: () => JsSIP, ready: Promise.resolve() },
    media: {},
    connections: createConnections({ connect: () => server.connect(), timers: { set: () => null, clear: () => {} } }),
    server: () => ({ socket: 'wss://sip.example.org/ws', stun: [] }),
    parseXml,
  });
  const events = [];
  engine.init({ onEvent: (kind, payload) => events.push({ kind, ...payload }) });
  return { engine, server, events, of: (kind) => events.filter((e) => e.kind === kind).map(({ kind: k, ...e }) => e) };
}

// Lets the library and the server answer each other.
const settle = () => new Promise((resolve) => setImmediate(resolve));

// Time passes a second at a time (on the tests' clock), each answer in its second.
async function elapse(ms) {
  for (let left = ms; left >= 0; left -= 1000) {
    mock.timers.tick(Math.min(left, 1000));
    await settle();
    if (left <= 1000) break;
  }
}

// A phone registered as 1001 at example.org.
async function registered(p = phone()) {
  await p.engine.register('example.org', '1001', 'secret');
  await settle();
  assert.equal(p.of('RegistrationState').at(-1).state, 'ok');
  return p;
}

describe('subscriptions', () => {
  let warnings;
  beforeEach(() => {
    mock.timers.enable({ apis: ['setTimeout', 'setInterval', 'Date'] });
    warnings = mock.method(console, 'warn', () => {});
  });
  afterEach(() => {
    mock.timers.reset();
    mock.restoreAll();
  });

  test('message waiting: the own address subscribed once registered; each summary reported', async () => {
    const p = await registered();
    const [sub] = p.server.subscribes('message-summary');
    assert.equal(sub.ruri, 'sip:1001@example.org');
    assert.equal(sub.header('accept'), 'application/simple-message-summary');
    assert.equal(sub.header('expires'), String(MWI_EXPIRES_S));
    p.server.notify(sub, SUMMARY, 'application/simple-message-summary');
    p.server.notify(sub, 'Messages-Waiting: perhaps', 'application/simple-message-summary');
    p.server.notify(sub, 'Messages-Waiting: no', 'text/plain');
    p.server.notify(sub, 'Messages-Waiting: yes\r\nVoice-Message: 0/10', 'Application/Simple-Message-Summary; x=1');
    await settle();
    assert.deepEqual(p.of('MessageWaiting'), [
      { new: 2, old: 8, account: 'sip:*97@example.org' }, { new: 0, old: 10, account: '' },
    ]);
    assert.deepEqual(p.server.answers(), [200, 200, 200, 200]);
    assert.equal(warnings.mock.callCount(), 2, 'the summary refused and the one of another type');
  });

  test('a message whose bytes are not UTF-8 is refused whole, answered 400; UTF-8 bytes are read as text', async () => {
    const p = await registered();
    const [sub] = p.server.subscribes('message-summary');
    const type = 'application/simple-message-summary';
    const summary = (account) => Buffer.concat([Buffer.from('Messages-Waiting: yes\r\nMessage-Account: '), account,
      Buffer.from('\r\nVoice-Message: 3/1\r\n')]);
    p.server.notify(sub, summary(Buffer.from('sip:*97@example.org')), type);
    p.server.notify(sub, summary(Buffer.from([0x73, 0x69, 0x70, 0x3a, 0xff, 0xfe, 0x40, 0x78])), type);
    p.server.notify(sub, summary(Buffer.from('sip:b\u00fcro@example.org')), type);
    p.server.notify(sub, summary(Buffer.from('sip:b\u00fcro@example.org', 'latin1')), type);
    await settle();
    assert.deepEqual(p.of('MessageWaiting').map((e) => e.account),
      ['sip:*97@example.org', 'sip:b\u00fcro@example.org']);
    assert.deepEqual(p.server.answers(), [200, 400, 200, 400]);
    const refused = p.server.received.filter((m) => m.status === 400);
    assert.ok(refused.every((m) => m.header('call-id') === sub.header('call-id') && tagOf(m.header('to'))));
  });

  test('a summary sent unasked is taken only when it is for the phone\'s own user and whole', async () => {
    const p = await registered();
    p.server.unsolicited('sip:1001@example.org', SUMMARY);
    p.server.unsolicited('sip:1002@example.org', 'Messages-Waiting: yes\r\nVoice-Message: 5/0');
    p.server.unsolicited('sip:1001@example.org', '<b>5</b>', 'text/html');
    p.server.unsolicited('sip:1001@example.org', 'Messages-Waiting: yes\r\nMessage-Account: javascript:x\r\n');
    p.server.unsolicited('sip:1001@example.org', dialogInfo(1, 'full'), 'application/dialog-info+xml', 'dialog');
    p.server.unsolicited('sip:1001@example.org', 'x', 'text/plain', 'x-unknown');
    await settle();
    assert.deepEqual(p.of('MessageWaiting'), [{ new: 2, old: 8, account: 'sip:*97@example.org' }]);
    assert.deepEqual(p.server.answers(), [200, 481, 481, 481, 481, 489],
      'taken: 200; not taken: no such subscription; an event the phone does not know: 489');
  });

  test('made again after each reconnection, the lost ones ended over it; the lamps unknown meanwhile', async () => {
    const p = await registered();
    await p.engine.watchLamps(['1002']);
    await settle();
    const [lost] = p.server.subscribes('message-summary');
    const [lamp] = p.server.subscribes('dialog');
    p.server.notify(lamp, dialogInfo(0, 'full', [['a', 'confirmed']]), 'application/dialog-info+xml');
    // (the library ends a subscription whose SUBSCRIBE's transaction the lost connection cuts short)
    await elapse(5000);
    p.server.drop();
    mock.timers.tick(10000); // the library's pause before it connects again
    await settle();
    assert.equal(p.server.sockets.length, 2);
    assert.equal(p.server.subscribes('message-summary').length, 2);
    assert.equal(p.server.subscribes('dialog').length, 2);
    assert.deepEqual(p.of('BusyLamp'), [{ number: '1002', state: 'busy' }, { number: '1002', state: 'unknown' }]);
    const [, mwi] = p.server.subscribes('message-summary');
    p.server.notify(mwi, SUMMARY, 'application/simple-message-summary');
    await settle();
    assert.equal(p.of('MessageWaiting').length, 1);
    const ends = (m) => [m.header('call-id'), m.header('expires') === '0'];
    assert.deepEqual(p.server.inDialog('message-summary').map(ends), [[lost.header('call-id'), true]]);
    await elapse(MWI_EXPIRES_S * 1000 * 2);
    assert.deepEqual([...new Set(p.server.inDialog('message-summary').slice(1).map(ends).map(String))],
      [String([mwi.header('call-id'), false])], 'only the live subscription is refreshed');
  });

  test('signing out, or in again, ends every subscription (Expires: 0) before the connection closes', async () => {
    for (const [name, leave] of [['signing out', (e) => e.unregister()],
      ['signing in as another', (e) => e.register('example.org', '1003', 'secret')]]) {
      const p = await registered();
      await p.engine.watchLamps(['1002', '1003']);
      await settle();
      const [first] = p.server.sockets;
      p.server.notify(p.server.subscribes('dialog')[0], dialogInfo(0, 'full', [['a', 'early']]),
        'application/dialog-info+xml');
      await leave(p.engine);
      await settle();
      const ended = [...p.server.inDialog('message-summary'), ...p.server.inDialog('dialog')];
      assert.deepEqual(ended.map((m) => [m.ruri.startsWith('sip:presence@'), m.header('expires'), m.ws === first]),
        [[true, '0', true], [true, '0', true], [true, '0', true]], name);
      assert.deepEqual(p.of('BusyLamp'), [{ number: '1002', state: 'ringing' }, { number: '1002', state: 'unknown' }],
        name);
    }
  });

  test('a lamp follows its user\'s dialogs by version: whole and partial states, older ones and gaps', async () => {
    const p = await registered();
    await p.engine.watchLamps(['1002']);
    await settle();
    const [sub] = p.server.subscribes('dialog');
    const steps = [
      // document, the lamp then, whether the phone asks for the whole state again
      [dialogInfo(0, 'full', [['a', 'terminated']]), 'idle'],
      [dialogInfo(1, 'partial', [['a', 'early']]), 'ringing'],
      [dialogInfo(1, 'partial', [['a', 'confirmed']]), 'ringing', 'a repeated version'],
      [dialogInfo(3, 'partial', [['a', 'confirmed']]), 'ringing', 'a gap: the whole state asked for', true],
      [dialogInfo(4, 'full', [['a', 'confirmed'], ['b', 'early']]), 'busy'],
      [dialogInfo(2, 'full', []), 'busy', 'an older one'],
      [dialogInfo(5, 'partial', [['a', 'terminated']]), 'ringing', 'b is still ringing'],
      [dialogInfo(6, 'partial', [['b', 'terminated']]), 'idle'],
      [dialogInfo(7, 'full', [['c', 'confirmed']], { identity: '&lt;script&gt;' }), 'idle', 'hostile: refused'],
      ['<dialog-info', 'idle', 'no XML'],
      [dialogInfo(8, 'full', [['c', 'proceeding']]), 'ringing'],
    ];
    for (const [document, lamp, why = '', asks = false] of steps) {
      const refreshes = p.server.inDialog('dialog').length;
      p.server.notify(sub, document, 'application/dialog-info+xml');
      await settle();
      assert.equal(p.of('BusyLamp').at(-1).state, lamp, why || document);
      assert.equal(p.server.inDialog('dialog').length, refreshes + (asks ? 1 : 0), why || document);
    }
    assert.deepEqual(p.of('BusyLamp').map((e) => e.state), ['idle', 'ringing', 'busy', 'ringing', 'idle', 'ringing']);
    assert.equal(warnings.mock.callCount(), 2);
  });

  test('a lamp refused for good stays unknown, never tried again; one ended otherwise is, after a pause', async () => {
    const p = await registered();
    const refusals = { 2001: 403, 2002: 404, 2003: 489, 2004: 500 };
    p.server.answer = (m) => refusals[(/sip:(\d+)@/.exec(m.ruri) || [])[1]] || 200;
    await p.engine.watchLamps(['2001', '2002', '2003', '2004', '2005', '2006', '2007']);
    await settle();
    const first = (n) => p.server.subscribes('dialog').find((m) => m.ruri === `sip:${n}@example.org`);
    const type = 'application/dialog-info+xml';
    p.server.notify(first(2005), dialogInfo(0, 'full'), type, 'terminated;reason=rejected');
    p.server.notify(first(2006), dialogInfo(0, 'full'), type, 'terminated;reason=deactivated');
    p.server.notify(first(2007), dialogInfo(0, 'full'), type, 'terminated;reason=probation;retry-after=120');
    await settle();
    const tries = () => Object.fromEntries([2001, 2002, 2003, 2004, 2005, 2006, 2007]
      .map((n) => [n, p.server.subscribes('dialog').filter((m) => m.ruri === `sip:${n}@example.org`).length]));
    const after = async (ms) => {
      await elapse(ms);
      return tries();
    };
    assert.deepEqual(await after(0), { 2001: 1, 2002: 1, 2003: 1, 2004: 1, 2005: 1, 2006: 2, 2007: 1 },
      'deactivated: subscribed again at once');
    assert.deepEqual(await after(RETRY_MIN_MS), { 2001: 1, 2002: 1, 2003: 1, 2004: 2, 2005: 1, 2006: 2, 2007: 1 });
    assert.equal((await after(120000 - RETRY_MIN_MS - 1))[2007], 1);
    assert.equal((await after(1))[2007], 2, 'the server\'s own pause kept');
    const later = await after(RETRY_MAX_MS * 5);
    assert.deepEqual([later[2001], later[2002], later[2003], later[2005]], [1, 1, 1, 1], 'never tried again');
    const times = p.server.subscribes('dialog').filter((m) => m.ruri === 'sip:2004@example.org').map((m) => m.at);
    const pauses = times.slice(1).map((t, i) => t - times[i]);
    assert.deepEqual(pauses, pauses.map((_, i) => Math.min(RETRY_MIN_MS * 2 ** i, RETRY_MAX_MS)), 'the pause doubles');
    assert.ok(pauses.at(-1) === RETRY_MAX_MS && pauses.at(-2) === RETRY_MAX_MS, 'up to the longest');
    assert.deepEqual(p.of('BusyLamp').filter((e) => e.number !== '2004' && e.number !== '2006'), [
      { number: '2001', state: 'unknown' }, { number: '2002', state: 'unknown' }, { number: '2003', state: 'unknown' },
      { number: '2005', state: 'idle' }, { number: '2005', state: 'unknown' },
      { number: '2007', state: 'idle' }, { number: '2007', state: 'unknown' },
    ]);
  });

  test('busy lamps for the first numbers only; the rest, and what is no number, unknown once', async () => {
    const numbers = Array.from({ length: MAX_LAMPS + 10 }, (_, i) => String(2000 + i));
    const p = phone();
    await p.engine.watchLamps([...numbers, 'john doe', numbers[0]]);
    const unknown = [...numbers.slice(MAX_LAMPS), 'john doe'].map((number) => ({ number, state: 'unknown' }));
    assert.deepEqual(p.of('BusyLamp'), unknown, 'at once, before any registration');
    await registered(p);
    const subscribed = p.server.subscribes('dialog');
    assert.deepEqual(subscribed.map((m) => m.ruri), numbers.slice(0, MAX_LAMPS).map((n) => `sip:${n}@example.org`));
    assert.deepEqual(new Set(subscribed.map((m) => [m.header('accept'), m.header('expires')].join())),
      new Set([`application/dialog-info+xml,${LAMP_EXPIRES_S}`]));

    await p.engine.watchLamps([...numbers, 'john doe']);
    await settle();
    assert.equal(p.server.received.filter((m) => m.method === 'SUBSCRIBE').length, MAX_LAMPS + 1, 'nothing new');
    await p.engine.watchLamps(numbers.slice(2));
    await settle();
    assert.deepEqual(p.server.inDialog('dialog').map((m) => [m.header('to'), m.header('expires')]),
      [0, 1].map((i) => [`<sip:${numbers[i]}@example.org>;tag=${subscribed[i].toTag}`, '0']), 'the removed ones ended');
    assert.deepEqual(p.server.subscribes('dialog').slice(MAX_LAMPS).map((m) => m.ruri),
      numbers.slice(MAX_LAMPS, MAX_LAMPS + 2).map((n) => `sip:${n}@example.org`), 'those now among the first');
    assert.equal(p.of('BusyLamp').length, unknown.length, 'and no report until the server tells');

    for (const bad of ['1002', [1002], null]) {
      await assert.rejects(p.engine.watchLamps(bad), TypeError);
    }
    await settle();
    // the message summary's, the lamps', the two ended and the two new ones
    const all = p.server.received.filter((m) => m.method === 'SUBSCRIBE');
    assert.equal(all.length, 1 + MAX_LAMPS + 4, 'nothing changed');
  });
});
