'use strict';
// A scripted SIP user agent over the service's secure WebSocket
// (sip_socket.js), for what the JsSIP peers cannot do: it sends any request,
// answering a digest challenge once as a user agent does, registers (taking
// the GRUU the registrar gives, which its subscriptions then use as their
// contact), and holds subscriptions, answering and keeping their NOTIFYs.
//
//   const client = await openSipClient(server, { user: '1001', password });
//   await client.register();                        // optional: NOTIFYs then come by GRUU
//   await client.reconnect();                       // a new connection, registered again
//   const sub = await client.subscribe('1002', 'dialog');
//   sub.statuses;                                   // every final status: [407, 200]
//   const notify = await sub.nextNotify();          // { state, contentType, body, contact }
//   await sub.end();                                // SUBSCRIBE with Expires: 0: its status
//   client.close();
//
// nextNotify(), like a peer's waitFor(), takes the first NOTIFY not yet taken
// that matches the predicate, waiting for it up to timeoutMs.

const crypto = require('node:crypto');
const { openSipSocket } = require('./sip_socket');
const { digestAuthorization } = require('./digest');

const ANSWER_MS = 5000;
const token = () => crypto.randomBytes(8).toString('hex');
// Header field names in their long form (RFC 3261 7.3.3, RFC 6665 for o, u).
const COMPACT = {
  i: 'call-id', f: 'from', t: 'to', v: 'via', m: 'contact', c: 'content-type', l: 'content-length',
  o: 'event', k: 'supported', u: 'allow-events',
};

/** A SIP message: its first line, header fields in order (names in lower case, long form), body. */
function parseMessage(text) {
  const end = text.indexOf('\r\n\r\n');
  const lines = (end < 0 ? text : text.slice(0, end)).split('\r\n');
  const first = lines.shift();
  const fields = lines.map((line) => {
    const colon = line.indexOf(':');
    const name = line.slice(0, colon).trim().toLowerCase();
    return [COMPACT[name] || name, line.slice(colon + 1).trim()];
  });
  const status = /^SIP\/2\.0 (\d{3})/.exec(first);
  return {
    first,
    body: end < 0 ? '' : text.slice(end + 4),
    status: status ? Number(status[1]) : null,
    method: status ? null : first.split(' ')[0],
    header: (name) => (fields.find(([n]) => n === name) || [])[1] ?? null,
    headers: (name) => fields.filter(([n]) => n === name).map(([, value]) => value),
  };
}

const tagOf = (nameAddr) => (/;tag=([^;>\s]+)/.exec(nameAddr || '') || [])[1] || null;
const uriOf = (nameAddr) => (/<([^>]+)>/.exec(nameAddr || '') || [])[1] || null;

// The reply of a user agent to a request it received.
function replyText(request, status, reason) {
  return [
    `SIP/2.0 ${status} ${reason}`,
    ...request.headers('via').map((via) => `Via: ${via}`),
    `From: ${request.header('from')}`,
    `To: ${request.header('to')}`,
    `Call-ID: ${request.header('call-id')}`,
    `CSeq: ${request.header('cseq')}`,
    'Content-Length: 0',
    '',
    '',
  ].join('\r\n');
}

class Subscription {
  constructor(client, target, event) {
    Object.assign(this, { client, event, callId: token(), fromTag: token(), cseq: 0 });
    this.uri = `sip:${target}@${client.domain}`;
    this.toTag = null;
    this.route = [];
    this.remoteTarget = null;
    this.notifies = [];
    this.taken = new Set();
    this.waiters = [];
  }

  request(expires) {
    return {
      method: 'SUBSCRIBE',
      uri: this.remoteTarget || this.uri,
      to: this.toTag ? `<${this.uri}>;tag=${this.toTag}` : `<${this.uri}>`,
      fromTag: this.fromTag,
      callId: this.callId,
      dialog: this,
      route: this.route,
      headers: [`Event: ${this.event}`, `Expires: ${expires}`, `Contact: ${this.client.contact}`],
    };
  }

  // The dialog the 2xx made: its tag, its route set (the Record-Route
  // reversed) and the server's contact.
  established(reply) {
    this.toTag = tagOf(reply.header('to'));
    this.route = reply.headers('record-route').flatMap((v) => v.split(',')).map((v) => v.trim()).reverse();
    this.remoteTarget = uriOf(reply.header('contact'));
  }

  notified(request) {
    const contact = uriOf(request.header('contact'));
    if (contact) this.remoteTarget = contact;
    this.notifies.push({
      state: (request.header('subscription-state') || '').split(';')[0].trim(),
      contentType: request.header('content-type'),
      body: request.body,
      contact,
    });
    for (const waiter of [...this.waiters]) waiter();
  }

  nextNotify(predicate = () => true, timeoutMs = 2000) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const index = this.notifies.findIndex((n, i) => !this.taken.has(i) && predicate(n));
        if (index < 0) return false;
        this.taken.add(index);
        done();
        resolve(this.notifies[index]);
        return true;
      };
      const timer = setTimeout(() => {
        done();
        reject(new Error(`no NOTIFY (${this.event}) within ${timeoutMs} ms; got ${JSON.stringify(this.notifies)}`));
      }, timeoutMs);
      const done = () => {
        clearTimeout(timer);
        this.waiters = this.waiters.filter((w) => w !== check);
      };
      if (!check()) this.waiters.push(check);
    });
  }

  /** Ends the subscription (Expires: 0 within its dialog); resolves with the status. */
  async end() {
    return (await this.client.send(this.request(0))).status;
  }
}

class SipClient {
  constructor(socket, server, user, password) {
    Object.assign(this, { server, user, password, domain: server.domain });
    this.host = `${token()}.invalid`;
    this.ownContact = `<sip:${user}@${this.host};transport=ws>`;
    this.contact = this.ownContact; // what its subscriptions give: this, or its GRUU once registered
    this.instance = crypto.randomUUID(); // the same in every registration of this client
    this.registered = false;
    this.pending = new Map(); // "Call-ID CSeq" -> resolve, for the final response
    this.subscriptions = new Map(); // Call-ID -> Subscription
    this.attach(socket);
  }

  attach(socket) {
    this.socket = socket;
    socket.on('message', (text) => this.receive(parseMessage(text)));
  }

  receive(message) {
    if (message.status !== null) {
      const key = `${message.header('call-id')} ${message.header('cseq')}`;
      const resolve = this.pending.get(key);
      if (resolve && message.status >= 200) {
        this.pending.delete(key);
        resolve(message);
      }
      return;
    }
    const subscription = this.subscriptions.get(message.header('call-id'));
    if (message.method !== 'NOTIFY' || !subscription) {
      this.socket.send(replyText(message, 481, 'Call/Transaction Does Not Exist'));
      return;
    }
    this.socket.send(replyText(message, 200, 'OK'));
    subscription.notified(message);
  }

  exchange(request, authorization) {
    const dialog = request.dialog || (request.dialog = { cseq: 0 });
    dialog.cseq += 1;
    const cseq = `${dialog.cseq} ${request.method}`;
    const body = request.body || '';
    const text = [
      `${request.method} ${request.uri} SIP/2.0`,
      `Via: SIP/2.0/WSS ${this.host};branch=z9hG4bK${token()}`,
      'Max-Forwards: 70',
      `To: ${request.to}`,
      `From: <sip:${this.user}@${this.domain}>;tag=${request.fromTag}`,
      `Call-ID: ${request.callId}`,
      `CSeq: ${cseq}`,
      ...(request.route || []).map((route) => `Route: ${route}`),
      ...(authorization ? [authorization] : []),
      ...(request.headers || []),
      `Content-Length: ${Buffer.byteLength(body)}`,
      '',
      body,
    ].join('\r\n');
    return new Promise((resolve, reject) => {
      const key = `${request.callId} ${cseq}`;
      const timer = setTimeout(() => {
        this.pending.delete(key);
        reject(new Error(`no answer to ${request.method} ${request.uri} within ${ANSWER_MS} ms`));
      }, ANSWER_MS);
      this.pending.set(key, (reply) => {
        clearTimeout(timer);
        resolve(reply);
      });
      this.socket.send(text);
    });
  }

  /**
   * Sends a request and resolves with its final response, answering a 401
   * or 407 once with the credentials; reply.statuses holds every final
   * status in order.
   */
  async send(request) {
    const statuses = [];
    let authorization = null;
    for (;;) {
      const reply = await this.exchange(request, authorization);
      statuses.push(reply.status);
      if ((reply.status === 401 || reply.status === 407) && !authorization) {
        const [field, answer] = reply.status === 401
          ? ['www-authenticate', 'Authorization'] : ['proxy-authenticate', 'Proxy-Authorization'];
        const { user, password } = this;
        const { method, uri } = request;
        const challenge = reply.header(field) || '';
        authorization = `${answer}: ${digestAuthorization({ challenge, method, uri, user, password })}`;
        continue;
      }
      return Object.assign(reply, { statuses });
    }
  }

  /** One request outside any dialog to `target` (a user): its final response. */
  request(method, target, { headers = [], body = '' } = {}) {
    const uri = `sip:${target}@${this.domain}`;
    return this.send({ method, uri, to: `<${uri}>`, fromTag: token(), callId: token(), headers, body });
  }

  /** Registers with a GRUU; later subscriptions give it as their contact.  Resolves with it (null: none given). */
  async register(expires = 600) {
    const uuid = this.instance;
    const aor = `sip:${this.user}@${this.domain}`;
    const reply = await this.send({
      method: 'REGISTER',
      uri: `sip:${this.domain}`,
      to: `<${aor}>`,
      fromTag: token(),
      callId: token(),
      headers: [`Contact: ${this.ownContact};+sip.instance="<urn:uuid:${uuid}>";expires=${expires}`, 'Supported: gruu'],
    });
    if (reply.status !== 200) throw new Error(`REGISTER as ${this.user}: ${reply.first}`);
    const gruu = new RegExp(`pub-gruu="([^"]*urn:uuid:${uuid}[^"]*)"`).exec(reply.headers('contact').join(','));
    if (gruu) this.contact = `<${gruu[1]}>`;
    this.registered = true;
    return gruu ? gruu[1] : null;
  }

  /**
   * Drops its connection and opens a new one (registering again, as the same
   * instance, if it was registered), as a phone does after a network fault;
   * its subscriptions stay.
   */
  async reconnect() {
    this.socket.close();
    this.attach(await openSipSocket(this.server.port, this.server.caPem));
    if (this.registered) await this.register();
  }

  /** Subscribes to `event` of `target`; resolves with the subscription (status, statuses), taken or not. */
  async subscribe(target, event, { expires = 600 } = {}) {
    const subscription = new Subscription(this, target, event);
    this.subscriptions.set(subscription.callId, subscription);
    const reply = await this.send(subscription.request(expires));
    if (reply.status < 300) subscription.established(reply);
    return Object.assign(subscription, { status: reply.status, statuses: reply.statuses });
  }

  close() {
    this.socket.close();
  }
}

/** A client of `server` (from startSipServer) signed in as `user`, on a WebSocket of its own. */
async function openSipClient(server, { user, password }) {
  const socket = await openSipSocket(server.port, server.caPem);
  return new SipClient(socket, server, user, password);
}

module.exports = { openSipClient };
