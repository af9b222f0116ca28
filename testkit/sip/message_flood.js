'use strict';
// Text messages from many SIP accounts at once, sent straight over the SIP
// service's WebSocket by a scripted client that answers the proxy's digest
// challenge like any user agent: a flood no set of browser peers could make.
//
//   const results = await floodMessages({ server, to: '1001', senders, rate: 100 });
//   // senders: [{ user, password, text }]; results: [{ user, status }] (0: no answer)

const crypto = require('node:crypto');
const { openSipSocket } = require('./sip_socket');
const { digestAuthorization } = require('./digest');

const CONNECTIONS = 20;
const ANSWER_LIMIT_MS = 32000; // a non-INVITE transaction's whole life (64 T1)

const token = () => crypto.randomBytes(8).toString('hex');

// One sender's MESSAGE, digest-authenticated after the proxy's challenge.
class Sender {
  constructor(socket, to, user, password, text) {
    Object.assign(this, { socket, to, user, password, text, callId: token(), fromTag: token(), cseq: 0 });
  }

  get uri() {
    return `sip:${this.to}@127.0.0.1`;
  }

  request(authorization) {
    this.cseq++;
    const { uri } = this;
    const body = Buffer.from(this.text);
    return [
      `MESSAGE ${uri} SIP/2.0`,
      `Via: SIP/2.0/WSS ${token()}.invalid;branch=z9hG4bK${token()}`,
      'Max-Forwards: 69',
      `To: <${uri}>`,
      `From: <sip:${this.user}@127.0.0.1>;tag=${this.fromTag}`,
      `Call-ID: ${this.callId}`,
      `CSeq: ${this.cseq} MESSAGE`,
      ...(authorization ? [`Proxy-Authorization: ${authorization}`] : []),
      'Content-Type: text/plain',
      `Content-Length: ${body.length}`,
      '',
      this.text,
    ].join('\r\n');
  }

  // Resolves with the final status (0 when none came in time).
  run(replies) {
    return new Promise((resolve) => {
      const timer = setTimeout(() => finish(0), ANSWER_LIMIT_MS);
      const finish = (status) => {
        clearTimeout(timer);
        replies.delete(this.callId);
        resolve(status);
      };
      replies.set(this.callId, (reply) => {
        const status = Number(reply.slice(8, 11));
        if (status < 200) return;
        if (status === 407 && this.cseq === 1) {
          const challenge = (reply.match(/^Proxy-Authenticate:(.*)$/mi) || [])[1] || '';
          const { uri, user, password } = this;
          this.socket.send(this.request(digestAuthorization({ challenge, method: 'MESSAGE', uri, user, password })));
          return;
        }
        finish(status);
      });
      this.socket.send(this.request(null));
    });
  }
}

async function openSockets(server) {
  const sockets = [];
  const replies = new Map(); // Call-ID -> handler
  for (let i = 0; i < CONNECTIONS; i++) {
    const socket = await openSipSocket(server.port, server.caPem);
    socket.on('message', (text) => {
      if (!text.startsWith('SIP/2.0 ')) return;
      const callId = (text.match(/^(?:Call-ID|i):\s*(\S+)/mi) || [])[1];
      const handler = replies.get(callId);
      if (handler) handler(text);
    });
    sockets.push(socket);
  }
  return { sockets, replies };
}

/**
 * Sends one MESSAGE from each sender to `to`, `rate` per second, and resolves
 * with each sender's final status once all have one.
 */
async function floodMessages({ server, to, senders, rate = 100 }) {
  const { sockets, replies } = await openSockets(server);
  try {
    const started = Date.now();
    const outcomes = [];
    for (const [i, { user, password, text }] of senders.entries()) {
      const wait = started + (i * 1000) / rate - Date.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
      const sender = new Sender(sockets[i % sockets.length], to, user, password, text);
      outcomes.push(sender.run(replies).then((status) => ({ user, status })));
    }
    return await Promise.all(outcomes);
  } finally {
    for (const socket of sockets) socket.close();
  }
}

module.exports = { floodMessages };
