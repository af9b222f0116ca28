// The agent's connection to the SIP server: a WebSocket speaking SIP, in the
// shape the SIP library takes for a socket (url, via_transport, sip_uri,
// connect, disconnect, send, and the onconnect, ondisconnect and ondata
// handlers it sets).  The connection can be opened before there is an agent
// (the login opens it once it holds a domain); the agent's socket then takes
// that open connection instead of opening another, so a sign-in only
// registers.
//
// While open, the connection is watched: a double CRLF is sent now and then
// and the server must answer (with a CRLF, as servers that keep connections
// alive this way do, or with anything else) within KEEPALIVE.answerMs; a
// connection that stays silent is closed and reported lost, as a closed one
// is, so that the library connects again.  During a call it is asked more
// often, so that a dead connection is known within a few seconds.

// A connection opened early and never taken is closed after this long.
const EARLY_IDLE_MS = 60000;

// How often the connection is asked, idle and during a call, and how long it
// has to answer: a silent connection is known within 10 + 4 s idle and
// 2 + 2.5 s during a call.
export const KEEPALIVE = Object.freeze({ idleMs: 10000, callMs: 2000, answerMs: 2500, idleAnswerMs: 4000 });
// A connection still opening after this long is given up (a network that
// drops its packets would leave it opening for minutes), and tried again.
export const OPEN_TIMEOUT_MS = 5000;
const PING = '\r\n\r\n';
const PONG = '\r\n';
const utf8 = new TextDecoder('utf-8', { fatal: true });
const lenient = new TextDecoder('utf-8');
// The header fields a stateless answer copies (RFC 3261 8.2.6.2), long and compact names.
const ANSWER_FIELDS = /^(via|v|from|f|to|t|call-id|i|cseq)[ \t]*:/i;

// The text of a message that came as bytes, or null when they are not UTF-8.
function textOf(data) {
  if (typeof data === 'string') return data;
  try {
    return utf8.decode(data);
  } catch (e) {
    return null;
  }
}

// A message whose bytes are not UTF-8 is refused whole: a request is answered
// 400 without the library seeing it (its text could not be read faithfully).
function refusal(data) {
  const text = lenient.decode(data);
  const head = text.slice(0, Math.max(0, text.indexOf('\r\n\r\n'))).split('\r\n');
  if (head.length < 2 || head[0].startsWith('SIP/2.0')) return null;
  const fields = head.slice(1).filter((line) => ANSWER_FIELDS.test(line));
  const to = fields.findIndex((line) => /^(to|t)[ \t]*:/i.test(line));
  if (to >= 0 && !/;[ \t]*tag=/i.test(fields[to])) fields[to] += `;tag=${Math.random().toString(36).slice(2, 10)}`;
  return ['SIP/2.0 400 Bad Request', ...fields, 'Content-Length: 0', '', ''].join('\r\n');
}

const OPEN = 1;
const CONNECTING = 0;

// The SIP address and Via transport the library puts in its requests for a
// WebSocket address: "sip:host[:port];transport=ws" and "WSS" or "WS".
// Throws a TypeError for an address that is not ws: or wss:.
export function socketIdentity(url) {
  const match = /^(wss?):\/\/([^/?#]+)/i.exec(String(url));
  if (!match) throw new TypeError(`Invalid argument: ${url}`);
  return { sip_uri: `sip:${match[2]};transport=ws`, via_transport: match[1].toUpperCase() };
}

/**
 * connect(url): a new WebSocket to `url` speaking SIP; timers: { set(fn, ms),
 * clear(h) }.
 * Answers { openEarly(url), dropEarly(), socket(url), setBusy(on), probe() }:
 * socket() makes the library's socket, which takes the early connection when
 * it is to the same address and still open or opening; setBusy() says whether
 * a call is up (the connection is then asked more often); probe() asks every
 * open socket at once (the network changed, the machine woke).
 */
export function createConnections({
  connect, timers = { set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h) },
}) {
  // The address as asked for (the WebSocket's own url is normalised).
  let early = null; // { url, ws, idle }
  let busy = false;
  const sockets = new Set(); // the library's sockets made here, until the library lets them go

  function dropEarly() {
    if (!early) return;
    timers.clear(early.idle);
    detach(early.ws);
    early.ws.close();
    early = null;
  }

  // Opens the connection to `url` ahead of the agent, unless one is already
  // open or opening there.
  function openEarly(url) {
    if (early && early.url === String(url) && usable(early.ws)) return;
    dropEarly();
    let ws;
    try {
      ws = connect(String(url));
    } catch (e) {
      return; // the agent's own attempt reports it
    }
    const opened = { url: String(url), ws, idle: timers.set(() => { if (early === opened) dropEarly(); }, EARLY_IDLE_MS) };
    ws.onclose = () => {
      if (early === opened) {
        timers.clear(opened.idle);
        early = null;
      }
    };
    early = opened;
  }

  function takeEarly(url) {
    const taken = early;
    if (!taken || taken.url !== url || !usable(taken.ws)) return null;
    timers.clear(taken.idle);
    early = null;
    return taken.ws;
  }

  function socket(url) {
    const made = new SipSocket(String(url), connect, takeEarly, {
      timers, busy: () => busy, used: (socket, on) => (on ? sockets.add(socket) : sockets.delete(socket)),
    });
    return made;
  }

  function setBusy(on) {
    if (busy === !!on) return;
    busy = !!on;
    for (const s of sockets) s.rearm();
  }

  const probe = () => sockets.forEach((s) => s.probe());
  return { openEarly, dropEarly, socket, setBusy, probe };
}

const usable = (ws) => ws.readyState === OPEN || ws.readyState === CONNECTING;

function detach(ws) {
  ws.onopen = null;
  ws.onclose = null;
  ws.onmessage = null;
  ws.onerror = null;
}

class SipSocket {
  constructor(url, connect, takeEarly, { timers, busy, used }) {
    const identity = socketIdentity(url);
    this.url = url;
    this.sip_uri = identity.sip_uri;
    this.via_transport = identity.via_transport;
    this._connect = connect;
    this._takeEarly = takeEarly;
    this._ws = null;
    this._timers = timers;
    this._busy = busy;
    this._used = used; // told when the library connects the socket and when it disconnects it
    this._beat = null; // the next question
    this._answer = null; // the deadline of the question asked (or of the opening), while it runs
    this.onconnect = () => {};
    this.ondisconnect = () => {};
    this.ondata = () => {};
  }

  connect() {
    if (this.isConnected() || this.isConnecting()) return;
    this.disconnect();
    this._used(this, true);
    let ws = this._takeEarly(this.url);
    try {
      ws = ws || this._connect(this.url);
    } catch (e) {
      // The library learns of it as of any refused connection, and retries.
      Promise.resolve().then(() => this.ondisconnect(true, 0, String(e && e.message)));
      return;
    }
    this._ws = ws;
    ws.binaryType = 'arraybuffer';
    if (ws.readyState === CONNECTING) this._answer = this._timers.set(() => this._silent(ws), OPEN_TIMEOUT_MS);
    const opened = () => {
      this._timers.clear(this._answer);
      this._answer = null;
      this.rearm();
      this.onconnect();
    };
    ws.onopen = opened;
    ws.onclose = (e) => {
      if (this._ws !== ws) return;
      this._ws = null;
      this._stopWatch();
      this.ondisconnect(!e.wasClean, e.code, e.reason);
    };
    ws.onmessage = (e) => {
      this._heard();
      const text = textOf(e.data);
      if (text === null) {
        console.warn('[engine] a SIP message that is not UTF-8 was refused');
        const answer = refusal(e.data);
        if (answer) ws.send(answer);
        return;
      }
      // The answer to our question is for us alone.
      if (text !== PONG) this.ondata(text);
    };
    ws.onerror = () => {};
    // Taken open: the library hears of it as it would of a new connection,
    // after it has set its handlers.
    if (ws.readyState === OPEN) Promise.resolve().then(() => { if (this._ws === ws) opened(); });
  }

  disconnect() {
    this._used(this, false);
    const ws = this._ws;
    if (!ws) return;
    this._ws = null;
    this._stopWatch();
    detach(ws);
    ws.close();
  }

  // The next question after the usual pause, unless one is being answered.
  rearm() {
    if (!this.isConnected() || this._answer !== null) return;
    this._timers.clear(this._beat);
    this._beat = this._timers.set(() => this._ask(), this._busy() ? KEEPALIVE.callMs : KEEPALIVE.idleMs);
  }

  // Asks now (unless a question is already out).
  probe() {
    if (!this.isConnected() || this._answer !== null) return;
    this._ask();
  }

  _ask() {
    const ws = this._ws;
    this._timers.clear(this._beat);
    this._beat = null;
    if (!this.isConnected()) return;
    const wait = this._busy() ? KEEPALIVE.answerMs : KEEPALIVE.idleAnswerMs;
    this._answer = this._timers.set(() => this._silent(ws), wait);
    try {
      ws.send(PING);
    } catch (e) {
      // a socket that cannot send is as silent as one that does not answer
    }
  }

  _heard() {
    if (this._answer === null) return;
    this._timers.clear(this._answer);
    this._answer = null;
    this.rearm();
  }

  // Unanswered, or never opened: the connection is given up as lost (a
  // half-dead connection may never report its own end).
  _silent(ws) {
    this._answer = null;
    if (this._ws !== ws) return;
    console.warn(`[engine] the connection to the server ${ws.readyState === OPEN ? 'stopped answering' : 'did not open'}`);
    this._ws = null;
    this._stopWatch();
    detach(ws);
    try {
      ws.close();
    } catch (e) {
      // closing a dead connection may throw; it is gone either way
    }
    this.ondisconnect(true, 1006, 'the connection stopped answering');
  }

  _stopWatch() {
    this._timers.clear(this._beat);
    this._timers.clear(this._answer);
    this._beat = null;
    this._answer = null;
  }

  send(message) {
    if (!this.isConnected()) return false;
    this._ws.send(message);
    return true;
  }

  isConnected() {
    return !!this._ws && this._ws.readyState === OPEN;
  }

  isConnecting() {
    return !!this._ws && this._ws.readyState === CONNECTING;
  }
}
