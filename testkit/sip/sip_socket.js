'use strict';
// SIP over a secure WebSocket, spoken directly from node: for probing the SIP
// service and for scripted senders where a browser peer would be too heavy.
// Verifies the server's certificate against the given CA like a browser.
//
//   const socket = await openSipSocket(port, caPem);
//   socket.on('message', (text) => ...); socket.send(sipText); socket.close();

const crypto = require('node:crypto');
const { EventEmitter } = require('node:events');
const tls = require('node:tls');

// A masked text frame, as a client must send it.
function clientFrame(text) {
  const payload = Buffer.from(text);
  const mask = crypto.randomBytes(4);
  let head;
  if (payload.length < 126) head = Buffer.from([0x81, 0x80 | payload.length]);
  else if (payload.length < 65536) head = Buffer.from([0x81, 0x80 | 126, payload.length >> 8, payload.length & 0xff]);
  else throw new Error('SIP message too large for this client');
  for (let i = 0; i < payload.length; i++) payload[i] ^= mask[i % 4];
  return Buffer.concat([head, mask, payload]);
}

// Splits the server's (unmasked) frames off the front of `buf`: answers the
// complete frames and what is left over.
function serverFrames(buf) {
  const frames = [];
  for (;;) {
    if (buf.length < 2) break;
    let len = buf[1] & 0x7f;
    let off = 2;
    if (len === 126) {
      if (buf.length < 4) break;
      len = buf.readUInt16BE(2);
      off = 4;
    } else if (len === 127) {
      if (buf.length < 10) break;
      len = Number(buf.readBigUInt64BE(2));
      off = 10;
    }
    if (buf.length < off + len) break;
    frames.push({ opcode: buf[0] & 0x0f, payload: buf.subarray(off, off + len) });
    buf = buf.subarray(off + len);
  }
  return { frames, rest: buf };
}

class SipSocket extends EventEmitter {
  constructor(socket) {
    super();
    this.socket = socket;
  }

  send(text) {
    this.socket.write(clientFrame(text));
  }

  close() {
    this.socket.destroy();
  }
}

/** Opens the WebSocket (path /ws, subprotocol sip) on 127.0.0.1:port. */
function openSipSocket(port, ca, timeoutMs = 5000) {
  return new Promise((resolve, reject) => {
    const key = crypto.randomBytes(16).toString('base64');
    const socket = tls.connect({ host: '127.0.0.1', port, ca, servername: undefined });
    const sip = new SipSocket(socket);
    let buf = Buffer.alloc(0);
    let open = false;
    const timer = setTimeout(() => fail(new Error('timeout')), timeoutMs);
    function fail(err) {
      clearTimeout(timer);
      socket.destroy();
      if (!open) reject(err);
      else sip.emit('error', err);
    }
    socket.on('error', fail);
    socket.on('close', () => (open ? sip.emit('close') : fail(new Error('closed'))));
    socket.on('secureConnect', () => {
      socket.write(`GET /ws HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\n`
        + `Connection: Upgrade\r\nSec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n`
        + 'Sec-WebSocket-Protocol: sip\r\n\r\n');
    });
    socket.on('data', (chunk) => {
      buf = Buffer.concat([buf, chunk]);
      if (!open) {
        const end = buf.indexOf('\r\n\r\n');
        if (end < 0) return;
        const head = buf.subarray(0, end).toString();
        if (!/^HTTP\/1\.1 101/.test(head)) return fail(new Error('handshake: ' + head.split('\r\n')[0]));
        open = true;
        clearTimeout(timer);
        buf = buf.subarray(end + 4);
        resolve(sip);
      }
      const { frames, rest } = serverFrames(buf);
      buf = rest;
      for (const { opcode, payload } of frames) {
        if (opcode === 0x1 || opcode === 0x2) sip.emit('message', payload.toString());
        else if (opcode === 0x8) socket.destroy();
      }
    });
  });
}

/**
 * One SIP exchange over a fresh WebSocket: sends `text` and resolves with the
 * first SIP message received.
 */
async function sipExchange(port, ca, text, timeoutMs = 2000) {
  const sip = await openSipSocket(port, ca, timeoutMs);
  try {
    return await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('timeout')), timeoutMs);
      sip.once('message', (reply) => {
        clearTimeout(timer);
        resolve(reply);
      });
      sip.once('close', () => reject(new Error('closed')));
      sip.send(text);
    });
  } finally {
    sip.close();
  }
}

module.exports = { openSipSocket, sipExchange };
