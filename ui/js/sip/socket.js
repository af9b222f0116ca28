// The agent's connection to the SIP server: a WebSocket speaking SIP, in the
// shape the SIP library takes for a socket (url, via_transport, sip_uri,
// connect, disconnect, send, and the onconnect, ondisconnect and ondata
// handlers it sets).  The connection can be opened before there is an agent
// (the login opens it once it holds a domain); the agent's socket then takes
// that open connection instead of opening another, so a sign-in only
// registers.

// A connection opened early and never taken is closed after this long.
const EARLY_IDLE_MS = 60000;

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
 * Answers { openEarly(url), dropEarly(), socket(url) }: socket() makes the
 * library's socket, which takes the early connection when it is to the same
 * address and still open or opening.
 */
export function createConnections({
  connect, timers = { set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h) },
}) {
  // The address as asked for (the WebSocket's own url is normalised).
  let early = null; // { url, ws, idle }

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

  const socket = (url) => new SipSocket(String(url), connect, takeEarly);
  return { openEarly, dropEarly, socket };
}

const usable = (ws) => ws.readyState === OPEN || ws.readyState === CONNECTING;

function detach(ws) {
  ws.onopen = null;
  ws.onclose = null;
  ws.onmessage = null;
  ws.onerror = null;
}

class SipSocket {
  constructor(url, connect, takeEarly) {
    const identity = socketIdentity(url);
    this.url = url;
    this.sip_uri = identity.sip_uri;
    this.via_transport = identity.via_transport;
    this._connect = connect;
    this._takeEarly = takeEarly;
    this._ws = null;
    this.onconnect = () => {};
    this.ondisconnect = () => {};
    this.ondata = () => {};
  }

  connect() {
    if (this.isConnected() || this.isConnecting()) return;
    this.disconnect();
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
    ws.onopen = () => this.onconnect();
    ws.onclose = (e) => {
      if (this._ws !== ws) return;
      this._ws = null;
      this.ondisconnect(!e.wasClean, e.code, e.reason);
    };
    ws.onmessage = (e) => this.ondata(e.data);
    ws.onerror = () => {};
    // Taken open: the library hears of it as it would of a new connection,
    // after it has set its handlers.
    if (ws.readyState === OPEN) Promise.resolve().then(() => { if (this._ws === ws) this.onconnect(); });
  }

  disconnect() {
    const ws = this._ws;
    if (!ws) return;
    this._ws = null;
    detach(ws);
    ws.close();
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
